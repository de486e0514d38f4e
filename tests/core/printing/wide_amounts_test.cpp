// The widest amounts the till takes (the stand-in's bounds) on every layout
// that prints money in columns, on both paper widths, read back the way the
// printer puts them on paper: no line runs past the paper (the printer would
// wrap its end onto a line of its own) and every amount stands whole; the
// article's name is what gives way.
#include "dev_limits.h"
#include "escpos_document.h"
#include "escpos_render.h"
#include "services/payment/checkout_receipt.h"
#include "services/printing/closing_report.h"
#include "services/printing/print_layouts.h"
#include "services/printing/printer_model.h"
#include "utils/money.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>

#include <functional>

using namespace velquarin;

namespace {

// One article line of a bill, with a side and a line discount at the same
// scale.
struct Amounts {
    const char *name;
    int quantity;
    double unitPrice;
    double total;
};

// The stand-in takes a unit price up to kMaxUnitPrice (either sign), up to
// kMaxQuantity units and a line or a bill up to kMaxBillAmount.
const Amounts kAmounts[] = {
    {"a dish of the day at 1234,50", 1, 1234.5, 1234.5},
    {"the dearest unit price, the largest line", 1000, dev::kMaxUnitPrice, dev::kMaxBillAmount},
    {"a returned deposit as large", 1000, -dev::kMaxUnitPrice, -dev::kMaxBillAmount},
    {"the most units", int(dev::kMaxQuantity), dev::kMaxBillAmount / dev::kMaxQuantity, dev::kMaxBillAmount},
};

CustomerReceipt receiptOf(const Amounts &a)
{
    CustomerReceipt r;
    r.companyName = QStringLiteral("Velquarin");
    r.receiptNumber = QStringLiteral("R-2001");
    r.paymentMethod = QStringLiteral("Bar");
    r.staffName = QStringLiteral("Anna");
    r.tableName = QStringLiteral("Tisch 4");
    r.time = QDateTime(QDate(2026, 12, 14), QTime(19, 45));
    ReceiptItem item;
    item.productName = QStringLiteral("Catering Buffet");
    item.quantity = a.quantity;
    item.unitPrice = a.unitPrice;
    item.total = a.total;
    item.taxRate = 20;
    item.modifiers = QList<ReceiptSide>{{QStringLiteral("Dessertbuffet"), a.unitPrice}};
    if (a.total > 0) {
        item.originalTotal = a.total;
        item.lineDiscount = a.total - 0.01;
    }
    r.items = {item};
    r.total = a.total;
    r.isDepositReturn = a.total < 0;
    r.subtotal = a.total / 1.2;
    r.taxTotal = a.total - r.subtotal;
    return r;
}

ClosingReport closingOf(double amount)
{
    ClosingReport r;
    r.title = QStringLiteral("TAGESABSCHLUSS");
    r.date = QStringLiteral("2026-12-14");
    r.totals = {amount, amount / 6, -amount, 31, 2, amount};
    r.payments = {{QStringLiteral("Bar"), 31, amount}, {QStringLiteral("Karte"), 2, -amount}};
    r.taxes = {{20, amount / 6}};
    r.staff = {{QStringLiteral("Maximiliane Theodora von Hohenberg"), 31, amount}};
    r.categories = {{QStringLiteral("Hauptspeisen"), 31, amount}};
    return r;
}

// `amount` as a layout writes it: two decimals, the printer's decimal mark.
QString written(double amount, QChar decimal)
{
    return QString::number(roundMoney(amount), 'f', 2).replace(u'.', decimal);
}

struct Layout {
    const char *name;
    std::function<QByteArray(const PrinterProfile &, const Amounts &)> bytes;
    // What must stand whole on the paper.
    std::function<QStringList(const Amounts &)> amounts;
};

QStringList receiptAmounts(const Amounts &a, QChar decimal)
{
    return {QStringLiteral("€ ") + written(a.unitPrice, decimal), QStringLiteral("€ ") + written(a.total, decimal),
            QStringLiteral("€ ") + written(std::abs(a.unitPrice), decimal) + u')'};
}

TEST(WideAmounts, EveryColumnHoldsTheWidestAmountOnBothPaperWidths)
{
    const Layout layouts[] = {
        {"receipt, network", [](const PrinterProfile &p, const Amounts &a) { return buildCustomerReceipt(p, receiptOf(a)); },
         [](const Amounts &a) { return receiptAmounts(a, u','); }},
        {"receipt, OS queue",
         [](const PrinterProfile &p, const Amounts &a) {
             return buildCustomerReceipt(p, receiptOf(a), {}, ReceiptVariant::OsQueue);
         },
         [](const Amounts &a) { return receiptAmounts(a, u'.'); }},
        {"reprint of a cancelled invoice",
         [](const PrinterProfile &p, const Amounts &a) {
             CustomerReceipt r = receiptOf(a);
             r.isCanceled = true;
             return buildCustomerReceipt(p, r);
         },
         [](const Amounts &a) { return receiptAmounts(a, u','); }},
        {"receipt with a tip",
         [](const PrinterProfile &p, const Amounts &a) {
             // The bill and its tip come to the amount.
             CustomerReceipt r = receiptOf(a);
             r.isDepositReturn = false;
             r.tip = dev::kMaxUnitPrice;
             r.total = std::abs(a.total) - r.tip;
             return buildCustomerReceipt(p, r);
         },
         [](const Amounts &a) {
             return QStringList{QStringLiteral("€ ") + written(std::abs(a.total), u','),
                                QStringLiteral("€ ") + written(dev::kMaxUnitPrice, u',')};
         }},
        {"closing report, network",
         [](const PrinterProfile &p, const Amounts &) {
             return buildClosingReport(p, closingOf(kMaxMoney), ClosingMoneyStyle::network());
         },
         [](const Amounts &) {
             return QStringList{"€" + written(kMaxMoney, u','), "-€" + written(kMaxMoney, u',')};
         }},
        {"closing report, OS queue",
         [](const PrinterProfile &p, const Amounts &) {
             return buildClosingReport(p, closingOf(kMaxMoney), ClosingMoneyStyle::osQueue());
         },
         [](const Amounts &) { return QStringList{"€" + written(kMaxMoney, u'.'), "€-" + written(kMaxMoney, u'.')}; }},
    };
    for (const PrinterProfile *profile : {&PrinterProfile::wide(), &PrinterProfile::narrow()}) {
        const int columns = profile->charsPerLine;
        for (const Layout &layout : layouts) {
            for (const Amounts &a : kAmounts) {
                SCOPED_TRACE(QStringLiteral("%1 columns, %2, %3").arg(columns).arg(layout.name, a.name).toStdString());
                const sim::EscPosDocument doc = sim::parseEscPos(layout.bytes(*profile, a));
                const QString paper = sim::renderText(doc, columns);
                // A line too long for the paper takes a second row on it.
                EXPECT_EQ(paper.count(u'\n'), sim::renderText(doc, 10 * columns).count(u'\n')) << paper.toStdString();
                const QStringList rows = paper.split(u'\n');
                for (const QString &amount : layout.amounts(a)) {
                    EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [&](const QString &row) { return row.contains(amount); }))
                        << amount.toStdString() << "\n" << paper.toStdString();
                }
                if (QString(layout.name).startsWith("closing"))
                    continue;
                // The article keeps the start of its name.
                EXPECT_TRUE(paper.contains(u"x  Cat") || paper.contains(u"x Cat")) << paper.toStdString();
            }
        }
    }
}

