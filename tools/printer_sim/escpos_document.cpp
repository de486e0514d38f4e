/*
 * Turns an ESC/POS byte stream, arriving in pieces of any size, into a list of printed blocks.
 * EscPosStream hands the work to EscPosParser, whose feed() buffers the bytes and lets step() take
 * one command or character at a time. Characters gather as styled spans in a pending line, which a
 * line feed or a following image, QR code or cut turns into a block. A block is charged against
 * the paper limit before it is kept, and going past the limit refuses the job and drops its
 * blocks. finish() must come last, because it moves the document out of the parser.
 */
#include "escpos_document.h"

#include "services/printing/cp858.h"

#include <algorithm>

namespace velquarin::sim {

QString PrintBlock::plainText() const
{
    QString out;
    for (const PrintSpan &s : spans)
        out += s.text;
    return out;
}

// One bold span is enough; a line without spans is not bold.
bool PrintBlock::isBold() const
{
    return std::any_of(spans.begin(), spans.end(), [](const PrintSpan &s) { return s.bold; });
}

int PrintBlock::maxWidth() const
{
    int w = 1;
    for (const PrintSpan &s : spans)
        w = std::max(w, s.width);
    return w;
}

// Starts at 1, so an empty line has normal height and paperOf() charges it 24 dot rows.
int PrintBlock::maxHeight() const
{
    int h = 1;
    for (const PrintSpan &s : spans)
        h = std::max(h, s.height);
    return h;
}

QList<PrintBlock> EscPosDocument::textLines() const
{
    QList<PrintBlock> out;
    for (const PrintBlock &b : blocks) {
        if (b.kind == PrintBlock::Kind::Text)
            out.append(b);
    }
    return out;
}

// step() and the handlers it calls share one contract: return false without moving m_pos while the
// command is incomplete, or return true after moving past it or refusing the job. feed() relies on
// this: a true with neither would loop forever, and a false after a move would lose the start of
// the command.
class EscPosParser {
public:
    explicit EscPosParser(EscPosLimits limits) : m_limits(limits) {}

    void feed(const QByteArray &bytes)
    {
        if (!m_doc.unreadable.isEmpty())
            return;  // a refused job reads nothing more
        m_data.append(bytes);
        while (m_pos < m_data.size() && m_doc.unreadable.isEmpty()) {
            if (!step())
                break;  // the rest of this command comes with a later feed
        }
        // Only the unread tail stays: every byte is read once.
        m_consumed += m_pos;
        // Puts the start of a cut-off command at index 0, while m_consumed keeps its offset in the
        // whole job. After feeds of 100 and 50 bytes with 4 bytes still unread, m_consumed is 146.
        m_data.remove(0, m_pos);
        m_pos = 0;
        if (!m_doc.unreadable.isEmpty())
            m_data.clear();  // nor is the rest of a refused job kept
    }

    const QList<int> &statusQueries() const { return m_doc.statusQueries; }
    qint64 refusedAt() const { return m_refusedAt; }

    EscPosDocument finish()
    {
        if (!m_doc.unreadable.isEmpty())
            return std::move(m_doc);
        if (!m_data.isEmpty())
            m_doc.warnings << QStringLiteral("unvollständiger Befehl am Ende (ab Byte %1)").arg(m_consumed);
        // Text without a closing line feed is still printed and still charged, so a job can be
        // refused even here.
        if (!m_line.isEmpty())
            emitLine();
        // Judged by the code page selected last; a job without text, such as a bare image, gets no
        // warning.
        if (m_sawText && m_doc.codePage != 19)
            m_doc.warnings << QStringLiteral("Text ohne Codepage 858 (ESC t 19)");
        return std::move(m_doc);
    }

private:
    // The cast matters where char is signed: byte 0x9B would otherwise come out negative and match
    // no comparison.
    int byteAt(qsizetype i) const { return static_cast<unsigned char>(m_data[i]); }
    // Counts from the start of the current command, prefix included: ESC a with its one parameter
    // needs has(3).
    bool has(qsizetype n) const { return m_pos + n <= m_data.size(); }

