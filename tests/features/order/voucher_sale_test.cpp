// The voucher sale on the voucher-sale seat against the in-process stand-in,
// its receipt on the branch's receipt printer (a simulator), the refusals
// and the guard against products booked on that seat.
#include "order_fixture.h"

#include "order/services/voucher_sale.h"

#include "dev_json.h"
#include "printer_simulator.h"
#include "support/kitchen_fixture.h"

#include <QJsonArray>

namespace velquarin {
namespace {

using namespace std::chrono_literals;
using test::await;
using test::waitUntil;

const QString kSeat = QStringLiteral("special-voucher-1");

class VoucherSaleTest : public test::OrderScreenTest {
protected:
    std::unique_ptr<sim::PrinterSimulator> receipt;

    void SetUp() override
    {
        OrderScreenTest::SetUp();
        await(context().authNotifier().selectBranch(BranchId::from(u"1")));
        await(context().authNotifier().selectStaff(StaffId::from(u"/staff/1")));
        context().printers().hub().settings().closePause = 10ms;
        context().printers().hub().availability().clear();
        receipt = std::make_unique<sim::PrinterSimulator>();
        ASSERT_TRUE(receipt->listen(0));
        QJsonObject branch =
            dev::jsonObject(dev::scalar(server().db(), QStringLiteral("SELECT data FROM branches WHERE id = '/branch/1'")));
        branch.insert("printer", QJsonObject{{"ipAddress", "127.0.0.1"}, {"port", receipt->port()}, {"model", "tm-m30"}});
        dev::exec(server().db(), QStringLiteral("UPDATE branches SET data = ? WHERE id = '/branch/1'"), {dev::jsonText(branch)});
        server().recordRequests();
    }