// What fits keeps its place: the 48-column line of a price below 1000 € and
// the totals are laid out as before, and a dish at 1234,50 gives the name
// exactly the two columns its prices need.
TEST(WideAmounts, TheNameGivesWayOnlyAsFarAsTheMoneyNeeds)
{
    CustomerReceipt r = receiptOf({"", 1, 14.5, 14.5});
    r.items[0].modifiers.reset();
    r.items[0].lineDiscount.reset();
    r.items.append(r.items[0]);
    const QString normal = sim::renderText(sim::parseEscPos(buildCustomerReceipt(PrinterProfile::wide(), r)), 48);
    EXPECT_TRUE(normal.contains(u"|1x  Catering Buffet             € 14,50  € 14,50\n")) << normal.toStdString();
    EXPECT_TRUE(normal.contains(u"|Zwischensumme:                           € 12,08\n")) << normal.toStdString();

    r.items[1].unitPrice = r.items[1].total = 1234.5;
    const QString wide = sim::renderText(sim::parseEscPos(buildCustomerReceipt(PrinterProfile::wide(), r)), 48);
    EXPECT_TRUE(wide.contains(u"|1x  Catering Buffet          € 1234,50 € 1234,50\n")) << wide.toStdString();
    EXPECT_TRUE(wide.contains(u"|1x  Catering Buffet            € 14,50   € 14,50\n")) << wide.toStdString();
    EXPECT_TRUE(wide.contains(u"B |Anz Artikel                         EP    Betrag\n")) << wide.toStdString();
}