    // Refuses the whole job: nothing of it is rendered.
    void refuse(const QString &reason)
    {
        // Blocks and the pending line go, but status queries and earlier warnings stay in the
        // document.
        m_doc.blocks.clear();
        m_line.clear();
        m_doc.unreadable = reason;
        // Works because feed() adds m_pos to m_consumed only after its loop: 100 bytes from
        // earlier feeds and a command at index 20 give 120.
        m_refusedAt = m_consumed + m_pos;
        m_doc.warnings << QStringLiteral("Druckauftrag nicht lesbar: ") + reason;
    }

    // Counts the paper a block takes; false (and the job refused) past the limit.
    bool usePaper(qint64 dots)
    {
        // Landing exactly on the limit passes. With the default of 60000, 2500 lines of 24 dots
        // fit and the next one refuses the job.
        m_paperDots += dots;
        if (m_paperDots <= m_limits.maxPaperDots)
            return true;
        refuse(QStringLiteral("länger als %1 Punktzeilen Papier").arg(m_limits.maxPaperDots));
        return false;
    }

    static qint64 paperOf(const PrintBlock &b)
    {
        constexpr int kLine = 24;  // one text line of normal height
        switch (b.kind) {
        case PrintBlock::Kind::Text:
            return qint64(kLine) * b.maxHeight();
        case PrintBlock::Kind::Image:
            return b.image.height();
        case PrintBlock::Kind::QrCode:
            // The symbol is not encoded here, so its real size is unknown and the largest is
            // charged: 185 modules, or 555 dot rows at module size 3.
            return qint64(177 + 8) * b.qrModuleSize;  // the largest symbol with its quiet zone
        case PrintBlock::Kind::Cut:
            return kLine;
        case PrintBlock::Kind::Drawer:
            return 0;
        }
        return 0;
    }

    // Reports and skips just these bytes. Parameters that follow an unknown command are therefore
    // read next as characters or commands.
    void unknown(qsizetype length)
    {
        QStringList hex;
        for (qsizetype i = 0; i < length && m_pos + i < m_data.size(); ++i)
            hex << QStringLiteral("%1").arg(byteAt(m_pos + i), 2, 16, QLatin1Char('0')).toUpper();
        m_doc.warnings << QStringLiteral("unbekannter Befehl %1").arg(hex.join(u' '));
        m_pos += length;
    }

    void addText(QChar c)
    {
        // The first character fixes the alignment of the line; an ESC a later in the same line
        // takes effect with the next one.
        if (m_line.isEmpty())
            m_lineAlign = m_align;
        // A new span opens only when a character arrives in another style, so a style switched on
        // and off again with no text between leaves no empty span.
        if (m_line.isEmpty() || m_line.last().bold != m_bold || m_line.last().width != m_width ||
            m_line.last().height != m_height)
            m_line.append(PrintSpan{QString(), m_bold, m_width, m_height});
        m_line.last().text.append(c);
        m_sawText = true;
    }

    void emitLine()
    {
        PrintBlock b;
        b.kind = PrintBlock::Kind::Text;
        // An empty line has no first character to take an alignment from, so the current one
        // applies.
        b.align = m_line.isEmpty() ? m_align : m_lineAlign;
        b.spans = std::move(m_line);
        // Makes the moved-from list reliably empty, which addText() needs to recognise the start
        // of the next line.
        m_line.clear();
        append(std::move(b));
    }

    void emitBlock(PrintBlock b)
    {
        // The pending text came earlier in the stream, so it must reach the paper before this
        // block.
        if (!m_line.isEmpty())
            emitLine();
        b.align = m_align;
        append(std::move(b));
    }

