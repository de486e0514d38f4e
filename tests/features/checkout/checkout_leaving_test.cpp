// Leaving the checkout without paying: the cart goes back to "active" (only
// from "checkout"), then back to the screen beneath or a fresh order screen;
// after a payment to the table map; never while a payment runs.
#include "checkout_fixture.h"

#include "order/models/split_cart_record.h"

#include <gtest/gtest.h>

namespace velquarin::test {
namespace {

struct LeaveCase {
    const char *name;
    QString seat;
    bool pushed;          // the checkout lies over the seat's order screen
    QString cartStatus;   // empty: no cart
    bool split;
    std::function<void(CheckoutScreenState &)> before;
    QString location;     // where the app stands afterwards ("…?refresh=" checks the prefix)
    int resets;           // PATCH /api/pos/cart/status sent
    QString resetCartId;  // "server": the server cart's id
    QString statusAfter;  // the server cart's status afterwards
};

class LeaveCheckoutTest : public CheckoutScreenTest, public ::testing::WithParamInterface<LeaveCase> {};

TEST_P(LeaveCheckoutTest, PutsTheCartBackAndReturns)
{
    const LeaveCase &c = GetParam();
    QString serverId;
    if (!c.cartStatus.isEmpty())
        serverId = putCart("112", {checkoutLine("/product/cola", "Cola", 2, 3.9, 20)}, c.cartStatus).id;
    if (c.split)
        prefs().setString(splitCartKey(BranchId::from(u"1"), SeatId::from(c.seat)),
                          R"({"cartId":"x","items":[{"productId":"/product/cola","name":"Cola","quantity":1,"price":3.9}]})");
    if (c.pushed) {
        router().go("/order/1/112");
        router().push("/checkout/1/42/7/112");
    } else {
        router().go("/checkout/1/42/7/112");
    }
    ASSERT_EQ(router().location(), "/checkout/1/42/7/112");
    Open o;
    o.seat = c.seat;
    o.split = c.split;
    auto &s = openCheckout(o);
    ASSERT_TRUE(settled(s));
    if (c.before)
        c.before(s);
    server().clearReceived();

    await(s.handleBackFromCheckout());

    if (c.location.endsWith("?refresh="))
        EXPECT_TRUE(router().location().startsWith(c.location)) << router().location().toStdString();
    else
        EXPECT_EQ(router().location(), c.location);
    const auto resets = server().received("PATCH", "/api/pos/cart/status");
    ASSERT_EQ(resets.size(), c.resets);
    if (c.resets) {
        EXPECT_EQ(resets[0].json().value("cartId").toString(), c.resetCartId == u"server" ? serverId : c.resetCartId);
        EXPECT_EQ(resets[0].json().value("status").toString(), "active");
    }
    if (!c.statusAfter.isEmpty())
        EXPECT_EQ(test::supplied(await(context().cartService().getCart(SeatId::from(u"/seat/112")))).status, c.statusAfter);
}

void processing(CheckoutScreenState &s) { s.progressView().beginProcessing("Karte wird belastet"); }
void paid(CheckoutScreenState &s) { s.progressView().complete(QJsonObject{{"invoiceNumber", 17}, {"total", 7.8}}); }

INSTANTIATE_TEST_SUITE_P(
    Checkout, LeaveCheckoutTest,
    ::testing::Values(
        LeaveCase{"PushedReturnsToTheScreenBeneath", "112", true, "checkout", false, {}, "/order/1/112", 1, "server", "active"},
        LeaveCase{"ReachedByGoOpensAFreshOrderScreen", "112", false, "checkout", false, {}, "/order/1/112?refresh=", 1,
                  "server", "active"},
        LeaveCase{"SeatPathGivesTheBareSeatInTheRoute", "/seat/112", false, "checkout", false, {},
                  "/order/1/112?refresh=", 1, "server", "active"},
        LeaveCase{"ActiveCartIsNotReset", "112", true, "active", false, {}, "/order/1/112", 0, "", "active"},
        LeaveCase{"NoCartOnlyNavigates", "112", false, "", false, {}, "/order/1/112?refresh=", 0, "", ""},
        // The stand-in knows no cart "split_112": the refusal is only logged.
        LeaveCase{"SplitPartResetCarriesItsOwnIdAndARefusalStillReturns", "112", true, "checkout", true, {},
                  "/order/1/112", 1, "split_112", "checkout"},
        LeaveCase{"AfterThePaymentToTheMap", "112", true, "checkout", false, paid, "/map/1", 0, "", "checkout"},
        LeaveCase{"IgnoredWhileAPaymentRuns", "112", true, "checkout", false, processing, "/checkout/1/42/7/112", 0, "",
                  "checkout"}),
    [](const auto &info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velquarin::test
