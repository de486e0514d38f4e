/*
 * Checks the calculations behind printing without a printer or a network: which model a text
 * stands for, how many columns a model's paper gives to the parts of a line, and which lines of a
 * card terminal's receipt belong to the customer. The tests are mostly tables of inputs and
 * results. A model selects a profile, and the layouts take their widths from that.
 */
#include "services/printing/printer_model.h"
#include "utils/terminal_receipt_utils.h"

#include "support/qt_printers.h"

#include <gtest/gtest.h>

using namespace velquarin;

namespace {

TEST(PrinterModel, TextFormsReadExactlyAndDefaultToTmM30)
{
    for (const PrinterModel m : {PrinterModel::TmM30, PrinterModel::TmM20II, PrinterModel::TmT88VII, PrinterModel::GenericEscpos})
        EXPECT_EQ(printerModelFromName(printerModelName(m)), m);
    EXPECT_EQ(printerModelName(PrinterModel::TmT88VII), QStringLiteral("tm-t88vii"));
    EXPECT_EQ(printerModelName(PrinterModel::GenericEscpos), QStringLiteral("generic-escpos"));

    // The match is exact: other case, a blank at either end, an unknown name, a null string and no
    // value at all give the TM-M30.
    for (const std::optional<QString> &text :
         {std::optional<QString>{}, std::optional<QString>{QString()}, std::optional<QString>{"TM-M20II"},
          std::optional<QString>{" tm-m20ii"}, std::optional<QString>{"tm-t88vii "}, std::optional<QString>{"epson"}})
        EXPECT_EQ(printerModelFromName(text), PrinterModel::TmM30) << text.value_or("<none>").toStdString();
}

TEST(PrinterProfile, WidthsFollowTheModel)
{
    const PrinterProfile &wide = PrinterProfile::fromModel(PrinterModel::TmM30);
    EXPECT_EQ(wide.charsPerLine, 48);
    EXPECT_EQ(wide.rowSpacing, 5);
    EXPECT_EQ(wide.nameWidth(), 26);
    EXPECT_EQ(wide.totalsLabelWidth(), 38);
    EXPECT_EQ(wide.charsAt(), 23);
    // These three models share the same widths; 33 columns of label leave 9 of the 42 for the
    // value, where the wide paper has 38 and 10.
    for (const PrinterModel m : {PrinterModel::TmM20II, PrinterModel::TmT88VII, PrinterModel::GenericEscpos}) {
        const PrinterProfile &p = PrinterProfile::fromModel(m);
        EXPECT_EQ(p.charsPerLine, 42);
        EXPECT_EQ(p.rowSpacing, 3);
        EXPECT_EQ(p.nameWidth(), 22);
        EXPECT_EQ(p.totalsLabelWidth(), 33);
        EXPECT_EQ(p.charsAt(), 20);
    }
    EXPECT_EQ((PrinterProfile{20, 3, 8}).nameWidth(), 8);
    // The even widths from 4 on give half the width less one, as 48 gives 23 and 42 gives 20.
    // Widths 2 and 3 still give 1, and below that the result is 0.
    const struct {
        int w;
        int charsAt;
    } half[] = {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 1}, {6, 2}};
    for (const auto &h : half)
        EXPECT_EQ((PrinterProfile{h.w, 3, 1}).charsAt(), h.charsAt) << h.w;
}

TEST(TerminalReceiptFilter, CutsOutTheCustomerCopy)
{
    const QStringList merchant{"HAENDLERBELEG", "Betrag 12,00", "AKZEPTIERT", "----------"};
    // The copy opens at the marker, whatever its case and the blanks around it. A line directly
    // above is taken along as a heading unless it is blank or a separator, so TID 123 stays and x
    // goes. The copy ends with the first line from there on that tells the outcome, that line
    // included. Without a marker just the leading blank lines go.
    const struct {
        const char *name;
        std::optional<QStringList> input;
        QStringList expected;
    } cases[] = {
        {"absent", std::nullopt, {}},
        {"empty", QStringList{}, {}},
        {"separator above the marker",
         merchant + QStringList{"KUNDENBELEG", "Terminal 1", "Karte 1234", "Betrag 12,00", "Zahlung akzeptiert", "", "Danke"},
         {"KUNDENBELEG", "Terminal 1", "Karte 1234", "Betrag 12,00", "Zahlung akzeptiert"}},
        {"heading directly above the marker", QStringList{"x", "TID 123", "  kundenbeleg  ", "Zahlung AKZEPTIERT", "y"},
         {"TID 123", "  kundenbeleg  ", "Zahlung AKZEPTIERT"}},
        {"blank above the marker", QStringList{"x", " ", "KUNDENBELEG", "AKZEPTIERT"}, {"KUNDENBELEG", "AKZEPTIERT"}},
        {"four hyphens are no separator", QStringList{"----", "KUNDENBELEG", "ok"}, {"----", "KUNDENBELEG", "ok"}},
        {"em dashes and blanks are a separator", QStringList{"—— ——", "KUNDENBELEG", "ok"}, {"KUNDENBELEG", "ok"}},
        {"marker first", QStringList{"Kundenbeleg", "a", "ABGELEHNT"}, {"Kundenbeleg", "a", "ABGELEHNT"}},
        {"declined ends at ABGELEHNT", QStringList{"KUNDENBELEG", "Vorgang abgelehnt", "AKZEPTIERT"},
         {"KUNDENBELEG", "Vorgang abgelehnt"}},
        {"no end line runs to the end", QStringList{"KUNDENBELEG", "a", "b"}, {"KUNDENBELEG", "a", "b"}},
        {"no marker keeps all from the first text",
         QStringList{"", " ", "", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "", ""},
         {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "", ""}},
        {"blank lines only", QStringList{"", "  "}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(filterTerminalReceiptLines(c.input), c.expected);
    }
}

}  // namespace