    void append(PrintBlock b)
    {
        // In emitBlock() the pending line may have just refused the job; without the first test
        // the block after it would land in the emptied list and be charged too.
        if (!m_doc.unreadable.isEmpty() || !usePaper(paperOf(b)))
            return;
        m_doc.blocks.append(std::move(b));
    }

    void resetState()
    {
        m_align = PrintAlign::Left;
        m_bold = false;
        m_width = m_height = 1;
    }

    // Accepts the binary value and the ASCII digit alike: 1 and '1' (49) both centre. Other values
    // fall back to left.
    static PrintAlign alignFrom(int n)
    {
        switch (n) {
        case 1:
        case '1':
            return PrintAlign::Center;
        case 2:
        case '2':
            return PrintAlign::Right;
        default:
            return PrintAlign::Left;
        }
    }

    // Handles one command or character; false when the data ends inside it.
    bool step()
    {
        const int b = byteAt(m_pos);
        if (b == 0x1B)
            return esc();
        if (b == 0x1D)
            return gs();
        if (b == 0x1C) {
            if (!has(2))
                return false;
            const int c = byteAt(m_pos + 1);
            if (c == '.' || c == '&')
                m_pos += 2;
            else
                unknown(2);
            return true;
        }
        if (b == 0x10) {
            if (!has(3))
                return false;
            const int c = byteAt(m_pos + 1);
            if (c == 0x04) {
                // Only noted for the caller; a query in the middle of a line leaves the pending
                // text and its style alone.
                m_doc.statusQueries.append(byteAt(m_pos + 2));
                m_pos += 3;
            } else if (c == 0x05) {
                m_pos += 3;
            } else {
                unknown(2);
            }
            return true;
        }
        if (b == 0x0A) {
            emitLine();
            ++m_pos;
            return true;
        }
        // A carriage return prints nothing, so CR LF ends one line and not two.
        if (b == 0x0D || b == 0x00) {
            ++m_pos;
            return true;
        }
        if (b == 0x09) {
            addText(u' ');
            ++m_pos;
            return true;
        }
        if (b < 0x20) {
            unknown(1);
            return true;
        }
        addText(cp858ToUnicode(static_cast<unsigned char>(b)));
        ++m_pos;
        return true;
    }

    bool esc()
    {
        if (!has(2))
            return false;
        const int c = byteAt(m_pos + 1);
        auto param = [&](int i) { return byteAt(m_pos + 2 + i); };
        switch (c) {
        case '@':
            // Text received before the reset is printed first, otherwise it would run into the
            // line that follows.
            if (!m_line.isEmpty())
                emitLine();
            resetState();
            m_pos += 2;
            return true;
        case '2':
            m_pos += 2;
            return true;
        case 't':
            if (!has(3))
                return false;
            m_doc.codePage = param(0);
            m_pos += 3;
            return true;
        case 'a':
            if (!has(3))
                return false;
            m_align = alignFrom(param(0));
            m_pos += 3;
            return true;
        case 'E':
        case 'G':
            if (!has(3))
                return false;
            m_bold = param(0) & 1;
            m_pos += 3;
            return true;
        case '!':
            if (!has(3))
                return false;
            // One byte replaces the whole style: 0x38 gives bold with double height and width,
            // 0x00 returns to normal.
            m_bold = param(0) & 0x08;
            m_height = (param(0) & 0x10) ? 2 : 1;
            m_width = (param(0) & 0x20) ? 2 : 1;
            m_pos += 3;
            return true;
        case '$':
            if (!has(4))
                return false;
            m_pos += 4;
            return true;
        case 'd': {
            if (!has(3))
                return false;
            // Ending the pending line counts as the first of the n lines: with text waiting, n = 3
            // prints it and two empty lines. With n = 0 the text is still printed and the loop
            // does not run.
            int n = param(0);
            if (!m_line.isEmpty()) {
                emitLine();
                --n;
            }
            for (int i = 0; i < n && m_doc.unreadable.isEmpty(); ++i)
                emitLine();
            m_pos += 3;
            return true;
        }
        case 'p':
            if (!has(5))
                return false;
            emitBlock(PrintBlock{PrintBlock::Kind::Drawer});
            m_pos += 5;
            return true;
        case '3':
        case 'J':
        case 'M':
        case '-':
        case 'R':
        case '{':
        case 'V':
        case ' ':
        case '%':
            // Nothing of these is rendered, but the parameter has to go with its command. Left
            // behind it would print as text: the 64 of an ESC 3 would appear as "@".
            if (!has(3))
                return false;
            m_pos += 3;
            return true;
        default:
            unknown(2);
            return true;
        }
    }

