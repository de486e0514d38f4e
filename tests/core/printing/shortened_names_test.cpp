// Names too long for their column, on every document that shortens them, read
// back the way the printer decodes the bytes (code page 858): the cut ends in
// a mark the code page has, never in a "?".
#include "escpos_document.h"
#include "escpos_render.h"
#include "services/printing/closing_report.h"
#include "services/printing/print_layouts.h"
#include "services/printing/printer_model.h"

#include <gtest/gtest.h>

#include <functional>

using namespace velquarin;

namespace {

// Builds one article per name, each a single unit at 14.50, so every line has amounts of the same
// width and the name is all that differs between them.
CustomerReceipt receiptWith(const QList<QString> &names)
{
    CustomerReceipt r;
    r.companyName = QStringLiteral("Velquarin");
    r.receiptNumber = QStringLiteral("R-2001");
    r.paymentMethod = QStringLiteral("Bar");
    r.staffName = QStringLiteral("Anna");
    r.tableName = QStringLiteral("Tisch 4");
    r.time = QDateTime(QDate(2026, 12, 14), QTime(19, 45));
    for (const QString &name : names) {
        ReceiptItem item;
        item.productName = name;
        item.quantity = 1;
        item.unitPrice = item.total = 14.5;
        item.taxRate = 10;
        r.items.append(item);
        // The sum grows with the list, so the totals below fit any number of names: two articles
        // give 29.00, split into 26.36 net and 2.64 tax.
        r.total += item.total;
    }
    // The divisor 1.1 belongs to the tax rate of 10 set on each article; change both together, or
    // the receipt's tax no longer agrees with its lines.
    r.subtotal = r.total / 1.1;
    r.taxTotal = r.total - r.subtotal;
    return r;
}

// Puts the whole turnover on one member and one category, so both rows end in the same amount as
// the total and differ only in the name to be cut.
ClosingReport closingWith(const QString &category, const QString &member)
{
    ClosingReport r;
    r.title = QStringLiteral("TAGESABSCHLUSS");
    r.date = QStringLiteral("2026-12-14");
    // Filled by position: 74.05 is the tax contained in 814.50 at 10 percent (814.5 / 11,
    // rounded), and 31 is the count repeated in the two rows below.
    r.totals = {814.5, 74.05, 0, 31, 0, 0};
    r.staff = {{member, 31, 814.5}};
    r.categories = {{category, 31, 814.5}};
    return r;
}

const QString kGoulash = QStringLiteral("Rindsgulasch mit Semmelknödeln");
// At 48 columns the name has 26 places, 25 of them for text before the mark. The 25th character
// here is the blank after "und"; it is dropped, so the full stop follows the word directly and one
// more blank pads the column.
const QString kBeef = QStringLiteral("Tafelspitz mit Rösti und Spinat");  // a blank at the cut
const QString kGroup = QStringLiteral("Hauptspeisen mit einem sehr langen Gruppennamen");
const QString kMember = QStringLiteral("Maximiliane Theodora von Hohenberg-Ötting");

// One row of a test table. The document is built when the loop calls `bytes`, and the lambdas
// capture by reference, so the receipt, report and profiles must outlive the loop.
struct Case {
    const char *document;
    int columns;
    std::function<QByteArray()> bytes;
    // Matched as parts of the paper's text. The blanks after the full stop belong to the match:
    // they show that the name ends there.
    QStringList expected;  // what the paper shows
};

TEST(ShortenedNames, EveryDocumentCutsWithAMarkItsCodePageHas)
{
    const PrinterProfile &wide = PrinterProfile::wide();
    const PrinterProfile &narrow = PrinterProfile::narrow();
    const CustomerReceipt receipt = receiptWith({kGoulash, kBeef});
    const ClosingReport closing = closingWith(kGroup, kMember);
    // `columns` must be the width of the profile used in the same row, as nothing ties the two
    // together. In the closing report at 48 columns, 38 for the name, 3 blanks and 7 for "€814,50"
    // fill the row; at 42 it is 33, 2 and 7.
    const Case cases[] = {
        {"receipt, network, 48 columns", 48, [&] { return buildCustomerReceipt(wide, receipt); },
         {"1x  Rindsgulasch mit Semmelkn.  ", "1x  Tafelspitz mit Rösti und.   "}},
        {"receipt, network, 42 columns", 42, [&] { return buildCustomerReceipt(narrow, receipt); },
         {"1x  Rindsgulasch mit Semm. ", "1x  Tafelspitz mit Rösti. "}},
        {"receipt, OS queue, 48 columns", 48,
         [&] { return buildCustomerReceipt(wide, receipt, {}, ReceiptVariant::OsQueue); },
         {"1x  Rindsgulasch mit Semmelkn.  ", "1x  Tafelspitz mit Rösti und.   "}},
        {"receipt, OS queue, 42 columns", 42,
         [&] { return buildCustomerReceipt(narrow, receipt, {}, ReceiptVariant::OsQueue); },
         {"1x  Rindsgulasch mit Semm. ", "1x  Tafelspitz mit Rösti. "}},
        {"closing report, network, 48 columns", 48,
         [&] { return buildClosingReport(wide, closing, ClosingMoneyStyle::network()); },
         {"Hauptspeisen mit einem sehr langen Gr.   €814,50", "Maximiliane Theodora von Hohenberg-Öt.   €814,50"}},
        {"closing report, network, 42 columns", 42,
         [&] { return buildClosingReport(narrow, closing, ClosingMoneyStyle::network()); },
         {"Hauptspeisen mit einem sehr lang.  €814,50", "Maximiliane Theodora von Hohenbe.  €814,50"}},
        {"closing report, OS queue, 48 columns", 48,
         [&] { return buildClosingReport(wide, closing, ClosingMoneyStyle::osQueue()); },
         {"Hauptspeisen mit einem sehr langen Gr.   €814.50"}},
        {"closing report, OS queue, 42 columns", 42,
         [&] { return buildClosingReport(narrow, closing, ClosingMoneyStyle::osQueue()); },
         {"Hauptspeisen mit einem sehr lang.  €814.50"}},
        // The kitchen ticket never shortens: the name prints whole.
        {"kitchen ticket", 48,
         [&] {
             return buildKitchenTicket(wide, {receipt.items, QStringLiteral("Anna"), QStringLiteral("Tisch 4"),
                                              receipt.time, QStringLiteral("KÜCHE")});
         },
         {"1x Rindsgulasch mit Semmelknödeln", "1x Tafelspitz mit Rösti und Spinat"}},
    };
    for (const Case &c : cases) {
        const sim::EscPosDocument doc = sim::parseEscPos(c.bytes());
        const QString paper = sim::renderText(doc, c.columns);
        EXPECT_EQ(doc.warnings, QStringList{}) << c.document;
        // None of the texts put in has a question mark, so one on the paper stands for a character
        // that the code page could not print.
        EXPECT_FALSE(paper.contains(u'?')) << c.document << "\n" << paper.toStdString();
        for (const QString &line : c.expected)
            EXPECT_TRUE(paper.contains(line)) << c.document << ": " << line.toStdString() << "\n" << paper.toStdString();
    }
}

// A name with a character the code page prints wider ("…" as "...") is
// measured as printed: it fills its column, is cut within it, and the
// amounts stay on the article's line.
TEST(ShortenedNames, ANameWithAnEllipsisIsMeasuredAsPrinted)
{
    // Whole only at 48 columns, where the name has 26 places. At 42 it has 22: counted in
    // characters the name would seem to fit, but its 24 printed columns do not, so it becomes
    // "Gulasch nach Omas Art." with the mark in the 22nd place.
    const QString fits = QStringLiteral("Gulasch nach Omas Art…");  // 22 characters, 24 columns on paper
    const QString cut = QStringLiteral("Tagessuppe… fragen Sie im Service");
    const CustomerReceipt receipt = receiptWith({fits, cut});
    const ClosingReport closing = closingWith(QStringLiteral("Suppen… und Eintöpfe aus der Region Tirol"), kMember);
    const Case cases[] = {
        {"receipt, network, 48 columns", 48, [&] { return buildCustomerReceipt(PrinterProfile::wide(), receipt); },
         {"1x  Gulasch nach Omas Art...    € 14,50  € 14,50", "1x  Tagessuppe... fragen Sie.   € 14,50  € 14,50"}},
        {"receipt, OS queue, 42 columns", 42,
         [&] { return buildCustomerReceipt(PrinterProfile::narrow(), receipt, {}, ReceiptVariant::OsQueue); },
         {"1x  Gulasch nach Omas Art. € 14.50 € 14.50", "1x  Tagessuppe... fragen.  € 14.50 € 14.50"}},
        {"closing report, network, 48 columns", 48,
         [&] { return buildClosingReport(PrinterProfile::wide(), closing, ClosingMoneyStyle::network()); },
         {"Suppen... und Eintöpfe aus der Region.   €814,50"}},
    };
    for (const Case &c : cases) {
        const QString paper = sim::renderText(sim::parseEscPos(c.bytes()), c.columns);
        // The bar before the row and the line break after it pin the whole row, so an amount
        // pushed onto the next line fails the match even if it is printed in full.
        for (const QString &line : c.expected)
            EXPECT_TRUE(paper.contains("|" + line + "\n")) << c.document << ": " << line.toStdString() << "\n"
                                                          << paper.toStdString();
    }
}

}  // namespace
