/*
 * Pins how a location string becomes a route: its name, the arguments for its screen, its page key
 * and its transition. matchLocation gives an empty result for a location that fits no route.
 * Arguments are compared as compact JSON text, which shows types and nulls as well as values.
 * Size, order and transitions are read straight from routeTable().
 */
#include "routing/route_table.h"
#include "support/qt_printers.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace velquarin {
namespace {

// QJsonObject writes its keys in sorted order, so the expected texts list them alphabetically
// whatever order the route filled them in. A null value is written as null and thus stays distinct
// from an empty string.
QString json(const QVariantMap &m)
{
    return QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(m)).toJson(QJsonDocument::Compact));
}

TEST(RouteTable, HasTheTwentyFiveRoutesInOrder)
{
    ASSERT_EQ(routeTable().size(), 25);
    EXPECT_EQ(routeTable().first().name, "server-setup");
    EXPECT_EQ(routeTable().last().name, "zvt-terminal-functions");
}

TEST(RouteTable, ParametersOfEveryKindOfRoute)
{
    struct Case {
        QString location;
        QString name;
        QString arguments;  // compact JSON of the screen's arguments
    };
    // An absent value comes out as null for expectedUpdatedAt and warehouseId but as an empty
    // string for the text fields of checkout-qr. Only the exact text true sets split; TRUE and 1
    // do not. An amount that cannot be used gives 0: 12%2C5 decodes to 12,5, whose comma is not
    // accepted. /invoices/7/capture also has the shape of an invoice id, so the fixed word must
    // win over the free segment.
    const std::vector<Case> cases{
        {"/server-setup", "server-setup", "{}"},
        {"/login", "login", "{}"},
        {"/select-branch", "select-branch", "{}"},
        {"/select-staff", "select-staff", "{}"},
        {"/admin-webview", "admin-webview", "{}"},
        {"/map/7", "map", R"({"branchId":"7"})"},
        {"/direct-sale/7", "direct-sale", R"({"branchId":"7","seatId":"direct-sale"})"},
        {"/order/7/12", "order", R"({"branchId":"7","seatId":"12"})"},
        {"/order/7/special-bruch-7", "order", R"({"branchId":"7","seatId":"special-bruch-7"})"},
        {"/checkout/7/u1/s2/12", "checkout", R"({"branch":"7","expectedUpdatedAt":null,"seatId":"12","split":false})"},
        {"/checkout/7/u1/s2/12?split=true&expectedUpdatedAt=2024-05-01T10%3A00%3A00Z", "checkout",
         R"({"branch":"7","expectedUpdatedAt":"2024-05-01T10:00:00Z","seatId":"12","split":true})"},
        {"/checkout/7/u1/s2/12?split=TRUE", "checkout",
         R"({"branch":"7","expectedUpdatedAt":null,"seatId":"12","split":false})"},
        {"/checkout/7/u1/s2/12?split=1", "checkout",
         R"({"branch":"7","expectedUpdatedAt":null,"seatId":"12","split":false})"},
        {"/checkout/qr?branchId=7&invoice=R-1&hash=ab&amount=12.5", "checkout-qr",
         R"({"amount":12.5,"branchId":"7","hash":"ab","invoice":"R-1"})"},
        {"/checkout/qr?amount=abc", "checkout-qr", R"({"amount":0,"branchId":"","hash":"","invoice":""})"},
        {"/checkout/qr?amount=NaN", "checkout-qr", R"({"amount":0,"branchId":"","hash":"","invoice":""})"},
        {"/checkout/qr?amount=12%2C5", "checkout-qr", R"({"amount":0,"branchId":"","hash":"","invoice":""})"},
        {"/checkout/qr", "checkout-qr", R"({"amount":0,"branchId":"","hash":"","invoice":""})"},
        {"/orders/7", "orders", R"({"branchId":"7"})"},
        {"/closing/7", "closing", R"({"branchId":"7"})"},
        {"/shift-closure/7", "shift-closure", R"({"branchId":"7"})"},
        {"/expenses/7", "expenses", R"({"branchId":"7"})"},
        {"/warehouse/7", "warehouse-hub", R"({"branchId":"7"})"},
        {"/warehouse/7/stock", "warehouse-stock", R"({"branchId":"7"})"},
        {"/warehouse/7/label", "warehouse-label", R"({"branchId":"7"})"},
        {"/warehouse/7/create", "warehouse-create", R"({"branchId":"7","warehouseId":null})"},
        {"/warehouse/7/edit-picker", "warehouse-edit-picker", R"({"branchId":"7"})"},
        {"/warehouse/7/edit?warehouseId=w9", "warehouse-edit", R"({"branchId":"7","warehouseId":"w9"})"},
        {"/warehouse/7/edit", "warehouse-edit", R"({"branchId":"7","warehouseId":null})"},
        {"/invoices/7/capture", "invoice-capture", R"({"branchId":"7"})"},
        {"/invoices/7/inv-3", "invoice-review", R"({"invoiceId":"inv-3"})"},
        {"/monitor/7", "monitor", R"({"branchId":"7"})"},
        {"/settings", "settings", "{}"},
        {"/settings/zvt/zvt-1", "zvt-terminal-functions", R"({"providerId":"zvt-1"})"},
        {"/map/caf%C3%A9", "map", R"({"branchId":"café"})"},
    };
    for (const auto &c : cases) {
        const auto m = matchLocation(c.location);
        // Fatal, so a failed match is not dereferenced below.
        ASSERT_TRUE(m) << c.location.toStdString();
        EXPECT_EQ(m->name, c.name) << c.location.toStdString();
        EXPECT_EQ(json(m->arguments), c.arguments) << c.location.toStdString();
    }
}

TEST(RouteTable, UnknownOrIncompleteLocationsDoNotMatch)
{
    // Near misses: /map/ has an empty parameter, /checkout/7/u1/12 is one segment short, and login
    // lacks the leading slash. /warehouse/7/unknown fails because that last segment takes only
    // fixed words, unlike the one under /invoices.
    for (const QString loc : {"/", "/nowhere", "/map", "/map/", "/checkout/7/u1/12", "/order/7", "/settings/zvt",
                              "login", "/warehouse/7/unknown"})
        EXPECT_FALSE(matchLocation(loc)) << loc.toStdString();
}

TEST(RouteTable, OrderPageKeyFollowsTheRefreshParameter)
{
    const auto plain = matchLocation("/order/7/12");
    const auto first = matchLocation("/order/7/12?refresh=1");
    const auto second = matchLocation("/order/7/12?refresh=2");
    EXPECT_EQ(plain->pageKey, "/order/7/12");
    // Built from branch, seat and refresh value: 7, 12 and 1 give order_7_12_1. Another value
    // gives another key for the same seat.
    EXPECT_EQ(first->pageKey, "order_7_12_1");
    EXPECT_EQ(second->pageKey, "order_7_12_2");
    // The unrelated parameter x stays out of the key, so it remains the bare path /order/7/12.
    EXPECT_EQ(matchLocation("/order/7/12?x=1")->pageKey, plain->pageKey);
    // Only the order route takes its key from "refresh".
    EXPECT_EQ(matchLocation("/map/7?refresh=1")->pageKey, "/map/7");
}

TEST(RouteTable, OnlyTheOrderRoutesSlideFromTheLeft)
{
    for (const auto &r : routeTable())
        EXPECT_EQ(r.transition == PageTransition::SlideFromLeft, r.name == "order" || r.name == "direct-sale")
            << r.name.toStdString();
}

}  // namespace
}  // namespace velquarin