    bool gs()
    {
        if (!has(2))
            return false;
        const int c = byteAt(m_pos + 1);
        auto param = [&](int i) { return byteAt(m_pos + 2 + i); };
        switch (c) {
        case '!':
            if (!has(3))
                return false;
            // The high nibble holds the width and the low one the height, each stored as factor
            // minus one: 0x11 is double both ways, and 0x77 gives the largest size, 8 by 8.
            m_width = ((param(0) >> 4) & 0x07) + 1;
            m_height = (param(0) & 0x07) + 1;
            m_pos += 3;
            return true;
        case 'V': {
            if (!has(3))
                return false;
            const int m = param(0);
            // These cut modes carry a feed amount as a fourth byte, which must be awaited and
            // skipped or it would be read as the next character.
            const bool withFeed = m == 65 || m == 66 || m == 97 || m == 98 || m == 103 || m == 104;
            if (withFeed && !has(4))
                return false;
            emitBlock(PrintBlock{PrintBlock::Kind::Cut});
            m_pos += withFeed ? 4 : 3;
            return true;
        }
        case '(':
            return gsParen();
        case 'v':
            return rasterImage();
        case 'B':
        case 'h':
        case 'w':
        case 'H':
        case 'f':
        case 'a':
        case 'r':
        case 'I':
        case 'b':
            if (!has(3))
                return false;
            m_pos += 3;
            return true;
        case 'L':
        case 'W':
            if (!has(4))
                return false;
            m_pos += 4;
            return true;
        default:
            unknown(2);
            return true;
        }
    }

    bool gsParen()
    {
        if (!has(5))
            return false;
        const int fn = byteAt(m_pos + 2);
        // Low byte first: 3 and 1 mean 3 + 256 = 259 bytes of body.
        const int length = byteAt(m_pos + 3) + 256 * byteAt(m_pos + 4);
        if (!has(5 + length))
            return false;
        const QByteArray body = m_data.mid(m_pos + 5, length);
        m_pos += 5 + length;
        if (fn != 'k' || body.size() < 2 || static_cast<unsigned char>(body[0]) != 49)
            return true;  // other GS ( functions print nothing
        const int function = static_cast<unsigned char>(body[1]);
        switch (function) {
        case 67:  // module size
            if (body.size() >= 3)
                m_qrModuleSize = std::clamp(int(static_cast<unsigned char>(body[2])), 1, 16);
            break;
        case 69:  // error correction level
            // The level arrives as an ASCII digit, so 48 to 51 become 0 to 3; the clamp keeps
            // other values in that range.
            if (body.size() >= 3)
                m_qrErrorLevel = std::clamp(int(static_cast<unsigned char>(body[2])) - 48, 0, 3);
            break;
        case 80:  // store
            // The data starts after three leading bytes; a shorter body stores nothing and so
            // clears the symbol.
            m_qrData = body.mid(3);
            break;
        case 81: {  // print
            PrintBlock b{PrintBlock::Kind::QrCode};
            // The stored data, size and level are copied and stay set, so a second print command
            // repeats the symbol.
            b.qrData = m_qrData;
            b.qrModuleSize = m_qrModuleSize;
            b.qrErrorLevel = m_qrErrorLevel;
            emitBlock(std::move(b));
            break;
        }
        default:
            break;
        }
        return true;
    }

