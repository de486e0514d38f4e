/*
 * Draws a fixed two-page invoice with QPainter at hand-set pixel positions and saves each page as
 * a PNG. writeSampleInvoicePages asks sampleInvoicePage for page 1, then page 2, and collects the
 * paths that were really saved, so the length of its list tells the caller whether both succeeded.
 * The pages share no state, but their figures belong together: page 2 carries over the sum of page
 * 1's lines. Both need a running GUI application, because they draw text.
 */
#include "invoice_samples.h"

#include <QDir>
#include <QPainter>

namespace velquarin::dev {

QImage sampleInvoicePage(int page)
{
    QImage image(827, 1169, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QFont font(QStringLiteral("DejaVu Sans"));
    // Left-aligned text starts at x. Right-aligned text gets a box of zero width at x and, with
    // TextDontClip, runs out to the left, so x is its right edge: amounts drawn at 767 end flush
    // with the rules, which also stop at 767.
    const auto text = [&](int x, int y, int size, bool bold, const QString &s, Qt::Alignment align = Qt::AlignLeft) {
        font.setPixelSize(size);
        font.setBold(bold);
        p.setFont(font);
        p.drawText(QRect(x, y, align == Qt::AlignRight ? 0 : 700, size + 8), int(align) | Qt::AlignVCenter | Qt::TextDontClip, s);
    };
    p.fillRect(0, 0, 827, 110, QColor(0x1F, 0x4E, 0x79));
    p.setPen(Qt::white);
    text(60, 30, 30, true, QStringLiteral("Getränke Gruber GmbH"));
    text(60, 70, 14, false, QStringLiteral("Lagerstraße 12 · 4020 Linz · ATU12345678"));
    p.setPen(Qt::black);
    text(60, 150, 22, true, QStringLiteral("RECHNUNG GG-2025-0417"));
    text(60, 190, 14, false, QStringLiteral("Datum: 12.03.2025    Fällig: 26.03.2025    Seite %1 von 2").arg(page));
    text(60, 230, 14, false, QStringLiteral("An: Velquarin Hauptstraße, Hauptstraße 1, 1010 Wien"));
    p.drawLine(60, 280, 767, 280);
    text(60, 290, 14, true, QStringLiteral("Pos  Bezeichnung"));
    text(560, 290, 14, true, QStringLiteral("Menge"));
    text(767, 290, 14, true, QStringLiteral("Netto"), Qt::AlignRight);
    p.drawLine(60, 318, 767, 318);
    struct Line {
        const char *pos, *name, *qty, *net;
    };
    // Amounts are finished strings, nothing is added up here. 24,48 + 25,20 gives the 49,68 that
    // page 2 shows as carry-over and net sum, so a changed line must be followed there by hand.
    const Line first[] = {{"1", "Mineralwasser 0,5 l Flasche", "48 Stk", "24,48"},
                          {"2", "Pfand Kiste", "2 Stk", "25,20"}};
    int y = 330;
    // Any number other than 1 gets the closing page, while the header prints the number as passed.
    if (page == 1) {
        for (const Line &l : first) {
            text(60, y, 14, false, QString::fromUtf8(l.pos) + QStringLiteral("    ") + QString::fromUtf8(l.name));
            text(560, y, 14, false, QString::fromUtf8(l.qty));
            text(767, y, 14, false, QString::fromUtf8(l.net), Qt::AlignRight);
            y += 34;
        }
        text(60, 1080, 12, false, QStringLiteral("Fortsetzung auf Seite 2"));
    } else {
        text(60, y, 14, false, QStringLiteral("Übertrag"));
        text(767, y, 14, false, QStringLiteral("49,68"), Qt::AlignRight);
        y += 60;
        p.drawLine(460, y, 767, y);
        // 20 % of 49,68 is 9,936, rounded to 9,94; together they make 59,62.
        const std::pair<const char *, const char *> totals[] = {
            {"Summe netto", "49,68"}, {"USt 20 %", "9,94"}, {"Summe brutto EUR", "59,62"}};
        // Each row moves y by 10 + 28 = 38: with the rule at 390, the rows start at 400, 438 and
        // 476.
        for (const auto &[label, value] : totals) {
            y += 10;
            text(460, y, 16, true, QString::fromUtf8(label));
            text(767, y, 16, true, QString::fromUtf8(value), Qt::AlignRight);
            y += 28;
        }
        text(60, 1040, 12, false, QStringLiteral("Zahlbar binnen 14 Tagen ohne Abzug."));
        text(60, 1064, 12, false, QStringLiteral("IBAN AT00 0000 0000 0000 0000 · BIC VELQATWW"));
    }
    return image;
}

QStringList writeSampleInvoicePages(const QString &dir)
{
    QDir().mkpath(dir);
    QStringList paths;
    for (int page = 1; page <= 2; ++page) {
        const QString path = QDir(dir).filePath(QStringLiteral("rechnung-seite-%1.png").arg(page));
        // A page that cannot be saved, for instance because the folder could not be created, is
        // left out of the list and the next one is still tried.
        if (sampleInvoicePage(page).save(path, "PNG"))
            paths << path;
    }
    return paths;
}

}  // namespace velquarin::dev