    VoucherSale &open(bool withMethods = true)
    {
        OrderScreenState &s = openSeat(kSeat);
        VoucherSale &sale = s.voucherSale();
        EXPECT_TRUE(waitUntil([&] {
            return !sale.isLoadingPaymentMethods() && (!withMethods || !sale.paymentMethods().empty());
        }));
        return sale;
    }
    bool sold(VoucherSale &sale)
    {
        sale.sell();
        return waitUntil([&] { return !sale.isSelling(); }, 20s);
    }
    QList<QJsonObject> sales() { return bodies("POST", "/api/pos/voucher/sell"); }
    bool snacked(MessageKind kind, const QString &text) const
    {
        const auto shown = toasts.pairs();
        return std::find(shown.begin(), shown.end(), std::make_pair(text, kind)) != shown.end();
    }
    int soldVouchers()
    {
        return dev::scalar(server().db(), "SELECT COUNT(*) FROM vouchers WHERE json_extract(data, '$.soldAt') IS NOT NULL")
            .toInt();
    }
    QString lastTicket()
    {
        EXPECT_TRUE(waitUntil([&] { return !receipt->jobs().isEmpty(); }));
        return receipt->jobs().isEmpty() ? QString() : receipt->jobs().last().text;
    }
};

TEST_F(VoucherSaleTest, AValueVoucherIsSoldShownAndPrinted)
{
    VoucherSale &sale = open();
    EXPECT_EQ(sale.selectedPaymentMethod()->id, "/payment/cash");  // the default method
    EXPECT_EQ(sale.paymentMethods().size(), 3u);                    // "Auf Rechnung" is disabled
    sale.setAmountText("12,5");
    sale.setCustomCode("gs-demo-1 ");
    sale.setCustomerName("   ");
    ASSERT_TRUE(sold(sale));

    ASSERT_EQ(sales().size(), 1);
    const QJsonObject body = sales()[0];
    EXPECT_EQ(body.keys(), (QStringList{"amount", "branchId", "customCode", "customerEmail", "customerName",
                                        "idempotencyKey", "paymentId", "staffId", "staffName", "type"}));
    EXPECT_EQ(body["type"].toString(), "value");
    EXPECT_DOUBLE_EQ(body["amount"].toDouble(), 12.5);
    EXPECT_EQ(body["customCode"].toString(), "GS-DEMO-1");
    EXPECT_EQ(body["customerName"].toString(), "   ");  // blanks only are sent as they are
    EXPECT_TRUE(body["customerEmail"].isNull());
    EXPECT_EQ(body["branchId"].toString(), "/branch/1");
    EXPECT_EQ(body["staffId"].toString(), "/staff/1");
    EXPECT_EQ(body["staffName"].toString(), "Anna Berger");
    EXPECT_EQ(sale.soldCode(), "GS-DEMO-1");
    EXPECT_TRUE(snacked(MessageKind::Success, "Gutschein verkauft! Code: GS-DEMO-1"));

    const QString ticket = lastTicket();
    for (const char *line : {"Gutschein GS-DEMO-1", "Gutschein-Code: GS-DEMO-1", "Gutscheinverkauf", "12,50",
                             "Zahlungsart: Bar", "Bitte Gutschein-Code auf die Karte schreiben.", "Anna Berger"})
        EXPECT_TRUE(ticket.contains(QString::fromUtf8(line))) << line << "\n" << ticket.toStdString();
    // The sold voucher pays at a checkout at once.
    EXPECT_DOUBLE_EQ(dev::scalar(server().db(), "SELECT remaining_value FROM vouchers WHERE code = 'GS-DEMO-1'").toDouble(),
                     12.5);
}

// Switching the type keeps the amount and the own code; a percentage voucher
// sends no own code and prints its percentage, not euros.
TEST_F(VoucherSaleTest, APercentageVoucherPrintsItsPercentage)
{
    VoucherSale &sale = open();
    sale.setCustomCode("MEIN-CODE");
    sale.setAmountText("10");
    sale.setType("percentage");
    ASSERT_TRUE(sold(sale));
    ASSERT_EQ(sales().size(), 1);
    EXPECT_EQ(sales()[0]["type"].toString(), "percentage");
    EXPECT_DOUBLE_EQ(sales()[0]["amount"].toDouble(), 10);
    EXPECT_FALSE(sales()[0].contains("customCode"));
    const QString code = sale.soldCode();
    ASSERT_FALSE(code.isEmpty());

    const QString ticket = lastTicket();
    EXPECT_TRUE(ticket.contains("Rabatt 10 %")) << ticket.toStdString();
    EXPECT_FALSE(ticket.contains("10,00")) << ticket.toStdString();
    EXPECT_TRUE(ticket.contains("Gutschein " + code));

    // Back to a value voucher: the own code is sent again.
    sale.setType("value");
    EXPECT_EQ(sale.customCode(), "MEIN-CODE");
    ASSERT_TRUE(sold(sale));
    ASSERT_EQ(sales().size(), 2);
    EXPECT_EQ(sales()[1]["customCode"].toString(), "MEIN-CODE");
}

TEST_F(VoucherSaleTest, RefusalsSellAndPrintNothing)
{
    struct Case {
        const char *name;
        std::function<void(VoucherSale &)> prepare;
        MessageKind kind;
        QString message;
        bool sent;
    } cases[] = {
        {"an amount that is no number", [](VoucherSale &s) { s.setAmountText("abc"); }, MessageKind::Warning,
         "Bitte einen gültigen Betrag eingeben", false},
        {"an amount of 0", [](VoucherSale &s) { s.setAmountText("0,00"); }, MessageKind::Warning,
         "Bitte einen gültigen Betrag eingeben", false},
        {"HTTP 201", [this](VoucherSale &) {
             server().injectReply("POST", "/api/pos/voucher/sell", dev::DevReply::json(QJsonObject{{"code", "X"}}, 201));
         }, MessageKind::Error, "Fehler beim Gutscheinverkauf", true},
        {"a payment method the server refuses",
         [this](VoucherSale &) {
             dev::exec(server().db(), "UPDATE payment_methods SET data = json_set(data, '$.isDisabled', json('true'))"
                                      " WHERE id = '/payment/cash'");
         },
         MessageKind::Error, "Unbekannte oder gesperrte Zahlungsart.", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        server().clearReceived();
        toasts.clear();
        VoucherSale &sale = open();
        c.prepare(sale);
        ASSERT_TRUE(sold(sale));
        EXPECT_TRUE(snacked(c.kind, c.message));
        EXPECT_EQ(sales().size(), c.sent ? 1 : 0);
        EXPECT_EQ(sale.soldCode(), "");
        EXPECT_EQ(soldVouchers(), 0);
        EXPECT_EQ(sale.amountText().isEmpty(), false);  // the form keeps its values
    }
    EXPECT_TRUE(receipt->jobs().isEmpty());

    // Every method disabled: no choice, and a sale is refused.
    dev::exec(server().db(), "UPDATE payment_methods SET data = json_set(data, '$.isDisabled', json('true'))");
    toasts.clear();
    VoucherSale &sale = open(false);
    EXPECT_TRUE(sale.paymentMethodList().isEmpty());
    ASSERT_TRUE(sold(sale));
    EXPECT_TRUE(snacked(MessageKind::Warning, "Bitte Zahlungsmethode auswählen"));
}

TEST_F(VoucherSaleTest, ASaleWhoseAnswerWasLostIsSoldOnceWhenTappedAgain)
{
    VoucherSale &sale = open();
    sale.setAmountText("20");
    server().cutAnswers("POST", "/api/pos/voucher/sell", 2);  // the network layer sends once more by itself
    ASSERT_TRUE(sold(sale));
    EXPECT_TRUE(snacked(MessageKind::Error, "Fehler beim Gutscheinverkauf"));
    EXPECT_EQ(soldVouchers(), 1);  // the server sold it; the till does not know
    ASSERT_TRUE(sold(sale));
    EXPECT_EQ(soldVouchers(), 1);
    ASSERT_FALSE(sales().empty()) << "the till sent no voucher sale";
    EXPECT_EQ(sales().first()["idempotencyKey"], sales().last()["idempotencyKey"]);
    EXPECT_FALSE(sale.soldCode().isEmpty());
    // A changed form is another sale.
    sale.setAmountText("25");
    ASSERT_TRUE(sold(sale));
    EXPECT_EQ(soldVouchers(), 2);
    ASSERT_FALSE(sales().empty()) << "the till sent no voucher sale";
    EXPECT_NE(sales().last()["idempotencyKey"], sales().first()["idempotencyKey"]);
}

// The key of a sale whose answer was lost outlives the page: the same sale
// tapped after coming back sells once, and a changed form first asks the
// server whether the lost one went through.
TEST_F(VoucherSaleTest, AfterALostAnswerNoSecondVoucherIsSoldByLeavingOrEditing)
{
    const auto fill = [](VoucherSale &sale, const QString &name) {
        sale.setAmountText("20");
        sale.setCustomerName(name);
    };
    VoucherSale *sale = &open();
    fill(*sale, "Eva");
    server().cutAnswers("POST", "/api/pos/voucher/sell", 2);  // the network layer sends once more by itself
    ASSERT_TRUE(sold(*sale));
    EXPECT_EQ(soldVouchers(), 1);  // the server sold it; the till does not know

    // The page is left and opened again: the same sale goes with the same key.
    sale = &open();
    fill(*sale, "Eva");
    ASSERT_TRUE(sold(*sale));
    EXPECT_EQ(soldVouchers(), 1);
    ASSERT_FALSE(sales().empty()) << "the till sent no voucher sale";
    EXPECT_EQ(sales().first()["idempotencyKey"], sales().last()["idempotencyKey"]);

    // Lost again, then the recipient corrected: the lost sale is found, shown
    // and printed; nothing else is sold until the cashier sells again.
    fill(*sale, "Gabi");
    server().cutAnswers("POST", "/api/pos/voucher/sell", 2);
    ASSERT_TRUE(sold(*sale));
    EXPECT_EQ(soldVouchers(), 2);
    const QString lost =
        dev::scalar(server().db(), "SELECT code FROM vouchers WHERE json_extract(data, '$.customerName') = 'Gabi'").toString();
    ASSERT_FALSE(lost.isEmpty());
    sale->setCustomerName("Gabriele");
    ASSERT_TRUE(sold(*sale));
    EXPECT_EQ(soldVouchers(), 2);
    EXPECT_EQ(sale->soldCode(), lost);
    EXPECT_TRUE(snacked(MessageKind::Warning, "Der vorige Verkauf wurde bereits gebucht (Code: " + lost +
                                                  "). Für einen weiteren Gutschein bitte erneut verkaufen."));
    EXPECT_TRUE(lastTicket().contains(lost));
    ASSERT_TRUE(sold(*sale));
    EXPECT_EQ(soldVouchers(), 3);

    // A sale the server never carried out: the changed one is sold at once.
    server().injectReply("POST", "/api/pos/voucher/sell", dev::DevReply::error(503, "Wartung"));
    fill(*sale, "Hans");
    ASSERT_TRUE(sold(*sale));
    EXPECT_EQ(soldVouchers(), 3);
    sale->setCustomerName("Hanna");
    ASSERT_TRUE(sold(*sale));
    EXPECT_EQ(soldVouchers(), 4);
    EXPECT_EQ(server().received("GET", "/api/pos/voucher/sell").size(), 2);
}

TEST_F(VoucherSaleTest, ProductsBookedOnTheVoucherSeatAreShownAndCleared)
{
    serverLinesOn(kSeat, {test::cartLine("l1", "/product/cola", "Cola", 2, 0, 20, 3.9),
                          test::cartLine("l2", "/product/bier", "Bier", 2, 0, 20, 4.9),
                          test::cartLine("l3", "/product/schnitzel", "Schnitzel", 2, 0, 10, 16.9)});
    VoucherSale &sale = open();
    EXPECT_EQ(sale.faultyCartText(),
              "3 Artikel wurden versehentlich auf den Gutscheinverkauf gebucht. Bitte zurücksetzen.");
    EXPECT_EQ(sale.clearQuestion(), "Es werden 3 Artikel auf dem Gutscheinverkauf gelöscht. Diese Aktion kann nicht "
                                    "rückgängig gemacht werden.");
    sale.clearCart();
    ASSERT_TRUE(waitUntil([&] { return sale.faultyCartText().isEmpty(); }));
    EXPECT_FALSE(serverCart(kSeat).has_value());
    EXPECT_TRUE(snacked(MessageKind::Success, "Warenkorb auf Gutscheinverkauf zurückgesetzt"));
}

TEST(VoucherSaleReceipt, FallsBackToTheFormAndTheCode)
{
    VoucherSaleReceiptInput in;
    in.answer = QJsonObject{{"code", "GS-1"}};
    in.type = "value";
    in.formAmount = 30;
    in.kioskMode = true;
    const CustomerReceipt r = voucherSaleReceipt(in);
    ASSERT_FALSE(r.items.empty()) << "the receipt has no line";
    EXPECT_EQ(r.receiptNumber, "GS-1");  // no invoice number
    EXPECT_DOUBLE_EQ(r.total, 30);       // no amount in the answer
    EXPECT_DOUBLE_EQ(r.items[0].unitPrice, 30);
    EXPECT_EQ(r.paymentMethod, "Unbekannt");
    EXPECT_FALSE(r.showTableName);
    EXPECT_FALSE(r.companyName.has_value());  // no branch details: the layout's own title
    // An amount beyond the amounts' bound is none: the form's amount prints.
    for (const double answered : {1e300, -1e13}) {
        in.answer = QJsonObject{{"code", "GS-1"}, {"amount", answered}};
        EXPECT_DOUBLE_EQ(voucherSaleReceipt(in).total, 30) << answered;
    }

    in.answer = QJsonObject{};
    in.branch = QJsonObject{{"name", "Filiale"}, {"zip", " 1010 "}, {"city", "Wien"}, {"vatNo", "ATU1"}};
    const CustomerReceipt bare = voucherSaleReceipt(in);
    EXPECT_EQ(bare.receiptNumber, "N/A");
    ASSERT_FALSE(bare.items.empty()) << "the receipt has no line";
    EXPECT_EQ(bare.items[0].productName, "Gutschein");
    EXPECT_EQ(bare.items[0].notes, QStringLiteral("Gutschein-Code: -"));
    EXPECT_EQ(bare.cityLine, "1010 Wien");
    EXPECT_EQ(bare.vatNumber, QStringLiteral("ATU1"));
}

}  // namespace
}  // namespace velquarin