    bool rasterImage()
    {
        if (!has(8))
            return false;
        if (byteAt(m_pos + 2) != '0') {
            unknown(3);
            return true;
        }
        const int bytesPerRow = byteAt(m_pos + 4) + 256 * byteAt(m_pos + 5);
        const int rows = byteAt(m_pos + 6) + 256 * byteAt(m_pos + 7);
        // Checked before waiting for the data: the header alone says how big it is.
        if (bytesPerRow == 0 || rows == 0) {
            refuse(QStringLiteral("Rasterbild ohne Breite oder Höhe (%1 x %2)").arg(bytesPerRow * 8).arg(rows));
            return true;
        }
        if (bytesPerRow * 8 > m_limits.maxImageWidthDots) {
            refuse(QStringLiteral("Rasterbild breiter als %1 Punkte").arg(m_limits.maxImageWidthDots));
            return true;
        }
        // An image that fits is not charged here, because append() does so once its data is in;
        // charging in both places would count it twice.
        if (m_paperDots + rows > m_limits.maxPaperDots) {
            usePaper(rows);  // refuses the job
            return true;
        }
        const qsizetype size = qsizetype(bytesPerRow) * rows;
        if (!has(8 + size))
            return false;
        QImage image(bytesPerRow * 8, rows, QImage::Format_Grayscale8);
        image.fill(255);
        const auto *data = reinterpret_cast<const unsigned char *>(m_data.constData() + m_pos + 8);
        for (int y = 0; y < rows; ++y) {
            uchar *line = image.scanLine(y);
            for (int x = 0; x < bytesPerRow * 8; ++x) {
                // Eight dots to a byte, leftmost in the highest bit: x = 10 looks at byte 1 of the
                // row with mask 0x20. A set bit prints black on the white fill.
                if (data[qsizetype(y) * bytesPerRow + x / 8] & (0x80 >> (x % 8)))
                    line[x] = 0;
            }
        }
        PrintBlock b{PrintBlock::Kind::Image};
        b.image = image;
        emitBlock(std::move(b));
        m_pos += 8 + size;
        return true;
    }

    EscPosLimits m_limits;
    QByteArray m_data;      // the unread tail of the job
    qsizetype m_pos = 0;    // read position in m_data
    qint64 m_consumed = 0;  // bytes of the job read before m_data
    qint64 m_refusedAt = -1;  // where the refused command starts
    qint64 m_paperDots = 0;
    EscPosDocument m_doc;
    // Spans of the line not yet ended; empty means the next character starts a new line.
    QList<PrintSpan> m_line;
    PrintAlign m_lineAlign = PrintAlign::Left;
    PrintAlign m_align = PrintAlign::Left;
    bool m_bold = false;
    int m_width = 1;
    int m_height = 1;
    bool m_sawText = false;
    QByteArray m_qrData;
    int m_qrModuleSize = 3;
    int m_qrErrorLevel = 0;
};

EscPosStream::EscPosStream(EscPosLimits limits) : m_parser(std::make_unique<EscPosParser>(limits)) {}

// Defined here because unique_ptr can delete EscPosParser only where the class is complete; the
// header merely declares it.
EscPosStream::~EscPosStream() = default;

void EscPosStream::feed(const QByteArray &bytes)
{
    m_parser->feed(bytes);
}

const QList<int> &EscPosStream::statusQueries() const
{
    return m_parser->statusQueries();
}

qint64 EscPosStream::refusedAt() const
{
    return m_parser->refusedAt();
}

EscPosDocument EscPosStream::finish()
{
    return m_parser->finish();
}

EscPosDocument parseEscPos(const QByteArray &bytes, EscPosLimits limits)
{
    EscPosStream stream(limits);
    stream.feed(bytes);
    return stream.finish();
}

}  // namespace velquarin::sim