// A split payment of two to five parts, each as wide as a part of a bill can
// be, read from the booking's answer the way the checkout and a reprint read
// it: on every receipt it appears on, at both paper widths, no line runs past
// the paper and every part stands whole on one row, its name and its amount,
// a name too long for a row shortened in front of its amount.
TEST(WideAmounts, EveryPartOfASplitPaymentStandsWholeOnItsRow)
{
    const QString names[] = {QStringLiteral("Bar"), QStringLiteral("Karte"), QStringLiteral("Gutschein"),
                             QStringLiteral("Auf Rechnung"),
                             QStringLiteral("Kreditkarte über das Terminal an der Theke im Gastgarten")};
    const double part = dev::kMaxBillAmount;
    const QString amount = QStringLiteral("€") + written(part, u',');
    struct Document {
        const char *name;
        std::function<QByteArray(const PrinterProfile &, CustomerReceipt)> bytes;
    };
    const Document documents[] = {
        {"receipt, network", [](const PrinterProfile &p, CustomerReceipt r) { return buildCustomerReceipt(p, r); }},
        {"receipt, OS queue",
         [](const PrinterProfile &p, CustomerReceipt r) {
             return buildCustomerReceipt(p, r, {}, ReceiptVariant::OsQueue);
         }},
        {"reprint of a cancelled invoice",
         [](const PrinterProfile &p, CustomerReceipt r) {
             r.isCanceled = true;
             return buildCustomerReceipt(p, r);
         }},
        {"receipt with a tip and a voucher",
         [](const PrinterProfile &p, CustomerReceipt r) {
             r.tip = dev::kMaxUnitPrice;
             r.voucherPaid = dev::kMaxUnitPrice;
             return buildCustomerReceipt(p, r);
         }},
    };
    for (int count = 2; count <= 5; ++count) {
        QJsonArray splits;
        for (int i = 0; i < count; ++i)
            splits.append(QJsonObject{{"paymentMethod", names[i]}, {"amount", part}});
        const QJsonObject answer{
            {"items", QJsonArray{QJsonObject{{"productName", "Catering Buffet"}, {"unitPrice", part}, {"quantity", 1},
                                             {"taxRate", 0.2}}}},
            {"total", part}, {"subtotal", part / 1.2}, {"tax", part - part / 1.2}, {"invoiceNumber", "R-2001"},
            {"createdAt", "2026-12-14T19:45:00.000Z"}, {"paymentSplits", splits}};
        const CustomerReceipt receipt = checkoutReceipt(answer, {}, false, QStringLiteral("http://s"));
        for (const PrinterProfile *profile : {&PrinterProfile::wide(), &PrinterProfile::narrow()}) {
            const int columns = profile->charsPerLine;
            for (const Document &document : documents) {
                SCOPED_TRACE(QStringLiteral("%1 parts, %2 columns, %3").arg(count).arg(columns).arg(document.name).toStdString());
                const sim::EscPosDocument doc = sim::parseEscPos(document.bytes(*profile, receipt));
                const QString paper = sim::renderText(doc, columns);
                EXPECT_EQ(paper.count(u'\n'), sim::renderText(doc, 10 * columns).count(u'\n')) << paper.toStdString();
                for (int i = 0; i < count; ++i) {
                    // The name, or its start and a full stop, then the amount.
                    const QRegularExpression whole(QRegularExpression::escape(names[i].left(3)) + QStringLiteral("[^€|]* ") +
                                                   QRegularExpression::escape(amount) + QStringLiteral("( \\+)?$"),
                                                   QRegularExpression::MultilineOption);
                    EXPECT_TRUE(whole.match(paper).hasMatch()) << names[i].toStdString() << "\n" << paper.toStdString();
                }
            }
        }
    }
}

}  // namespace
