// The stand-in's vouchers and customer cards: validation against a bill,
// card lookup and top-up (bonus, exactly once per key), sale and the
// redemption after a booking, all on the same balances.
#include "dev_json.h"
#include "features/closing/closing_fixture.h"
#include "models/order.h"
#include "network/http_client.h"
#include "services/cart/cart_service.h"
#include "voucher_store.h"
#include "support/dev_server_fixture.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace velquarin;
using velquarin::test::await;

namespace {

// Three layers share one path: validate and lookup go through ok, and ok goes through send.
// balanceOf leaves HTTP out and reads the vouchers table, so a test can compare what the server
// answered with what it stored. The tests count on the server's starting balances, such as 50 on
// GUTSCHEIN50, 25 on card 77740828 and 40 on card 900100200.
class StandInVouchers : public test::DevServerTest {
protected:
    // Returns the answer whatever its status, so that refusals with 400 or 409 can be checked. If
    // no answer arrives, it throws instead, which the test of the lost top-up relies on.
    HttpResponse send(const QString &path, const QJsonObject &body)
    {
        HttpClient http(context().network());
        return await(http.send(serverRequest("POST", path, {}, QJsonDocument(body).toJson(QJsonDocument::Compact))));
    }
    // For requests that must succeed. The check is an EXPECT because a fatal gtest assertion
    // cannot stand in a function that returns a value. After a failure the test therefore goes on
    // with the error body, and later failures may only follow from this one.
    QJsonObject ok(const QString &path, const QJsonObject &body)
    {
        const HttpResponse r = send(path, body);
        EXPECT_EQ(r.status, 200) << path.toStdString() << " " << r.body.toStdString();
        return r.object();
    }
    QJsonObject validate(const QJsonObject &body) { return ok("/api/pos/voucher/validate", body); }
    QJsonObject lookup(const QString &number) { return ok("/api/pos/voucher/card/lookup", {{"cardNumber", number}}); }
    // A complete, valid request. Tests for bad input replace one field with insert, which
    // overwrites an existing key. Each new credit needs a key of its own: a used key with the same
    // data is taken as a repeat, and with another amount it is refused.
    static QJsonObject topUpBody(const QString &number, double paid, const QString &guestType, const QString &key)
    {
        return {{"cardNumber", number},   {"paidAmount", paid},     {"guestType", guestType},
                {"paymentId", "/payment/cash"}, {"branchId", "/branch/1"}, {"staffId", "1"},
                {"staffName", "Anna Berger"},   {"idempotencyKey", key}};
    }
    // Finds the row by voucher code, so a card is asked for as KK-77740828 and not by its bare
    // number.
    double balanceOf(const QString &code)
    {
        return dev::scalar(server().db(), "SELECT remaining_value FROM vouchers WHERE code = ?", {code}).toDouble();
    }
};

TEST_F(StandInVouchers, ValidationAnswersWhatMayBeRedeemedOrWhyNot)
{
    // The fields redeemable, code and remaining are compared only in valid cases, and error only
    // in refused ones, where it may be just a part of the message.
    struct Case {
        const char *name;
        QJsonObject body;
        bool valid;
        double redeemable;
        const char *code;
        // Empty means that the answer must not contain remainingValue at all, as for a percentage
        // voucher, which has no balance to report. A 0 here would demand the key.
        std::optional<double> remaining;
        const char *error;
    };
    // The redeemable amount is the smaller of bill and balance: 50 against a bill of 30 gives 30,
    // and 10 against 30 gives 10. A percentage is rounded to the cent: 10 % of 37.55 is 3.755, so
    // 3.76. The expected code is the stored spelling, even where the request had blanks and small
    // letters.
    const Case cases[] = {
        {"value voucher above the bill", {{"code", "GUTSCHEIN50"}, {"orderTotal", 30}}, true, 30, "GUTSCHEIN50", 50, ""},
        {"value voucher below the bill", {{"code", "GUTSCHEIN10"}, {"orderTotal", 30}}, true, 10, "GUTSCHEIN10", 10, ""},
        {"typed in small letters", {{"code", " gutschein10 "}, {"orderTotal", 30}}, true, 10, "GUTSCHEIN10", 10, ""},
        {"percentage of the bill", {{"code", "RABATT10"}, {"orderTotal", 37.55}}, true, 3.76, "RABATT10", {}, ""},
        {"card by number", {{"cardNumber", "77740828"}, {"orderTotal", 12.4}}, true, 12.4, "KK-77740828", 25, ""},
        {"card number wins over a code", {{"cardNumber", "900100200"}, {"code", "GUTSCHEIN50"}, {"orderTotal", 100}},
         true, 40, "KK-900100200", 40, ""},
        {"unknown code", {{"code", "UNBEKANNT"}, {"orderTotal", 30}}, false, 0, "", {}, "Gutschein nicht gefunden."},
        {"unknown card", {{"cardNumber", "123"}, {"orderTotal", 30}}, false, 0, "", {}, "Karte nicht gefunden."},
        {"expired", {{"code", "ABGELAUFEN"}, {"orderTotal", 30}}, false, 0, "", {}, "abgelaufen"},
        {"used up", {{"code", "AUFGEBRAUCHT"}, {"orderTotal", 30}}, false, 0, "", {}, "aufgebraucht"},
        {"nothing to pay", {{"code", "GUTSCHEIN10"}, {"orderTotal", 0}}, false, 0, "", {}, "Kein Betrag"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A voucher that cannot be used is still a proper answer with status 200 and valid set to
        // false. Error statuses are kept for malformed requests, as checked at the end of this
        // test.
        const QJsonObject a = validate(c.body);
        EXPECT_EQ(a.value("valid").toBool(), c.valid);
        if (c.valid) {
            EXPECT_DOUBLE_EQ(a.value("redeemableAmount").toDouble(), c.redeemable);
            EXPECT_EQ(a.value("code").toString(), c.code);
            EXPECT_EQ(a.contains("remainingValue"), c.remaining.has_value());
            if (c.remaining)
                EXPECT_DOUBLE_EQ(a.value("remainingValue").toDouble(), *c.remaining);
        } else {
            // The key must be missing and not merely 0, so a refusal offers no amount to take
            // over.
            EXPECT_FALSE(a.contains("redeemableAmount"));
            EXPECT_TRUE(a.value("error").toString().contains(QString::fromUtf8(c.error))) << a.value("error").toString().toStdString();
        }
    }
    // A blocked card is refused by its number and by its code.
    dev::exec(server().db(), "UPDATE customer_cards SET is_voided = 1 WHERE card_number = '77740828'");
    // The block is a flag in customer_cards. The second request names just the voucher code, so
    // the server has to find the card behind it to refuse.
    EXPECT_EQ(validate({{"cardNumber", "77740828"}, {"orderTotal", 5}}).value("error").toString(), "Karte gesperrt.");
    EXPECT_EQ(validate({{"code", "KK-77740828"}, {"orderTotal", 5}}).value("error").toString(), "Karte gesperrt.");
    // Malformed requests are refused outright.
    EXPECT_EQ(send("/api/pos/voucher/validate", {{"code", "GUTSCHEIN10"}}).status, 400);
    // A code made of blanks counts as no code, since codes are trimmed before use.
    EXPECT_EQ(send("/api/pos/voucher/validate", {{"code", "  "}, {"orderTotal", 5}}).status, 400);
    // The total must be a JSON number; the text "5" is not converted.
    EXPECT_EQ(send("/api/pos/voucher/validate", {{"orderTotal", "5"}, {"code", "GUTSCHEIN10"}}).status, 400);
}

TEST_F(StandInVouchers, CardLookupAnswersKnownBlockedAndNewCards)
{
    // This card has the guest type that earns a bonus on top-ups, so the lookup must report the
    // type along with the balance.
    const QJsonObject internal = lookup("900100200");
    EXPECT_TRUE(internal.value("found").toBool());
    EXPECT_EQ(internal.value("code").toString(), "KK-900100200");
    EXPECT_EQ(internal.value("guestType").toString(), "internal");
    EXPECT_EQ(internal.value("customerName").toString(), QString::fromUtf8("Max Müller"));
    EXPECT_DOUBLE_EQ(internal.value("remainingValue").toDouble(), 40);
    EXPECT_FALSE(internal.value("isVoided").toBool());
    EXPECT_TRUE(internal.value("voucherId").toString().startsWith("/voucher/"));

    // An unknown number is a normal answer with found set to false, because lookup expects status
    // 200. An empty number is a malformed request and gets 400.
    EXPECT_FALSE(lookup("4242").value("found").toBool());
    dev::exec(server().db(), "UPDATE customer_cards SET is_voided = 1 WHERE card_number = '77740828'");
    // Unlike validation, the lookup does not refuse a blocked card but reports the block as a
    // flag.
    EXPECT_TRUE(lookup("77740828").value("isVoided").toBool());
    EXPECT_EQ(send("/api/pos/voucher/card/lookup", {{"cardNumber", ""}}).status, 400);
}

// The steps build on each other's balances, so their order matters. Card 77740828 goes from 25 to
// 35 and then to 55, and card 900100200 goes from 40 to 55.
TEST_F(StandInVouchers, TopUpCreditsOnceWithTheBonusOfInternalGuests)
{
    // A standard guest: what was paid.
    const QJsonObject standard = ok("/api/pos/voucher/card/topup", topUpBody("77740828", 10, "standard", "k1"));
    EXPECT_DOUBLE_EQ(standard.value("creditedAmount").toDouble(), 10);
    EXPECT_DOUBLE_EQ(standard.value("newRemainingValue").toDouble(), 35);
    // An internal guest: the company's 20 % on top.
    const QJsonObject internal = ok("/api/pos/voucher/card/topup", topUpBody("900100200", 12.5, "internal", "k2"));
    // 12.50 paid plus 20 % is 15.00 credited, and 40 plus 15 gives the new balance of 55.
    EXPECT_DOUBLE_EQ(internal.value("creditedAmount").toDouble(), 15);
    EXPECT_DOUBLE_EQ(internal.value("newRemainingValue").toDouble(), 55);

    // The answer of a top-up is lost; the till sends it again with its key: credited once.
    server().cutAnswers("POST", "/api/pos/voucher/card/topup", 2);  // the network layer sends once more by itself
    // Both attempts lose their answer, so the caller sees a failure although the server has
    // credited the 20. If just one answer were cut, the automatic second attempt would succeed and
    // nothing would be thrown.
    EXPECT_ANY_THROW(send("/api/pos/voucher/card/topup", topUpBody("77740828", 20, "standard", "k3")));
    const QJsonObject again = ok("/api/pos/voucher/card/topup", topUpBody("77740828", 20, "standard", "k3"));
    // 35 plus one credit of 20 is 55. Crediting this repeat as well would give at least 75.
    EXPECT_DOUBLE_EQ(again.value("newRemainingValue").toDouble(), 55);
    EXPECT_DOUBLE_EQ(balanceOf("KK-77740828"), 55);
    // The same key with another amount is refused and changes nothing.
    EXPECT_EQ(send("/api/pos/voucher/card/topup", topUpBody("77740828", 30, "standard", "k3")).status, 409);
    EXPECT_DOUBLE_EQ(balanceOf("KK-77740828"), 55);
    // One row for k1 and one for k3. Neither the repeats of k3 nor the refused amount of 30 may
    // add a row.
    EXPECT_EQ(dev::scalar(server().db(), "SELECT COUNT(*) FROM card_topups WHERE card_number = '77740828'").toInt(), 2);

    // A number new to the server becomes a card on its first top-up.
    QJsonObject first = topUpBody("5550001", 20, "standard", "k4");
    // topUpBody has no customer name, so it is added here to show that the new card keeps it.
    first.insert("customerName", "Neue Kundin");
    const QJsonObject created = ok("/api/pos/voucher/card/topup", first);
    // The request does not set the code, so only its prefix is known beforehand. The lookup below
    // must then give the same code.
    EXPECT_TRUE(created.value("code").toString().startsWith("KK-"));
    EXPECT_TRUE(created.value("voucherId").isString());
    const QJsonObject known = lookup("5550001");
    EXPECT_TRUE(known.value("found").toBool());
    EXPECT_EQ(known.value("code"), created.value("code"));
    EXPECT_EQ(known.value("customerName").toString(), "Neue Kundin");
    EXPECT_DOUBLE_EQ(known.value("remainingValue").toDouble(), 20);

    // Refused: a blocked card, an amount of 0, an unknown guest type, a disabled method.
    dev::exec(server().db(), "UPDATE customer_cards SET is_voided = 1 WHERE card_number = '900100200'");
    // A blocked card is a conflict with stored state and gets 409, while the bad fields below get
    // 400. Each refused request has a fresh key, so none of them can be refused for reusing one.
    EXPECT_EQ(send("/api/pos/voucher/card/topup", topUpBody("900100200", 5, "internal", "k5")).status, 409);
    EXPECT_DOUBLE_EQ(balanceOf("KK-900100200"), 55);
    EXPECT_EQ(send("/api/pos/voucher/card/topup", topUpBody("77740828", 0, "standard", "k6")).status, 400);
    EXPECT_EQ(send("/api/pos/voucher/card/topup", topUpBody("77740828", 5, "vip", "k7")).status, 400);
    QJsonObject disabled = topUpBody("77740828", 5, "standard", "k8");
    disabled.insert("paymentId", "/payment/invoice");
    EXPECT_EQ(send("/api/pos/voucher/card/topup", disabled).status, 400);
    // Three refused requests went to this card, and its balance is still the 55 from the repeated
    // top-up.
    EXPECT_DOUBLE_EQ(balanceOf("KK-77740828"), 55);
}

TEST_F(StandInVouchers, SaleTopUpValidationAndRedemptionShareOneBalance)
{
    // A value voucher sold at the till validates at once with its full value.
    const QJsonObject sold = ok("/api/pos/voucher/sell", {{"type", "value"},
                                                          {"amount", 25},
                                                          {"paymentId", "/payment/cash"},
                                                          {"branchId", "/branch/1"},
                                                          {"staffId", "/staff/1"},
                                                          {"staffName", "Anna Berger"},
                                                          {"customerName", QJsonValue::Null},
                                                          {"customerEmail", QJsonValue::Null},
                                                          {"customCode", "gs-test-1"}});
    // The code was sent in small letters and is stored in capitals, the form in which validation
    // answers it.
    EXPECT_EQ(sold.value("code").toString(), "GS-TEST-1");
    EXPECT_DOUBLE_EQ(sold.value("amount").toDouble(), 25);
    EXPECT_TRUE(sold.value("invoiceNumber").toString().startsWith("G-"));
    // The bill of 100 is above the value, so the whole 25 is offered.
    EXPECT_DOUBLE_EQ(validate({{"code", "GS-TEST-1"}, {"orderTotal", 100}}).value("redeemableAmount").toDouble(), 25);

    // A card topped up, then used on a booked invoice: the card's balance goes down by what was redeemed.
    ok("/api/pos/voucher/card/topup", topUpBody("77740828", 5, "standard", "t1"));
    // 25 plus the top-up of 5 makes 30, and two beers at 4.90 make a bill of 9.80, so 9.80 may be
    // redeemed.
    const QJsonObject check = validate({{"cardNumber", "77740828"}, {"orderTotal", 2 * 4.9}});
    // Fatal, because the code and the amount of this answer go into the redemption below.
    ASSERT_TRUE(check.value("valid").toBool());
    EXPECT_DOUBLE_EQ(check.value("remainingValue").toDouble(), 30);
    const QJsonObject invoice =
        test::book(context(), "103", {test::line("/product/bier", "Bier 0,5 l", 2, 4.9, 20)});
    // A redemption needs the id of a booked invoice, so the booking comes first. Code and amount
    // are taken from the validation answer, just as it gave them.
    const QJsonObject redeem{{"code", check.value("code")},
                             {"orderId", invoice.value("id")},
                             {"amountUsed", check.value("redeemableAmount")}};
    // 30.00 less 9.80 leaves 20.20.
    EXPECT_DOUBLE_EQ(ok("/api/pos/voucher/redeem", redeem).value("remainingValue").toDouble(), 20.2);
    // The body has no key of its own, so code, order and amount are all the server has to
    // recognise the repeat by. Taking it again would leave 10.40.
    ok("/api/pos/voucher/redeem", redeem);  // a repeat takes nothing more
    EXPECT_DOUBLE_EQ(lookup("77740828").value("remainingValue").toDouble(), 20.2);
    EXPECT_DOUBLE_EQ(validate({{"cardNumber", "77740828"}, {"orderTotal", 100}}).value("redeemableAmount").toDouble(), 20.2);
}

// A voucher pays at most what is left of its invoice: more is refused and
// the balance stays; what it paid is written onto the invoice, so the
// history shows its row, and a percentage voucher is named as such. A
// cancellation gives the vouchers back what they paid.
TEST_F(StandInVouchers, ARedemptionNeverExceedsWhatTheInvoiceLeftAndTheHistoryShowsIt)
{
    // Two at 20.00 make 40.00, and the discount of 50 % brings the invoice to 20.00. The limit is
    // thus shown to follow the discounted total and not the sum of the lines.
    CheckoutRequest halfOff = test::paidWith("/payment/cash");
    halfOff.manualDiscount = ManualDiscount{"percent", 50};
    const QJsonObject invoice =
        test::book(context(), "103", {test::line("/product/schnitzel", "Wiener Schnitzel", 2, 20, 10)}, halfOff);
    ASSERT_DOUBLE_EQ(invoice.value("total").toDouble(), 20);
    const auto redeem = [&](const char *code, double amount) {
        return send("/api/pos/voucher/redeem", {{"code", code}, {"orderId", invoice.value("id")}, {"amountUsed", amount}});
    };
    // 30 is within the voucher's balance of 50, so the refusal can come only from the 20.00 of the
    // invoice, which the message has to name.
    const HttpResponse above = redeem("GUTSCHEIN50", 30);
    EXPECT_EQ(above.status, 409);
    EXPECT_TRUE(above.object().value("error").toString().contains("20,00")) << above.body.toStdString();
    EXPECT_DOUBLE_EQ(balanceOf("GUTSCHEIN50"), 50);
    EXPECT_EQ(redeem("GUTSCHEIN50", 15).status, 200);
    // After 15.00 there are 5.00 left on the invoice. 5.01 is one cent too much, although the
    // voucher itself holds 10.
    EXPECT_EQ(redeem("GUTSCHEIN10", 5.01).status, 409);  // two vouchers together: no more than the invoice
    EXPECT_EQ(redeem("GUTSCHEIN10", 5).status, 200);
    EXPECT_DOUBLE_EQ(balanceOf("GUTSCHEIN50"), 35);
    EXPECT_DOUBLE_EQ(balanceOf("GUTSCHEIN10"), 5);

    CheckoutRequest percent = test::paidWith("/payment/cash");
    // A percentage voucher goes into the checkout and lowers the total at booking, while the value
    // vouchers above are redeemed against an invoice that already exists.
    percent.voucherCode = "ZEHN";
    const QJsonObject withPercent =
        test::book(context(), "104", {test::line("/product/apfelstrudel", "Apfelstrudel", 3, 5.5, 10)}, percent);
    EXPECT_EQ(withPercent.value("voucherKind").toString(), "percentage");
    EXPECT_EQ(send("/api/pos/voucher/redeem", {{"code", "GUTSCHEIN10"}, {"orderId", withPercent.value("id")},
                                               {"amountUsed", 14.86}}).status,
              409);  // 16,50 less the 10 %: 14,85 are left

    // Keyed by id, so the checks do not depend on the order in which the server lists the orders.
    std::map<QString, QJsonObject> history;
    for (const auto &o : await(context().apiClient().get("/api/pos/orders/1")).object().value("orders").toArray())
        history[o.toObject().value("id").toString()] = o.toObject();
    const QJsonObject valueRow = history[invoice.value("id").toString()];
    EXPECT_EQ(valueRow.value("voucherKind").toString(), "value");
    // Both codes stand in one field, in the order of their redemption, and the discount is their
    // sum: 15 plus 5 is 20.
    EXPECT_EQ(valueRow.value("voucherCode").toString(), "GUTSCHEIN50, GUTSCHEIN10");
    EXPECT_DOUBLE_EQ(valueRow.value("voucherDiscount").toDouble(), 20);
    EXPECT_DOUBLE_EQ(Order::fromJson(valueRow).payableTotal(), 0);
    const QJsonObject percentRow = history[withPercent.value("id").toString()];
    EXPECT_EQ(percentRow.value("voucherKind").toString(), "percentage");
    EXPECT_EQ(percentRow.value("voucherCode").toString(), "ZEHN");
    // Three at 5.50 make 16.50; 10 % of that is 1.65, which leaves 14.85 to pay.
    EXPECT_DOUBLE_EQ(percentRow.value("voucherDiscount").toDouble(), 1.65);
    EXPECT_DOUBLE_EQ(Order::fromJson(percentRow).payableTotal(), 14.85);

    // Cancelled, the invoice gives the vouchers back what they paid, once.
    for (int i = 0; i < 2; ++i)
        ok("/api/pos/orders/cancel", {{"orderId", invoice.value("id")}, {"reason", "Falsch boniert"}});
    // 35 plus 15 is 50, and 5 plus 5 is 10. If the second cancellation paid back again, the
    // balances would be 65 and 15.
    EXPECT_DOUBLE_EQ(balanceOf("GUTSCHEIN50"), 50);
    EXPECT_DOUBLE_EQ(balanceOf("GUTSCHEIN10"), 10);
}

// Money on the voucher method stands for a voucher. What is left beside a
// percentage voucher, and a split part, no voucher covers: refused, nothing
// booked. A whole bill paid by a value voucher (redeemed after the booking,
// its code not in the checkout) and one a percentage voucher takes whole
// are booked.
TEST_F(StandInVouchers, TheVoucherMethodPaysOnlyWhatAVoucherCovers)
{
    // For the type percentage, originalValue is the percentage itself, so this voucher takes 100 %
    // of a bill.
    dev::StoredVoucher whole;
    whole.code = "GANZ";
    whole.branchId = "/branch/1";
    whole.type = "percentage";
    whole.originalValue = 100;
    dev::insertVoucher(server().db(), whole, false);
    const std::vector<CartItem> beers{test::line("/product/bier", "Bier 0,5 l", 2, 4.9, 20)};
    // One cart on seat 103 serves every refused case and then the successful checkout. That works
    // only because a refusal leaves the cart as it was.
    const QString cart = await(context().cartService().createCart(BranchId::from(u"/branch/1"), SeatId::from(u"/seat/103"),
                                                                  QString("/staff/1"), QString("Anna Berger")));
    await(context().cartService().updateCart(cart, beers));
    // The parts add up to what is due: 4.80 plus 5.00 is 9.80, and 3.82 plus 5.00 is the 8.82 left
    // after 10 %. A wrong sum therefore cannot be the reason for the refusal.
    const auto splits = [](double cash, double voucher) {
        return QJsonArray{QJsonObject{{"paymentId", "/payment/cash"}, {"amount", cash}},
                          QJsonObject{{"paymentId", "/payment/voucher"}, {"amount", voucher}}};
    };
    const struct {
        const char *name;
        QJsonObject body;
        // The amount as the message writes it, with a decimal comma. In the first case it is 9.80
        // less 0.98, so 8,82.
        const char *uncovered;
    } refused[] = {
        {"the rest beside a percentage voucher", {{"payment", "/payment/voucher"}, {"voucherCode", "ZEHN"}}, "8,82"},
        {"a split part", {{"payment", "/payment/cash"}, {"paymentSplits", splits(4.8, 5)}}, "5,00"},
        {"a split part beside a percentage voucher",
         {{"payment", "/payment/voucher"}, {"voucherCode", "ZEHN"}, {"paymentSplits", splits(3.82, 5)}}, "5,00"},
    };
    for (const auto &c : refused) {
        SCOPED_TRACE(c.name);
        QJsonObject body = c.body;
        body.insert("seat", "103");
        body.insert("cartId", cart);
        const HttpResponse r = send("/api/cart/checkout", body);
        EXPECT_EQ(r.status, 400);
        EXPECT_EQ(r.object().value("error").toString(),
                  QString("Mit Gutschein kann nur bezahlt werden, was ein Gutschein deckt: %1 € deckt keiner.").arg(c.uncovered));
        // Holds for every case because no invoice has been booked yet in this test; the successful
        // checkouts must stay below the loop.
        EXPECT_EQ(dev::scalar(server().db(), "SELECT COUNT(*) FROM invoices").toInt(), 0);
        const auto left = await(context().cartService().getCart(SeatId::from(u"/seat/103")));
        // Fatal, because the next line reads through the pointer-like result.
        ASSERT_TRUE(left);
        EXPECT_EQ(left->items.size(), 1u);
    }

    // The cart that was refused three times can still be booked. No voucher is named here; the
    // redemption below supplies it with the full 9.80.
    const QJsonObject byValueVoucher =
        ok("/api/cart/checkout", {{"seat", "103"}, {"cartId", cart}, {"payment", "/payment/voucher"}});
    ok("/api/pos/voucher/redeem", {{"code", "GUTSCHEIN20"}, {"orderId", byValueVoucher.value("id")}, {"amountUsed", 9.8}});
    CheckoutRequest wholeBill = test::paidWith("/payment/voucher");
    wholeBill.voucherCode = "GANZ";
    // 100 % of 9.80 is 9.80, so nothing is left that the voucher method would have to cover.
    EXPECT_DOUBLE_EQ(test::book(context(), "104", beers, wholeBill).value("voucherDiscount").toDouble(), 9.8);
}

}  // namespace

namespace {

// Requests that once passed as something else: a fraction of a cent as a
// redemption that then stood for the invoice, an expired voucher debited,
// totals no bill can reach, a guest type that is none, a voucher worth 0.
TEST_F(StandInVouchers, AmountsAndKindsNoSaleCanHaveAreRefused)
{
    const QJsonObject invoice =
        test::book(context(), "103", {test::line("/product/bier", "Bier 0,5 l", 2, 4.9, 20)});
    const auto redeem = [&](const char *code, double amount) {
        return send("/api/pos/voucher/redeem", {{"code", code}, {"orderId", invoice.value("id")}, {"amountUsed", amount}});
    };
    // 0,005 would be recorded as a cent the voucher never loses.
    for (const double tiny : {0.004, 1e-300, 0.005, 1.005}) {
        SCOPED_TRACE(tiny);
        // 1.005 is refused too: it is not enough for an amount to exceed one cent, it must also
        // have no fraction of a cent.
        EXPECT_EQ(redeem("GUTSCHEIN50", tiny).status, 400);
    }
    EXPECT_DOUBLE_EQ(balanceOf("GUTSCHEIN50"), 50);
    // The whole 9.80 is still accepted, so the refused amounts have used up nothing of the
    // invoice. The voucher goes from 50 to 40.20.
    const HttpResponse real = redeem("GUTSCHEIN50", 9.8);
    ASSERT_EQ(real.status, 200);
    EXPECT_DOUBLE_EQ(real.object().value("amountUsed").toDouble(), 9.8);
    EXPECT_DOUBLE_EQ(balanceOf("GUTSCHEIN50"), 40.2);

    // What validate refuses, redeem does not debit.
    const HttpResponse expired = redeem("ABGELAUFEN", 5);
    EXPECT_EQ(expired.status, 409);
    // The invoice is already fully paid here, which could also be a reason for 409. The text ties
    // the refusal to the expiry.
    EXPECT_TRUE(expired.object().value("error").toString().contains("abgelaufen"));
    EXPECT_DOUBLE_EQ(balanceOf("ABGELAUFEN"), 30);

    // The largest finite double, another huge total and a huge negative one: each is a valid JSON
    // number, so the server has to check the range itself.
    for (const double total : {1.7976931348623157e308, 1e300, -1e300}) {
        SCOPED_TRACE(total);
        EXPECT_EQ(send("/api/pos/voucher/validate", {{"code", "GUTSCHEIN10"}, {"orderTotal", total}}).status, 400);
    }

    // Counts top-ups, not cards. Comparing with a count taken beforehand keeps the check free of
    // the rows the server starts with.
    const qint64 cards = dev::scalar(server().db(), "SELECT COUNT(*) FROM card_topups").toLongLong();
    for (const QJsonValue guestType : {QJsonValue(5), QJsonValue(QJsonValue::Null)}) {
        QJsonObject body = topUpBody("77740828", 5, "standard", "g1");
        // Overwrites the valid type, so the guest type is the only thing wrong with the request.
        body.insert("guestType", guestType);
        EXPECT_EQ(send("/api/pos/voucher/card/topup", body).status, 400);
    }
    EXPECT_EQ(dev::scalar(server().db(), "SELECT COUNT(*) FROM card_topups").toLongLong(), cards);
    EXPECT_DOUBLE_EQ(balanceOf("KK-77740828"), 25);

    const qint64 vouchers = dev::scalar(server().db(), "SELECT COUNT(*) FROM vouchers").toLongLong();
    const HttpResponse worthless = send("/api/pos/voucher/sell", {{"type", "value"}, {"amount", 0.004},
                                                                  {"paymentId", "/payment/cash"}, {"branchId", "/branch/1"}});
    // 0.004 is 0.00 when rounded to cents, so the voucher would have no value. The count below
    // shows that no row was left behind.
    EXPECT_EQ(worthless.status, 400);
    EXPECT_EQ(dev::scalar(server().db(), "SELECT COUNT(*) FROM vouchers").toLongLong(), vouchers);
}

}  // namespace
