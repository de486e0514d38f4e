// What the till prints, read back the way the printer decodes the bytes (code
// page 858): a character the code page lacks comes out as the plain mark
// nearest to it, on every document, never as "?".
#include "escpos_document.h"
#include "escpos_render.h"
#include "services/printing/closing_report.h"
#include "services/printing/cp858.h"
#include "services/printing/print_layouts.h"
#include "services/printing/printer_model.h"

#include <gtest/gtest.h>

#include <functional>

using namespace velquarin;

namespace {

TEST(Cp858, CharactersTheCodePageLacksPrintAsTheirNearest)
{
    const struct {
        QString text;
        QString printed;
    } cases[] = {
        {QStringLiteral("Dies ist ein Testdruck — keine gültige Rechnung."),
         QStringLiteral("Dies ist ein Testdruck - keine gültige Rechnung.")},
        {QStringLiteral("12–14 Uhr"), QStringLiteral("12-14 Uhr")},
        {QStringLiteral("a‐b‑c‒d―e−f"), QStringLiteral("a-b-c-d-e-f")},
        {QStringLiteral("Bitte warten…"), QStringLiteral("Bitte warten...")},
        {QStringLiteral("“Hausmarke” „Spezial“ ‟x″"), QStringLiteral("\"Hausmarke\" \"Spezial\" \"x\"")},
        {QStringLiteral("‚Eck‘ Wirt’s ‛x′"), QStringLiteral("'Eck' Wirt's 'x'")},
        {QStringLiteral("‹Chef›"), QStringLiteral("<Chef>")},
        {QStringLiteral("1 • 2 → 3 ← 4"), QStringLiteral("1 . 2 > 3 < 4")},
        // Spaces of other widths are blanks; marks without width print nothing.
        {QStringLiteral("5\u2009%, 10\u202F000\u2007€"), QStringLiteral("5 %, 10 000 €")},
        {QStringLiteral("Sala\u200Bmi\uFEFF\u2060"), QStringLiteral("Salami")},
        // Letters the code page lacks print without their accent; an accent
        // typed as a mark of its own joins its letter where the page has both.
        {QStringLiteral("Łódź, Ćevapčići, Ostrava–Poruba"), QStringLiteral("Lódz, Cevapcici, Ostrava-Poruba")},
        {QStringLiteral("Cre\u0300me bru\u0302le\u0301e"), QStringLiteral("Crème brûlée")},
        {QStringLiteral("Ǻ ı İ đ Đ œ Œ"), QStringLiteral("Å i I d D oe OE")},
        {QStringLiteral("Spezi™ ﬁn"), QStringLiteral("SpeziTM fin")},
        // Fractions through their fraction slash, signs without a place in
        // the page as they are typed without them.
        {QStringLiteral("⅓ l, ⅔ l, 1⁄8 l, 3∕4"), QStringLiteral("1/3 l, 2/3 l, 1/8 l, 3/4")},
        {QStringLiteral("0,5 ‰ Restzucker"), QStringLiteral("0,5 o/oo Restzucker")},
        {QStringLiteral("Menü ⇒ Dessert ⇐ ⇔ ↔"), QStringLiteral("Menü => Dessert <= <=> <->")},
        {QStringLiteral("Wirtʼs ʻOhana"), QStringLiteral("Wirt's 'Ohana")},
        // Letters with a stroke or a hook, which have no decomposition.
        {QStringLiteral("Ħamrun ħ Ŧ ŧ Ɨ ɨ Ƀ Ƶ ƶ Ǥ Ⱥ Ɇ ɍ ɏ ɓ Ɗ ɗ ƙ ƴ ẞ"),
         QStringLiteral("Hamrun h T t I i B Z z G A E r y b D d k y SS")},
        // What the page holds stays as it is.
        {QStringLiteral("Grüße € 5,50 ½ ± ©"), QStringLiteral("Grüße € 5,50 ½ ± ©")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(decodeCp858(encodeCp858(c.text)), c.printed);
    }
}

KitchenTicket ticketWithNote()
{
    ReceiptItem soup;
    soup.productName = QStringLiteral("Frittatensuppe");
    soup.quantity = 2;
    soup.notes = QStringLiteral("ohne Schnittlauch");
    soup.modifiers = QList<ReceiptSide>{{QStringLiteral("Brot"), 0.0}};
    return {{soup}, QStringLiteral("Anna Berger"), QStringLiteral("Tisch 4"),
            QDateTime(QDate(2026, 12, 14), QTime(19, 45)), QStringLiteral("KÜCHE — VORBESTELLUNG")};
}

CustomerReceipt receiptWithDefaults()
{
    CustomerReceipt r;
    r.receiptNumber = QStringLiteral("R-2001");
    r.paymentMethod = QStringLiteral("Bar");
    r.staffName = QStringLiteral("Anna Berger");
    r.tableName = QStringLiteral("Tisch 4");
    r.time = QDateTime(QDate(2026, 12, 14), QTime(19, 45));
    ReceiptItem item;
    item.productName = QStringLiteral("Melange");
    item.quantity = 1;
    item.unitPrice = item.total = 4.2;
    item.taxRate = 20;
    r.items = {item};
    r.total = r.subtotal = 4.2;
    return r;
}

ClosingReport closingOf(const QString &branch)
{
    ClosingReport r;
    r.title = QStringLiteral("ZWISCHENABSCHLUSS");
    r.branchName = branch;
    r.date = QStringLiteral("2026-12-14");
    r.totals = {120.0, 12.5, 0, 4, 0, 0};
    r.payments = {{QStringLiteral("Bar"), 4, 120.0}};
    return r;
}

// Every layout with the till's own texts, and the two test prints: the paper
// holds no "?", the simulator reads the job without a warning (code page 858
// selected), and the texts read as written.
TEST(PrintedLiterals, EveryDocumentReadsBackAsWritten)
{
    const PrinterProfile &wide = PrinterProfile::wide();
    const struct {
        const char *document;
        std::function<QByteArray()> bytes;
        QStringList expected;
    } cases[] = {
        {"kitchen ticket", [] { return buildKitchenTicket(PrinterProfile::wide(), ticketWithNote()); },
         {"2x Frittatensuppe", "  > ohne Schnittlauch", "  + Brot", "Tisch: Tisch 4", "Mitarbeiter: Anna Berger"}},
        {"customer receipt, network",
         [&] { return buildCustomerReceipt(wide, receiptWithDefaults()); },
         {"Vielen Dank für Ihren Besuch!", "Zwischensumme:", "GESAMT:", "Bezahlt: € 4,20"}},
        {"customer receipt, OS queue",
         [&] { return buildCustomerReceipt(wide, receiptWithDefaults(), {}, ReceiptVariant::OsQueue); },
         {"Vielen Dank für Ihren Besuch!", "GESAMT:"}},
        {"card slip",
         [&] {
             return buildTextLinesReceipt(wide, {QStringLiteral("Kartenzahlung – genehmigt"), QStringLiteral("„Händlerbeleg“")},
                                          ReceiptVariant::Network);
         },
         {"KARTENZAHLUNG", "Kartenzahlung - genehmigt", "\"Händlerbeleg\""}},
        {"closing report",
         [&] { return buildClosingReport(wide, closingOf(QStringLiteral("Velquarin – am Hafen")), ClosingMoneyStyle::network()); },
         {"ZWISCHENABSCHLUSS", "Velquarin - am Hafen"}},
        {"USB test page",
         [] {
             return buildUsbTestPage(qMakePair(QStringLiteral("Küche — Bon"), QStringLiteral("usb://EPSON/TM-T20III")),
                                     QStringLiteral("linux"), QTime(9, 5));
         },
         {"USB TEST", "Verbindung: OK", "Drucker: Küche - Bon", "Port: usb://EPSON/TM-T20III", "Plattform: linux",
          "Zeit: 09:05", "FETT GEDRUCKT", "Zahlen: 1234567890", "Buchstaben: ABCDEFG"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.document);
        const sim::EscPosDocument doc = sim::parseEscPos(c.bytes());
        const QString paper = sim::renderText(doc, 48);
        EXPECT_EQ(doc.warnings, QStringList{});
        EXPECT_FALSE(paper.contains(u'?')) << paper.toStdString();
        for (const QString &line : c.expected)
            EXPECT_TRUE(paper.contains(line)) << line.toStdString() << "\n" << paper.toStdString();
    }
}

}  // namespace
