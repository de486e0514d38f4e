// Layout rules of the customer receipt and the kitchen ticket, read back
// through the simulator's ESC/POS reader.
#include "escpos_document.h"

#include "services/printing/print_layouts.h"

#include "support/log_capture.h"
#include "support/qt_printers.h"

#include <gtest/gtest.h>

using namespace velquarin;
using namespace velquarin::sim;

namespace {

// Text lines and fed blank lines only; images, QR codes and the cut are left out, so tests that
// need those parse the bytes themselves and look at doc.blocks.
QList<PrintBlock> linesOf(const QByteArray &bytes)
{
    return parseEscPos(bytes).textLines();
}

// Fed lines come out as empty strings, so the list also shows vertical spacing. Alignment, width
// and bold are lost; linesOf() keeps those.
QStringList textsOf(const QByteArray &bytes)
{
    QStringList out;
    for (const PrintBlock &b : linesOf(bytes))
        out << b.plainText();
    return out;
}

// Returns the first line that begins with start, or null when there is none. The pointer goes into
// the caller's list, so that list must be kept in a variable and left unchanged while the pointer
// is used.
const PrintBlock *findLine(const QList<PrintBlock> &lines, const QString &start)
{
    for (const PrintBlock &b : lines) {
        if (b.plainText().startsWith(start))
            return &b;
    }
    return nullptr;
}

// A receipt without articles that each test changes where it needs to. The figures fit each other:
// 10.00 with 20 % VAT inside holds 10 x 20 / 120 = 1.67.
CustomerReceipt baseReceipt()
{
    CustomerReceipt r;
    r.companyName = QStringLiteral("Trattoria Lume");
    r.cityLine = QStringLiteral("1010 Wien");
    r.subtotal = 10;
    r.taxTotal = 1.67;
    r.total = 10;
    r.receiptNumber = QStringLiteral("R-1");
    r.paymentMethod = QStringLiteral("Bar");
    r.staffName = QStringLiteral("Anna");
    r.tableName = QStringLiteral("5");
    r.time = QDateTime(QDate(2026, 3, 5), QTime(9, 7));
    return r;
}

// One piece, so the unit price equals the total; changing the quantity later recomputes neither.
// Without a rate the article joins no VAT group.
ReceiptItem item(const QString &name, double total, std::optional<double> rate = std::nullopt)
{
    ReceiptItem i;
    i.productName = name;
    i.quantity = 1;
    i.unitPrice = total;
    i.total = total;
    i.taxRate = rate;
    return i;
}

TEST(CustomerReceiptLayout, TitleIsLargeOnlyWhenShortAndWithoutLogo)
{
    // At double width 24 letters fill the 48 columns exactly and 25 no longer fit. The logo case
    // uses a name of 10, short enough to be large, so that only the logo can make it small.
    const struct {
        int length;
        bool logo;
        int width;
    } cases[] = {{24, false, 2}, {25, false, 1}, {10, true, 1}};
    for (const auto &c : cases) {
        CustomerReceipt r = baseReceipt();
        r.companyName = QString(c.length, u'T');
        QImage logo;
        if (c.logo) {
            logo = QImage(8, 8, QImage::Format_Grayscale8);
            logo.fill(0);
        }
        const auto lines = linesOf(buildCustomerReceipt(PrinterProfile::wide(), r, logo));
        const PrintBlock *title = findLine(lines, *r.companyName);
        ASSERT_TRUE(title) << c.length;
        EXPECT_EQ(title->maxWidth(), c.width) << c.length << " logo " << c.logo;
        EXPECT_TRUE(title->isBold());
        EXPECT_EQ(title->align, PrintAlign::Center);
    }
    CustomerReceipt noName = baseReceipt();
    noName.companyName.reset();
    EXPECT_TRUE(textsOf(buildCustomerReceipt(PrinterProfile::wide(), noName)).contains(QStringLiteral("VELQUARIN")));
}

TEST(CustomerReceiptLayout, ArticleLinesDiscountsNotesAndSides)
{
    CustomerReceipt r = baseReceipt();
    ReceiptItem longName = item(QString(27, u'N'), 4.5);
    ReceiptItem exact = item(QString(26, u'E'), 4.5);
    ReceiptItem discounted = item(QStringLiteral("Pizza"), 18);
    // 2 x 10.00 = 20.00 less 2.00 gives 18.00; the printed percentage is 2 / 20 = 10 %.
    discounted.quantity = 2;
    discounted.unitPrice = 10;
    discounted.originalTotal = 20;
    discounted.lineDiscount = 2;
    discounted.notes = QStringLiteral("scharf");
    // The sign of the price chooses the mark: plus for a surcharge, minus for a deduction, and
    // plus with no amount when the side is free.
    discounted.modifiers = QList<ReceiptSide>{{QStringLiteral("Ketchup"), 0.5},
                                              {QStringLiteral("Zwiebeln"), -0.5},
                                              {QStringLiteral("Senf"), 0}};
    // An original total of 0 allows no percentage, as it would divide by zero, so the discount
    // line prints without one.
    ReceiptItem freeOriginal = item(QStringLiteral("Gratis"), 0);
    freeOriginal.originalTotal = 0;
    freeOriginal.lineDiscount = 2;
    // Without an original total no discount line prints, though a discount is set; the count of
    // two Rabatt lines below depends on this.
    ReceiptItem noOriginal = item(QStringLiteral("Ohne"), 3);
    noOriginal.lineDiscount = 2;
    r.items = {longName, exact, discounted, freeOriginal, noOriginal};

    const QStringList texts = textsOf(buildCustomerReceipt(PrinterProfile::wide(), r));
    // The columns are 4 for the quantity, 26 for the name and 8 for each price, with one space
    // before each price: 4 + 26 + 9 + 9 = 48.
    const QString heading = QStringLiteral("Anz Artikel") + QString(19 + 1 + 6, u' ') + QStringLiteral("EP") +
                            QString(1 + 2, u' ') + QStringLiteral("Betrag");
    EXPECT_TRUE(texts.contains(heading));
    EXPECT_EQ(heading.size(), 48);
    // Name column 26, price columns 8: a 27-character name is cut with a full stop the code page has.
    EXPECT_TRUE(texts.contains(QStringLiteral("1x  ") + QString(25, u'N') + QStringLiteral(".   € 4,50   € 4,50")));
    EXPECT_TRUE(texts.contains(QStringLiteral("1x  ") + QString(26, u'E') + QStringLiteral("   € 4,50   € 4,50")));
    EXPECT_TRUE(texts.contains(QStringLiteral("2x  Pizza") + QString(21 + 1 + 1, u' ') + QStringLiteral("€ 10,00  € 18,00")));
    EXPECT_TRUE(texts.contains(QStringLiteral("  Rabatt -10% (statt € 20,00): -€ 2,00")));
    EXPECT_TRUE(texts.contains(QStringLiteral("  Rabatt (statt € 0,00): -€ 2,00")));
    EXPECT_EQ(texts.filter(QStringLiteral("Rabatt")).size(), 2);
    EXPECT_TRUE(texts.contains(QStringLiteral("  * scharf")));
    const qsizetype ketchup = texts.indexOf(QStringLiteral("  + Ketchup (+€ 0,50)"));
    EXPECT_GT(ketchup, 0);
    // value() gives an empty string past the end of the list, so a missing line fails the
    // comparison instead of aborting.
    EXPECT_EQ(texts.value(ketchup + 1), QStringLiteral("  - Zwiebeln (-€ 0,50)"));
    EXPECT_EQ(texts.value(ketchup + 2), QStringLiteral("  + Senf"));

    // A price wider than its column takes the room from the name: the line
    // keeps the paper's width.
    CustomerReceipt narrow = baseReceipt();
    ReceiptItem platter = item(QStringLiteral("Platte"), 123.45);  // the total prints as given
    platter.quantity = 10;
    platter.unitPrice = 12.35;
    narrow.items = {platter};
    const QStringList narrowTexts = textsOf(buildCustomerReceipt(PrinterProfile::narrow(), narrow));
    const auto article = narrowTexts.filter(QStringLiteral("Platte"));
    ASSERT_EQ(article.size(), 1);
    EXPECT_EQ(article[0].size(), 42);
    // The total takes 8 columns, so the name is left with 42 - 4 - 1 - 7 - 1 - 8 = 21: Platte, 15
    // spaces to fill it and one space before the price.
    EXPECT_TRUE(article[0].startsWith(QStringLiteral("10x Platte") + QString(21 - 6 + 1, u' ')));
    EXPECT_TRUE(article[0].endsWith(QStringLiteral(" € 12,35 € 123,45")));
}

// A totals line on the 48-column profile: label in 38 columns, amount right-aligned in 10.
QString totalsLine(const QString &label, const QString &amount)
{
    // "MwSt 20%:" with "€ 6,00" gets 38 - 9 = 29 and 10 - 6 = 4, that is 33 spaces, and the line
    // is 48 long.
    return label + QString(38 - label.size() + 10 - amount.size(), u' ') + amount;
}

TEST(CustomerReceiptLayout, VatGroupsByRoundedRate)
{
    // Each case lists every line that holds MwSt, in order. Prices include VAT, so 12 + 24 at 20 %
    // gives 36 x 20 / 120 = 6.00, and 10.55 at 5.5 % gives 10.55 x 5.5 / 105.5 = 0.55. The
    // caller's total joins the groups only when there are several; it stands alone when no article
    // has a rate above zero.
    const struct {
        const char *name;
        QList<ReceiptItem> items;
        QStringList expected;
    } cases[] = {
        {"fraction and percentage are one group",
         {item("A", 12, 0.2), item("B", 24, 20)},
         {totalsLine("MwSt 20%:", "€ 6,00")}},
        {"0.07 and 7 are one group with a whole label",
         {item("A", 10.7, 0.07), item("B", 21.4, 7)},
         {totalsLine("MwSt 7%:", "€ 2,10")}},
        {"several groups in ascending order after the total",
         {item("A", 12, 20), item("B", 11, 10), item("C", 5, 0)},
         {totalsLine("MwSt gesamt:", "€ 1,67"), totalsLine("MwSt 10%:", "€ 1,00"),
          totalsLine("MwSt 20%:", "€ 2,00")}},
        {"odd rate keeps two decimals", {item("A", 10.55, 5.5)}, {totalsLine("MwSt 5,50%:", "€ 0,55")}},
        {"no rate prints the caller's total", {item("A", 5), item("B", 5, 0), item("C", 5, -7)},
         {totalsLine("MwSt:", "€ 1,67")}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        CustomerReceipt r = baseReceipt();
        r.items = c.items;
        const QStringList texts = textsOf(buildCustomerReceipt(PrinterProfile::wide(), r));
        EXPECT_EQ(texts.filter(QStringLiteral("MwSt")), c.expected);
    }
    // 0.07 x 100 is not exactly 7 in floating point, so the groups have to go by the rounded rate.
    EXPECT_EQ(vatGroups({item("A", 10.7, 0.07), item("B", 21.4, 7)}).size(), 1);
}

TEST(CustomerReceiptLayout, TotalsPaymentAndDepositReturn)
{
    CustomerReceipt r = baseReceipt();
    const auto lines = linesOf(buildCustomerReceipt(PrinterProfile::wide(), r));
    const PrintBlock *total = findLine(lines, QStringLiteral("GESAMT:"));
    ASSERT_TRUE(total);
    EXPECT_EQ(total->plainText(), QStringLiteral("GESAMT:") + QString(9, u' ') + QStringLiteral("€ 10,00"));
    // Double width leaves 24 characters on the line; the total uses 23 of them: 7 for the label, 9
    // spaces and 7 for the amount.
    EXPECT_EQ(total->plainText().size(), 23);
    EXPECT_EQ(total->maxWidth(), 2);
    EXPECT_EQ(total->align, PrintAlign::Left);
    EXPECT_TRUE(findLine(lines, QStringLiteral("Zwischensumme:") + QString(24 + 3, u' ') + QStringLiteral("€ 10,00")));
    EXPECT_TRUE(findLine(lines, QStringLiteral("Zahlungsart: Bar")));
    EXPECT_TRUE(findLine(lines, QStringLiteral("Bezahlt: € 10,00")));

    r.isDepositReturn = true;
    // The total is negative because money goes back to the guest; it prints without the sign, and
    // the payout line takes the place of payment method and amount paid.
    r.total = -7.5;
    const QStringList texts = textsOf(buildCustomerReceipt(PrinterProfile::wide(), r));
    EXPECT_TRUE(texts.contains(QStringLiteral("*** PFANDRETOURE ***")));
    EXPECT_TRUE(texts.contains(QStringLiteral("Retoure-Betrag:") + QString(48 - 6 - 15, u' ') + QStringLiteral("€ 7,50")));
    EXPECT_TRUE(texts.contains(QStringLiteral("GESAMT:") + QString(10, u' ') + QStringLiteral("€ 7,50")));
    EXPECT_TRUE(texts.contains(QStringLiteral("Auszahlung: € 7,50")));
    EXPECT_TRUE(texts.filter(QStringLiteral("Zahlungsart")).isEmpty());
    EXPECT_TRUE(texts.filter(QStringLiteral("Bezahlt")).isEmpty());
}

TEST(CustomerReceiptLayout, HeadTableBillingAddressAndFooter)
{
    CustomerReceipt r = baseReceipt();
    r.address = QStringLiteral("Hauptstraße 1");
    r.phone = QStringLiteral("+43 1 234");
    r.vatNumber = QStringLiteral("ATU123");
    // The table has a name but is not to be shown; the staff line prints even when the name is
    // empty.
    r.showTableName = false;
    r.staffName = QString();
    r.customerStreet = QStringLiteral("Weg 2");
    r.customerCity = QStringLiteral("8010 Graz");
    // An empty footer text switches the thanks line off; an unset one, as after reset() below,
    // brings the standard sentence.
    r.receiptFooterText = QString();
    r.companyWebsite = QStringLiteral("lume.example");
    QStringList texts = textsOf(buildCustomerReceipt(PrinterProfile::wide(), r));
    for (const char *line : {"Hauptstraße 1", "1010 Wien", "UID: ATU123", "Tel: +43 1 234", "Beleg Nr.: R-1",
                             "Datum: 05.03.2026", "Zeit: 09:07", "Bedienung: ", "lume.example"})
        EXPECT_TRUE(texts.contains(QString::fromUtf8(line))) << line;
    EXPECT_TRUE(texts.filter(QStringLiteral("Tisch")).isEmpty());
    EXPECT_TRUE(texts.filter(QStringLiteral("Rechnungsadresse")).isEmpty());
    EXPECT_TRUE(texts.filter(QStringLiteral("Vielen Dank")).isEmpty());

    r.showTableName = true;
    // A name of spaces counts as none and leaves no gap; the company and the VAT number are
    // trimmed. The block then starts with the company.
    r.customerName = QStringLiteral("   ");
    r.customerCompany = QStringLiteral("  Lume GmbH ");
    r.customerVatNumber = QStringLiteral(" ATU999 ");
    r.receiptFooterText.reset();
    texts = textsOf(buildCustomerReceipt(PrinterProfile::wide(), r));
    EXPECT_TRUE(texts.contains(QStringLiteral("Tisch: 5")));
    const qsizetype billing = texts.indexOf(QStringLiteral("Rechnungsadresse:"));
    ASSERT_GT(billing, 0);
    EXPECT_EQ(texts.mid(billing + 1, 4),
              (QStringList{QStringLiteral("Lume GmbH"), QStringLiteral("Weg 2"), QStringLiteral("8010 Graz"),
                           QStringLiteral("UID: ATU999")}));
    EXPECT_TRUE(texts.contains(QStringLiteral("Vielen Dank für Ihren Besuch!")));
}

TEST(CustomerReceiptLayout, TextOutsideTheCodePageNeverFailsTheReceipt)
{
    CustomerReceipt r = baseReceipt();
    r.staffName = QStringLiteral("Łukasz");
    r.paymentMethod = QStringLiteral("Karte • Debit");
    r.qrCodeData = QStringLiteral("_R1-AT0_1_5,00 €");
    // Has to exist before the receipt is built, since it is searched for the QR error logged on
    // the way.
    test::LogCapture log;
    const QByteArray bytes = buildCustomerReceipt(PrinterProfile::wide(), r);
    const EscPosDocument doc = parseEscPos(bytes);
    QStringList texts;
    for (const PrintBlock &b : doc.textLines())
        texts << b.plainText();
    EXPECT_TRUE(texts.contains(QStringLiteral("Bedienung: Lukasz")));  // Ł: the page has no such letter
    EXPECT_TRUE(texts.contains(QStringLiteral("Zahlungsart: Karte . Debit")));
    // The QR code cannot carry the euro sign: its text prints instead.
    EXPECT_TRUE(texts.contains(QStringLiteral("_R1-AT0_1_5,00 €")));
    EXPECT_TRUE(std::none_of(doc.blocks.begin(), doc.blocks.end(),
                             [](const PrintBlock &b) { return b.kind == PrintBlock::Kind::QrCode; }));
    EXPECT_TRUE(log.contains(QStringLiteral("[PrinterService] QR Code error:")));
}

TEST(CustomerReceiptLayout, TerminalCustomerCopyAndSignature)
{
    CustomerReceipt r = baseReceipt();
    r.terminalReceiptLines = QStringList{"HAENDLERBELEG", "----------", "KUNDENBELEG", "Betrag EUR 10,00", "AKZEPTIERT", "Danke"};
    r.qrCodeData = QStringLiteral("_R1-AT0_KASSE1_4711");
    const EscPosDocument doc = parseEscPos(buildCustomerReceipt(PrinterProfile::wide(), r));
    QStringList texts;
    for (const PrintBlock &b : doc.textLines())
        texts << b.plainText();
    const qsizetype copy = texts.indexOf(QStringLiteral("KUNDENBELEG"));
    // Has to stop the test when the line is missing or first, because copy - 1 is used as an index
    // below.
    ASSERT_GT(copy, 0);
    EXPECT_EQ(texts[copy - 1], QString(48, u'-'));
    EXPECT_EQ(texts.mid(copy, 3), (QStringList{"KUNDENBELEG", "Betrag EUR 10,00", "AKZEPTIERT"}));
    EXPECT_FALSE(texts.contains(QStringLiteral("HAENDLERBELEG")));
    EXPECT_TRUE(texts.contains(QStringLiteral("RKSV Signatur:")));
    const auto qr = std::find_if(doc.blocks.begin(), doc.blocks.end(),
                                 [](const PrintBlock &b) { return b.kind == PrintBlock::Kind::QrCode; });
    ASSERT_NE(qr, doc.blocks.end());
    EXPECT_EQ(qr->qrData, QByteArray("_R1-AT0_KASSE1_4711"));
    EXPECT_EQ(qr->qrErrorLevel, 3);
    EXPECT_EQ(qr->qrModuleSize, 3);
    // Nothing may follow the cut, or it would end up on the next receipt.
    EXPECT_EQ(doc.blocks.last().kind, PrintBlock::Kind::Cut);
}

TEST(KitchenTicketLayout, TitleTableAndItems)
{
    ReceiptItem pasta = item(QStringLiteral("Pasta"), 0);
    pasta.quantity = 3;
    pasta.notes = QStringLiteral("ohne Käse");
    pasta.modifiers = QList<ReceiptSide>{{QStringLiteral("Salat"), 2}, {QStringLiteral("Brot"), 0}};
    ReceiptItem plain = item(QStringLiteral("Wasser"), 0);
    // Empty notes and an empty list of sides must not leave a line of their own.
    plain.notes = QString();
    plain.modifiers = QList<ReceiptSide>{};
    // The title prints for the cancellation only: one holding storno, in small letters too,
    // becomes STORNO, while KÜCHE and THEKE leave no line. Each list ends with a rule and eight
    // blank lines, five of them from the cut. Without a table name the table line is gone; without
    // articles the two rules stand with one blank line between them.
    const struct {
        const char *title;
        QString table;
        QList<ReceiptItem> items;
        const PrinterProfile *profile;
        QStringList expected;
    } cases[] = {
        {"KÜCHE", QStringLiteral("12"), {pasta}, &PrinterProfile::wide(),
         {"Tisch: 12", "Mitarbeiter: Anna", "09.01.2026 07:05", QString(48, u'-'), "", "3x Pasta", "  > ohne Käse",
          "  + Salat", "  + Brot", "", QString(48, u'-'), "", "", "", "", "", "", "", ""}},
        {"*** storno theke ***", QString(), {plain}, &PrinterProfile::narrow(),
         {"STORNO", "Mitarbeiter: Anna", "09.01.2026 07:05", QString(42, u'-'), "", "1x Wasser", "", QString(42, u'-'),
          "", "", "", "", "", "", "", ""}},
        {"THEKE", QString(), {}, &PrinterProfile::wide(),
         {"Mitarbeiter: Anna", "09.01.2026 07:05", QString(48, u'-'), "", QString(48, u'-'), "", "", "", "", "", "", "",
          ""}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.title);
        KitchenTicket t;
        t.items = c.items;
        t.staffName = QStringLiteral("Anna");
        t.tableName = c.table;
        t.time = QDateTime(QDate(2026, 1, 9), QTime(7, 5));
        t.title = QString::fromUtf8(c.title);
        const EscPosDocument doc = parseEscPos(buildKitchenTicket(*c.profile, t));
        QStringList texts;
        for (const PrintBlock &b : doc.textLines())
            texts << b.plainText();
        EXPECT_EQ(texts, c.expected);
        ASSERT_FALSE(doc.blocks.empty()) << "the simulator read no block";
        EXPECT_EQ(doc.blocks.last().kind, PrintBlock::Kind::Cut);
    }
}

}  // namespace
