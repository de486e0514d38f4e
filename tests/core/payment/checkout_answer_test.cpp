// The booked invoice as the checkout reads it: amounts, the QR amount, the
// receipt link and the links of the share channels.
#include "routing/route_table.h"
#include "services/payment/checkout_answer.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace velquarin {
namespace {

QJsonObject json(const char *text) { return QJsonDocument::fromJson(text).object(); }

TEST(CheckoutAnswer, ParseAmountTakesNumbersAndTextsWithCommaOrPoint)
{
    EXPECT_EQ(parseAmount(QJsonValue(12.5)), 12.5);
    EXPECT_EQ(parseAmount(QJsonValue(QStringLiteral("12,50"))), 12.5);
    EXPECT_EQ(parseAmount(QJsonValue(QStringLiteral(" 7.25 "))), 7.25);
    EXPECT_EQ(parseAmount(QJsonValue(QStringLiteral("zwölf"))), std::nullopt);
    EXPECT_EQ(parseAmount(QJsonValue(true)), std::nullopt);
    EXPECT_EQ(parseAmount(QJsonValue()), std::nullopt);
}

TEST(CheckoutAnswer, QrAmountFallsBackFromTotalToSubtotalAndTaxToTheItems)
{
    struct Case {
        const char *answer;
        double voucher;
        const char *amount;
    } cases[] = {
        {R"({"total": 24})", 0, "24.00"},
        {R"({"total": "18,40"})", 5, "13.40"},
        {R"({"total": 0, "subtotal": 10.0, "tax": 2.0})", 5, "7.00"},
        {R"({"subtotal": "10,00", "tax": "2,00"})", 0, "12.00"},
        // Items: price, else unitPrice, else total; quantity 1 when absent; non-objects skipped.
        {R"({"items": [{"price": 2.5, "quantity": 2}, {"unitPrice": 3}, {"total": "1,50", "quantity": 2}, 7]})", 0,
         "11.00"},
        {R"({"total": 10})", 25, "0.00"},
        // Each factor within the bound, the line beyond it: once 24 digits.
        {R"({"items": [{"price": 1e12, "quantity": 1e12}]})", 0, "0.00"},
        {R"({"items": [{"price": 1e12}, {"price": 1e12}]})", 0, "0.00"},
        {R"({})", 0, "0.00"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(qrAmount(json(c.answer), c.voucher), QLatin1String(c.amount)) << c.answer;
}

// After a card-reader payment the booked amount holds the tip: the QR page
// shows it without the tip and the voucher; an answer without figures falls
// back to the amount due, which has the voucher off and no tip already.
TEST(CheckoutAnswer, ReaderQrAmountTakesOffTipAndVoucherOnce)
{
    struct Case {
        const char *answer;
        double tip, voucher, amountDue;
        const char *amount;
    } cases[] = {
        {R"({"total": 22})", 2, 5, 15, "15.00"},
        {R"({"total": "22,00"})", 0, 0, 22, "22.00"},
        {R"({"total": 0, "subtotal": 18.0, "tax": 4.0})", 2, 0, 20, "20.00"},
        {R"({"items": [{"price": 11, "quantity": 2}]})", 2, 5, 15, "15.00"},
        // Nothing booked to read: the amount due as it is, not less tip and voucher again.
        {R"({})", 2, 5, 15, "15.00"},
        {R"({"total": 6})", 2, 5, 15, "15.00"},
        {R"({})", 2, 5, 0, "0.00"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(readerQrAmount(json(c.answer), c.tip, c.voucher, c.amountDue), QLatin1String(c.amount)) << c.answer;
}

TEST(CheckoutAnswer, ReceiptUrlKeepsItsPartsAndNeedsAHash)
{
    EXPECT_EQ(buildReceiptUrl(QStringLiteral("http://s:3000"), QStringLiteral("2024-0001"), QStringLiteral("ab12")),
              QStringLiteral("http://s:3000/receipt/2024-0001/ab12"));
    EXPECT_EQ(buildReceiptUrl(QStringLiteral("S"), QStringLiteral("N/A"), QStringLiteral("ab12")),
              QStringLiteral("S/receipt/N/A/ab12"));
    try {
        buildReceiptUrl(QStringLiteral("S"), QStringLiteral("1"), QString());
        FAIL() << "an empty hash must be refused";
    } catch (const std::runtime_error &e) {
        EXPECT_STREQ(e.what(), "Receipt hash not available");
    }
    EXPECT_EQ(invoiceNumberOf(json(R"({"invoiceNumber": 1042})")), QStringLiteral("1042"));
    EXPECT_EQ(invoiceNumberOf(json(R"({})")), QStringLiteral("N/A"));
}

TEST(CheckoutAnswer, ChannelLinksEncodeTheMessage)
{
    const QString message = receiptMessage(QStringLiteral("1001"), QStringLiteral("http://s/receipt/1001/ab"));
    EXPECT_EQ(message, QStringLiteral("Ihre digitale Rechnung 1001 ist bereit:\nhttp://s/receipt/1001/ab"));
    const QString subject = receiptSubject(QStringLiteral("1001"));
    EXPECT_EQ(*channelLink(QStringLiteral("sms"), message, subject),
              QStringLiteral("sms:?body=Ihre%20digitale%20Rechnung%201001%20ist%20bereit%3A%0Ahttp%3A%2F%2Fs%2Freceipt%2F1001%2Fab"));
    EXPECT_TRUE(channelLink(QStringLiteral("whatsapp"), message, subject)->startsWith(u"whatsapp://send?text=Ihre%20"));
    EXPECT_TRUE(channelLink(QStringLiteral("email"), message, subject)
                    ->startsWith(u"mailto:?subject=Rechnung%201001&body=Ihre%20"));
    EXPECT_EQ(channelLink(QString(), message, subject), std::nullopt);
    EXPECT_EQ(channelLink(QStringLiteral("telegram"), message, subject), std::nullopt);
    EXPECT_EQ(encodeUriComponent(QStringLiteral("a-_.!~*'()ü &")), QStringLiteral("a-_.!~*'()%C3%BC%20%26"));
}

}  // namespace
}  // namespace velquarin
