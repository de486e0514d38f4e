/*
 * Checks that the location builders and the route table agree. A builder's text is compared with a
 * literal, then fed to matchLocation, whose route name must be the expected one. The QR test goes
 * further and reads the values back out of the match, which works only if the builder encodes them
 * so that the query parser restores them.
 */
#include "models/routes.h"
#include "routing/route_table.h"
#include "support/qt_printers.h"

#include <gtest/gtest.h>

namespace velquarin {
namespace {

// Every location the app navigates to, as written today, and the route of the
// table that takes it: a builder that drifts from its route fails here.
TEST(Routes, EveryBuilderWritesItsRoute)
{
    // Builders write just the last segment of a path-like id, so these two appear as 7 and 12 in
    // the expected locations.
    const BranchId b = BranchId::from(u"/branch/7");
    const SeatId seat = SeatId::from(u"/seat/12");
    struct Case {
        QString location, expected, route;
    };
    // Options left at their default add no query: split appears when true and expectedUpdatedAt
    // when given. In w 9&x the space becomes %20 and the ampersand %26, so the text after it stays
    // part of warehouseId. The refresh value 1700000000123 does not fit in 32 bits and must come
    // out with no digit lost.
    const std::vector<Case> cases{
        {routes::serverSetup(), "/server-setup", "server-setup"},
        {routes::login(), "/login", "login"},
        {routes::selectBranch(), "/select-branch", "select-branch"},
        {routes::selectStaff(), "/select-staff", "select-staff"},
        {routes::adminWebView(), "/admin-webview", "admin-webview"},
        {routes::settings(), "/settings", "settings"},
        {routes::zvtTerminalFunctions("zvt-1"), "/settings/zvt/zvt-1", "zvt-terminal-functions"},
        {routes::map(b), "/map/7", "map"},
        {routes::directSale(b), "/direct-sale/7", "direct-sale"},
        {routes::order(b, seat), "/order/7/12", "order"},
        {routes::order(b, SeatId::special(u"bruch", b)), "/order/7/special-bruch-7", "order"},
        {routes::orderRefreshed(b, seat, 1700000000123), "/order/7/12?refresh=1700000000123", "order"},
        {routes::checkout(b, "3", "s2", seat), "/checkout/7/3/s2/12", "checkout"},
        {routes::checkout(b, "3", "s2", seat, {.split = true}), "/checkout/7/3/s2/12?split=true", "checkout"},
        {routes::checkout(b, "3", "kiosk", seat, {.expectedUpdatedAt = "2024-05-01T10:00:00Z"}),
         "/checkout/7/3/kiosk/12?expectedUpdatedAt=2024-05-01T10%3A00%3A00Z", "checkout"},
        {routes::checkoutQr(b, "R-1", "ab", "12.50"), "/checkout/qr?branchId=7&invoice=R-1&hash=ab&amount=12.50",
         "checkout-qr"},
        {routes::orders(b), "/orders/7", "orders"},
        {routes::closing(b), "/closing/7", "closing"},
        {routes::shiftClosure(b), "/shift-closure/7", "shift-closure"},
        {routes::expenses(b), "/expenses/7", "expenses"},
        {routes::monitor(b), "/monitor/7", "monitor"},
        {routes::warehouse(b), "/warehouse/7", "warehouse-hub"},
        {routes::warehouseStock(b), "/warehouse/7/stock", "warehouse-stock"},
        {routes::warehouseLabel(b), "/warehouse/7/label", "warehouse-label"},
        {routes::warehouseCreate(b), "/warehouse/7/create", "warehouse-create"},
        {routes::warehouseEditPicker(b), "/warehouse/7/edit-picker", "warehouse-edit-picker"},
        {routes::warehouseEdit(b, "w 9&x"), "/warehouse/7/edit?warehouseId=w%209%26x", "warehouse-edit"},
        {routes::invoiceCapture(b), "/invoices/7/capture", "invoice-capture"},
        {routes::invoiceReview(b, "inv-3"), "/invoices/7/inv-3", "invoice-review"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.location, c.expected);
        const auto match = matchLocation(c.location);
        ASSERT_TRUE(match) << c.location.toStdString();
        EXPECT_EQ(match->name, c.route) << c.location.toStdString();
        // A route could match by name and still have no screen to show.
        EXPECT_FALSE(match->screen.isEmpty()) << c.location.toStdString();
    }
    // Without a branch the map has no location of its own: the error page says so.
    EXPECT_EQ(routes::map(BranchId()), "/map");
    EXPECT_FALSE(matchLocation(routes::map(BranchId())));
}

TEST(Routes, QrPageKeepsEachValueWhole)
{
    struct Case {
        QString invoice, hash, amount;
    } cases[] = {
        {QStringLiteral("1001"), QStringLiteral("ab12"), QStringLiteral("12.50")},
        {QStringLiteral("R&1=2"), QStringLiteral("h#1?x"), QStringLiteral("0.00")},
        {QStringLiteral("Rechnung 7+8"), QString(), QStringLiteral("3.10")},
    };
    for (const Case &c : cases) {
        const auto match = matchLocation(routes::checkoutQr(BranchId::from(u"1"), c.invoice, c.hash, c.amount));
        ASSERT_TRUE(match);
        EXPECT_EQ(match->name, QStringLiteral("checkout-qr"));
        // Unencoded, the & in R&1=2 would cut the invoice to R and add a parameter named 1, giving
        // five instead of 4.
        EXPECT_EQ(match->queryParameters.size(), 4) << c.invoice.toStdString();
        // The plus in Rechnung 7+8 must come back as a plus and not as a space.
        EXPECT_EQ(match->arguments.value(QStringLiteral("invoice")).toString(), c.invoice);
        // In the third case a null QString goes in; the parameter is still written, as the count
        // of 4 shows, and comes back empty, which Qt compares equal to null.
        EXPECT_EQ(match->arguments.value(QStringLiteral("hash")).toString(), c.hash);
        // The amount goes in as text and is compared as a number, so 12.50 and 12.5 count as the
        // same.
        EXPECT_DOUBLE_EQ(match->arguments.value(QStringLiteral("amount")).toDouble(), c.amount.toDouble());
    }
}

}  // namespace
}  // namespace velquarin
