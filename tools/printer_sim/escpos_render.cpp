/*
 * Draws a parsed receipt either as plain text lines or as an image. Both renderers break text with
 * wrapLine() and place it with offsetFor(), so a line wraps and aligns the same way in each.
 * renderPng() goes over the blocks twice, first to add up the heights that size the image and then
 * to paint. The two passes must agree on the height of every block and on the order of the QR
 * symbols, which are encoded in the first and drawn in the second.
 */
#include "escpos_render.h"

#include <QFont>
#include <QPainter>

#include <qrencode.h>

#include <algorithm>
#include <memory>

namespace velquarin::sim {

namespace {

// At 48 columns the paper is 576 pixels wide, and 600 with a margin on both sides.
constexpr int kCellWidth = 12;
constexpr int kCellHeight = 24;
constexpr int kMargin = 12;

// A character on the paper with the cells it takes.
struct Glyph {
    QChar c;
    bool bold;
    int width;
    int height;
};

// Breaks between characters, not words, counting cells: on 48 columns 24 double-width characters
// fill a row and the 25th starts the next. The list begins with one row, so an empty line still
// takes up a row.
QList<QList<Glyph>> wrapLine(const PrintBlock &block, int columns)
{
    QList<QList<Glyph>> rows(1);
    int used = 0;
    for (const PrintSpan &span : block.spans) {
        for (const QChar c : span.text) {
            // The second test keeps a character wider than the whole paper from leaving an empty
            // row before it.
            if (used + span.width > columns && used > 0) {
                rows.append(QList<Glyph>());
                used = 0;
            }
            rows.last().append(Glyph{c, span.bold, span.width, span.height});
            used += span.width;
        }
    }
    return rows;
}

int cellsOf(const QList<Glyph> &row)
{
    int n = 0;
    for (const Glyph &g : row)
        n += g.width;
    return n;
}

// Works in whatever unit the caller uses for both numbers: cells for text, pixels for images and
// QR codes. Content wider than the paper gets offset 0. Five cells centred on 48 leave 43 free and
// start at 21.
int offsetFor(PrintAlign align, int used, int columns)
{
    const int free = std::max(0, columns - used);
    switch (align) {
    case PrintAlign::Center:
        return free / 2;
    case PrintAlign::Right:
        return free;
    default:
        return 0;
    }
}

// Looks at one wrapped row, not the whole block, so rows of the same line can carry different
// marks. The result is three characters long, the same as the "  |" in front of placeholders,
// which keeps the bars in one column.
QString gutter(const QList<Glyph> &row)
{
    bool bold = false;
    int w = 1, h = 1;
    for (const Glyph &g : row) {
        bold |= g.bold;
        w = std::max(w, g.width);
        h = std::max(h, g.height);
    }
    QString mark = bold ? QStringLiteral("B") : QStringLiteral(" ");
    mark += w > 1 && h > 1 ? u'2' : w > 1 ? u'W' : h > 1 ? u'H' : u' ';
    return mark + u'|';
}

QString placeholderLine(const PrintBlock &block, const QString &text, int columns)
{
    return QStringLiteral("  |") + QString(offsetFor(block.align, int(text.size()), columns), u' ') + text;
}

// Modules lie row by row, width * width of them. Width 0 means the data could not be encoded.
struct QrSymbol {
    int width = 0;
    QByteArray modules;  // 1 = dark
};

QrSymbol encodeQr(const PrintBlock &block)
{
    static const QRecLevel levels[] = {QR_ECLEVEL_L, QR_ECLEVEL_M, QR_ECLEVEL_Q, QR_ECLEVEL_H};
    // Version 0 lets libqrencode pick the smallest symbol that holds the data. The result is null
    // when encoding fails, for instance with too much data.
    QRcode *code = QRcode_encodeData(int(block.qrData.size()),
                                     reinterpret_cast<const unsigned char *>(block.qrData.constData()), 0,
                                     levels[std::clamp(block.qrErrorLevel, 0, 3)]);
    if (!code)
        return {};
    QrSymbol s;
    s.width = code->width;
    s.modules.resize(qsizetype(code->width) * code->width);
    // The lowest bit of a libqrencode module is its colour; the higher bits describe its role and
    // must be masked off.
    for (qsizetype i = 0; i < s.modules.size(); ++i)
        s.modules[i] = (code->data[i] & 1) ? 1 : 0;
    QRcode_free(code);
    return s;
}

}  // namespace

QString renderText(const EscPosDocument &doc, int columns)
{
    QStringList out;
    for (const PrintBlock &block : doc.blocks) {
        switch (block.kind) {
        case PrintBlock::Kind::Text:
            for (const QList<Glyph> &row : wrapLine(block, columns)) {
                QString text;
                for (const Glyph &g : row)
                    text += g.c;
                // The indent counts cells but the text has one character per glyph: a centred "AB"
                // in double width takes 4 of 48 cells and follows 22 spaces.
                out << gutter(row) + QString(offsetFor(block.align, cellsOf(row), columns), u' ') + text;
            }
            break;
        case PrintBlock::Kind::Image:
            out << placeholderLine(block, QStringLiteral("[Bild %1x%2]").arg(block.image.width()).arg(block.image.height()),
                                   columns);
            break;
        case PrintBlock::Kind::QrCode:
            out << placeholderLine(block, QStringLiteral("[QR-Code: %1]").arg(QString::fromLatin1(block.qrData)), columns);
            break;
        case PrintBlock::Kind::Cut:
            out << QStringLiteral("  |") + QString(columns, u'~') + QStringLiteral(" [Schnitt]");
            break;
        case PrintBlock::Kind::Drawer:
            out << QStringLiteral("  |[Kassenlade geöffnet]");
            break;
        }
    }
    for (const QString &w : doc.warnings)
        out << QStringLiteral("! ") + w;
    for (QString &line : out) {
        // Cuts trailing spaces of the printed text too. An empty line keeps its gutter, since that
        // ends in "|".
        while (line.endsWith(u' '))
            line.chop(1);
    }
    return out.join(u'\n') + u'\n';
}

QImage renderPng(const EscPosDocument &doc, int columns)
{
    const int paperWidth = columns * kCellWidth;
    // Heights first, then paint.
    QList<int> heights;
    QList<QrSymbol> symbols;
    for (const PrintBlock &block : doc.blocks) {
        switch (block.kind) {
        case PrintBlock::Kind::Text: {
            int h = 0;
            for (const QList<Glyph> &row : wrapLine(block, columns)) {
                int rowHeight = 1;
                for (const Glyph &g : row)
                    rowHeight = std::max(rowHeight, g.height);
                h += rowHeight * kCellHeight;
            }
            heights << h;
            break;
        }
        case PrintBlock::Kind::Image:
            heights << block.image.height();
            break;
        case PrintBlock::Kind::QrCode: {
            const QrSymbol s = encodeQr(block);
            // Failed symbols are stored as well, so that qrIndex in the paint pass stays in step
            // with the QR blocks.
            symbols << s;
            // The 8 modules are the quiet zone, four above and four below: a 21-module symbol at
            // size 3 takes 29 * 3 = 87 pixels. A failed one gets a text line for the message.
            heights << (s.width > 0 ? (s.width + 8) * block.qrModuleSize : kCellHeight);
            break;
        }
        case PrintBlock::Kind::Cut:
            heights << kCellHeight;
            break;
        case PrintBlock::Kind::Drawer:
            heights << 0;
            break;
        }
    }
    int total = 2 * kMargin;
    for (int h : heights)
        total += h;

    // Keeps at least one row of paper between the margins, so a job without blocks gives an image
    // 25 pixels high.
    QImage image(paperWidth + 2 * kMargin, std::max(total, 2 * kMargin + 1), QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    QFont regular(QStringLiteral("DejaVu Sans Mono"));
    regular.setStyleHint(QFont::Monospace);
    regular.setPixelSize(20);
    QFont bold = regular;
    bold.setBold(true);

    int y = kMargin;
    qsizetype qrIndex = 0;
    for (qsizetype i = 0; i < doc.blocks.size(); ++i) {
        const PrintBlock &block = doc.blocks[i];
        switch (block.kind) {
        case PrintBlock::Kind::Text:
            for (const QList<Glyph> &row : wrapLine(block, columns)) {
                int rowHeight = 1;
                for (const Glyph &g : row)
                    rowHeight = std::max(rowHeight, g.height);
                int x = kMargin + offsetFor(block.align, cellsOf(row), columns) * kCellWidth;
                // This is the bottom edge of the row. Cells are drawn upwards from it, so in a row
                // 48 pixels high a normal character sits in the lower 24, level with its
                // double-height neighbours.
                const int baseline = y + rowHeight * kCellHeight;
                for (const Glyph &g : row) {
                    // Saved and restored per character, or the shift and scale of one would add to
                    // those of the next.
                    painter.save();
                    painter.setFont(g.bold ? bold : regular);
                    painter.setPen(Qt::black);
                    painter.translate(x, baseline);
                    painter.scale(g.width, g.height);
                    painter.drawText(QRect(0, -kCellHeight, kCellWidth, kCellHeight), Qt::AlignCenter, QString(g.c));
                    painter.restore();
                    x += g.width * kCellWidth;
                }
                y += rowHeight * kCellHeight;
            }
            break;
        case PrintBlock::Kind::Image: {
            const int x = kMargin + offsetFor(block.align, block.image.width(), paperWidth);
            painter.drawImage(x, y, block.image);
            y += block.image.height();
            break;
        }
        case PrintBlock::Kind::QrCode: {
            const QrSymbol &s = symbols[qrIndex++];
            const int m = block.qrModuleSize;
            if (s.width == 0) {
                painter.setFont(regular);
                painter.drawText(QRect(kMargin, y, paperWidth, kCellHeight), Qt::AlignCenter,
                                 QStringLiteral("[QR-Code nicht darstellbar]"));
                y += kCellHeight;
                break;
            }
            const int side = s.width * m;
            const int x0 = kMargin + offsetFor(block.align, side, paperWidth);
            // Leaves the upper four quiet modules white; the lower four come from the advance of y
            // after the symbol.
            const int y0 = y + 4 * m;
            for (int r = 0; r < s.width; ++r) {
                for (int c = 0; c < s.width; ++c) {
                    if (s.modules[qsizetype(r) * s.width + c])
                        painter.fillRect(x0 + c * m, y0 + r * m, m, m, Qt::black);
                }
            }
            y += (s.width + 8) * m;
            break;
        }
        case PrintBlock::Kind::Cut: {
            QPen pen(Qt::gray);
            pen.setStyle(Qt::DashLine);
            painter.setPen(pen);
            // Runs across the margins as well, through the middle of the 24 pixels reserved for
            // the cut.
            painter.drawLine(0, y + kCellHeight / 2, image.width(), y + kCellHeight / 2);
            y += kCellHeight;
            break;
        }
        case PrintBlock::Kind::Drawer:
            break;
        }
    }
    painter.end();
    return image;
}

}  // namespace velquarin::sim
