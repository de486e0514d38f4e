/*
 * Drives the pre-order list and the customer list of the table map and checks the rows and texts
 * they show, the routes they open and the requests that reach the test server. Each concrete
 * fixture's openMap() goes through openSection(), which configures the part, attaches a model
 * tester and waits for the first rows. The tests then act on the part and wait for the router, the
 * list or a flag to change, because loading and saving finish later. Request counts rest on the
 * recording that SetUp() switches on.
 */
#include "map/presentation/customer_list_part.h"
#include "map/presentation/pre_order_list_part.h"

#include "map_part_fixture.h"
#include "routing/router.h"
#include "services/cart/cart_service.h"
#include "support/log_capture.h"
#include "toast/toasts.h"
#include "utils/preferences.h"

#include <QAbstractItemModelTester>
#include <QJsonDocument>
#include <QSignalSpy>

namespace velquarin {
namespace {

using namespace std::chrono_literals;

// One list of the table map of /branch/1 alone (see map_part_fixture.h),
// on one of the seed's virtual sections. The model tester checks every
// change of the list's model.
template <typename Part>
class BookingListTest : public test::MapPartTest<Part> {
protected:
    void SetUp() override
    {
        test::MapPartTest<Part>::SetUp();
        this->server().recordRequests();
    }
    void TearDown() override
    {
        // The tester refers to the part's model, so it goes before the base class tears its own
        // state down.
        m_tester.reset();
        test::MapPartTest<Part>::TearDown();
    }

    // `list` is a member pointer to the getter of the model under test, and `prepare` runs on the
    // part inside openPart()'s callback, after the section is set. A list that stays empty fails
    // the expectation, but the part is returned all the same, so tests that read row 0 assert the
    // count first.
    template <typename Prepare>
    Part &openSection(const QString &section, QAbstractItemModel *(Part::*list)(), Prepare prepare)
    {
        auto &part = this->openPart([&](Part &p) {
            p.setSectionId(section);
            prepare(p);
        });
        // Fatal mode ends the whole test process at the first inconsistent model signal or index,
        // rather than reporting it as a failed expectation.
        m_tester = std::make_unique<QAbstractItemModelTester>((part.*list)(),
                                                              QAbstractItemModelTester::FailureReportingMode::Fatal);
        // ASSERT_TRUE cannot be used here, because it returns without a value and this function
        // returns a reference.
        EXPECT_TRUE(test::waitUntil([&] { return (part.*list)()->rowCount() > 0; }));
        return part;
    }

    std::unique_ptr<QAbstractItemModelTester> m_tester;
};

// The seed's pre-orders, listed with every filter open.
class PreOrderListTest : public BookingListTest<PreOrderListPart> {
protected:
    using Screen = PreOrderListPart;

    Screen &openMap()
    {
        // Both filters are stored before the part is opened, so no pre-order is hidden by a
        // narrower choice.
        prefs().setString("pos-preorder-filter", "all");
        prefs().setString("pos-preorder-status-filter", "all");
        return openSection("/section/pre-orders-bookings-1", &Screen::preOrderModel,
                           [](Screen &s) { s.setPreOrderPollInterval(5ms); });
    }

    // Reads the cart through the service, not from the screen. -1 means that the seat has no cart,
    // as distinct from 0 for a cart without lines.
    qsizetype linesOf(const QString &seatId)
    {
        const auto cart = test::await(context().cartService().getCart(SeatId::from(seatId)));
        return cart ? qsizetype(cart->items.size()) : -1;
    }

    qsizetype loads() { return server().received("POST", "/api/pos/pre-orders/load-to-cart").size(); }
};

TEST_F(PreOrderListTest, LoadingTwiceOpensTheTableAndAddsTheLinesOnce)
{
    auto &screen = openMap();
    EXPECT_EQ(screen.preOrders().count(), 7);
    EXPECT_EQ(screen.preOrderSummary(), "Alle · Alle Status — 7 Vorbestellungen");
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        // Without going back to the map, the wait in the second round would be met at once by the
        // location left over from the first.
        m_scope->router().go("/map/1");
        screen.openPreOrder("/seat/pre-order-2");
        ASSERT_TRUE(test::waitUntil([&] { return m_scope->router().location() == "/order/1/105"; }));
        EXPECT_EQ(linesOf("/seat/105"), 2);
    }
    // Both rounds did reach the server, so the unchanged two lines are not the result of a skipped
    // second request.
    EXPECT_EQ(loads(), 2);
    // The customer's pre-order opens the customer's order screen.
    screen.openPreOrder("/seat/pre-order-1");
    ASSERT_TRUE(test::waitUntil([&] { return m_scope->router().location() == "/order/1/customer-1"; }));
    EXPECT_EQ(linesOf("/seat/customer-1"), 2);
}

TEST_F(PreOrderListTest, AFailedLoadIsLoggedAndStillOpensTheTarget)
{
    auto &screen = openMap();
    test::LogCapture log;
    server().injectReply("POST", "/api/pos/pre-orders/load-to-cart", dev::DevReply::text(500, "Datenbank weg"));
    screen.openPreOrder("/seat/pre-order-3");
    ASSERT_TRUE(test::waitUntil([&] { return m_scope->router().location() == "/order/1/110"; }));
    EXPECT_TRUE(log.contains("[PreOrder] Failed to load to cart: Datenbank weg"));
    // The table's order screen opens although the load failed, and no cart was left behind on the
    // seat.
    EXPECT_EQ(linesOf("/seat/110"), -1);
}

TEST_F(PreOrderListTest, FinishedPreOrdersShowTheirDetailsAndSendNothing)
{
    auto &screen = openMap();
    QSignalSpy details(&screen, &Screen::preOrderDetailsRequested);
    for (const char *seat : {"/seat/pre-order-6", "/seat/pre-order-7"})
        screen.openPreOrder(seat);
    ASSERT_EQ(details.size(), 2);
    EXPECT_EQ(details[0][0].toString(), "/seat/pre-order-6");
    // Something that must not happen cannot be waited for, so the event loop gets a fixed time in
    // which a wrong request could show up.
    test::spin(50ms);  // shows that nothing loads
    EXPECT_EQ(loads(), 0);

    // The details are asked for by seat id and come as display-ready strings in nested maps, so
    // amounts are compared as text with currency.
    const QVariantMap d = screen.preOrderDetails("/seat/pre-order-3");
    EXPECT_EQ(d["statusLabel"].toString(), "In Zubereitung");
    EXPECT_EQ(d["total"].toString(), "23.90 EUR");
    const QVariantMap burger = d["items"].toList()[0].toMap();
    EXPECT_EQ(burger["quantity"].toString(), "1x");
    EXPECT_EQ(burger["total"].toString(), "19.00 EUR");
    EXPECT_EQ(burger["sides"].toList()[1].toMap()["amount"].toString(), "1.00 EUR");
}

TEST_F(PreOrderListTest, FiltersAndSearchNarrowTheListAndFiltersAreStored)
{
    auto &screen = openMap();
    screen.setPreOrderStatusFilter("open");
    // The two filters and the search combine: of seven pre-orders five are open, and of those one
    // is past.
    EXPECT_EQ(screen.preOrders().count(), 5);
    EXPECT_EQ(prefs().getString("pos-preorder-status-filter"), "open");
    screen.setPreOrderFilter("past");
    ASSERT_GT(screen.preOrders().count(), 0) << "the list shows no pre-order";
    EXPECT_EQ(screen.preOrders().count(), 1);  // the pick-up five minutes ago
    EXPECT_EQ(screen.preOrders().at(0).seatId.toServer(), "/seat/pre-order-4");
    EXPECT_TRUE(screen.preOrders().at(0).overdue);
    EXPECT_EQ(prefs().getString("pos-preorder-filter"), "past");
    screen.setPreOrderFilter("all");
    // The status filter is still "open" here, so the search covers the five open pre-orders and
    // not all seven.
    screen.setPreOrderSearch("schnitzel");
    EXPECT_EQ(screen.preOrders().count(), 2);
    screen.setPreOrderSearch("nichts davon");
    EXPECT_EQ(screen.preOrders().count(), 0);
    // The summary names the two filters but not the search text, and its count is that of the rows
    // left after the search.
    EXPECT_EQ(screen.preOrderSummary(), "Alle · Offen — 0 Vorbestellungen");
    EXPECT_EQ(screen.preOrderEmptyText(), "Keine Vorbestellungen vorhanden");
}

// The seed's customers section of /branch/1.
class CustomerListTest : public BookingListTest<CustomerListPart> {
protected:
    using Screen = CustomerListPart;

    Screen &openMap() { return openSection("/section/customers-bookings-1", &Screen::customerModel, [](Screen &) {}); }

    QStringList names(const Screen &screen)
    {
        QStringList out;
        for (int i = 0; i < screen.customers().count(); ++i)
            out << screen.customers().at(i).name;
        return out;
    }

    // The parsed bodies of the creation requests recorded since the last clearReceived(), or since
    // SetUp() if there was none.
    QList<QJsonObject> creations()
    {
        QList<QJsonObject> out;
        for (const auto &r : server().received("POST", "/api/pos/customers"))
            out << QJsonDocument::fromJson(r.body).object();
        return out;
    }
};

TEST_F(CustomerListTest, SearchAndOpenCarts)
{
    // Maria Huber has an open cart with two lines.
    auto &carts = context().cartService();
    // The cart is filled before the list opens, so Maria's row can show it without waiting for a
    // refresh.
    const QString cartId = test::await(carts.createCart(BranchId::from(u"/branch/1"), SeatId::from(u"/seat/customer-1"), QString("/staff/1"), std::nullopt));
    CartItem a, b;
    // Both lines share one product id and still count as two articles in the subtitle.
    a.productId = b.productId = "/product/x";
    a.productName = "Bier";
    a.quantity = 3;
    a.price = 4.9;
    b.productName = "Schnitzel";
    b.quantity = 1;
    b.price = 16.9;
    b.sides = std::vector<CartItemSide>{{"/side/p", "Pommes", 3.5}};
    test::await(carts.updateCart(cartId, {a, b}));

    auto &screen = openMap();
    EXPECT_EQ(names(screen),
              (QStringList{"Maria Huber", "Stefan Gruber", "Hafenbau GmbH", "Kanzlei Berger & Partner"}));
    EXPECT_EQ(screen.customerResultText(), "");
    ASSERT_GT(screen.customers().count(), 0) << "the list shows no customer";
    const auto &maria = screen.customers().at(0);
    EXPECT_TRUE(maria.occupied);
    // The total includes quantities and sides: 3 x 4.90 = 14.70, plus 16.90 + 3.50 = 20.40, gives
    // 35.10.
    EXPECT_EQ(maria.subtitle, "2 Artikel • € 35.10");  // lines, not units
    EXPECT_EQ(screen.customers().at(1).subtitle, "Kein offener Warenkorb");

    struct Case {
        QString search;
        QStringList found;
        QString result;
    };
    // The search ignores case and matches anywhere in the name: "er" finds Huber, Gruber and
    // Berger but not Hafenbau GmbH. The result text has a singular for exactly one hit, and zero
    // takes the plural.
    const std::vector<Case> cases{
        {"HUBER", {"Maria Huber"}, "1 Ergebnis"},
        {"er", {"Maria Huber", "Stefan Gruber", "Kanzlei Berger & Partner"}, "3 Ergebnisse"},
        {"gruber ", {}, "0 Ergebnisse"},  // not trimmed
        {"berger & p", {"Kanzlei Berger & Partner"}, "1 Ergebnis"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.search.toStdString());
        screen.setCustomerSearch(c.search);
        EXPECT_EQ(names(screen), c.found);
        EXPECT_EQ(screen.customerResultText(), c.result);
    }
    EXPECT_EQ(screen.customerEmptyText(), "Keine Kunden gefunden");
    screen.setCustomerSearch("");
    EXPECT_EQ(screen.customers().count(), 4);

    screen.openTable(maria.seatId.toServer());
    EXPECT_EQ(m_scope->router().location(), "/order/1/customer-1");
}

TEST_F(CustomerListTest, CreatedCustomersAppearAfterTheReload)
{
    auto &screen = openMap();
    QSignalSpy created(&screen, &Screen::customerCreated);
    struct Case {
        QString type, company, first, last, email, phone;
        QString listedAs;
        QJsonObject sent;
    };
    // `sent` is the whole expected body: values are trimmed, and fields that are blank after
    // trimming are left out instead of being sent empty. So the email " " in the first case and
    // the first name "  " in the second do not appear.
    const std::vector<Case> cases{
        {"business", " Neu GmbH ", "", "", " ", "", "Neu GmbH",
         {{"type", "business"}, {"companyName", "Neu GmbH"}, {"isActive", true}}},
        {"private", "", "  ", "Wagner", "", "+43 1 234", "Wagner",
         {{"type", "private"}, {"lastName", "Wagner"}, {"phone", "+43 1 234"}, {"isActive", true}}},
        // A company name typed before switching back to a private person is sent all the same.
        {"private", "Alt AG", "Eva", "", "eva@example.at", "", "Eva",
         {{"type", "private"}, {"companyName", "Alt AG"}, {"firstName", "Eva"}, {"email", "eva@example.at"}, {"isActive", true}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.listedAs.toStdString());
        const int before = screen.customers().count();
        // Drops the requests of earlier cases, so that creations() holds only the one made by this
        // case.
        server().clearReceived();
        screen.createCustomer(c.type, c.company, c.first, c.last, c.email, c.phone);
        ASSERT_TRUE(test::waitUntil([&] { return screen.customers().count() == before + 1; }));
        // New customers are appended: the list starts with four, so the three cases land at rows
        // 4, 5 and 6.
        EXPECT_EQ(screen.customers().at(before).name, c.listedAs);
        ASSERT_EQ(creations().size(), 1);
        EXPECT_EQ(creations()[0], c.sent);
    }
    EXPECT_EQ(created.size(), 3);
}

TEST_F(CustomerListTest, RefusedInputAndFailuresSendNothingOrKeepTheDialog)
{
    auto &screen = openMap();
    QSignalSpy created(&screen, &Screen::customerCreated);
    toasts.clear();
    struct Case {
        QString type, company, first, last;
    };
    // Each case fills the name that its type does not need: a person for the business, a company
    // for the private customer. Blanks alone do not count as a name.
    for (const Case &c : {Case{"business", "  ", "Eva", "Muster"}, Case{"private", "Firma", " ", "  "}}) {
        SCOPED_TRACE(c.type.toStdString());
        screen.createCustomer(c.type, c.company, c.first, c.last, "", "");
    }
    test::spin(50ms);  // shows that nothing is created
    EXPECT_TRUE(creations().isEmpty());
    EXPECT_EQ(created.size(), 0);
    ASSERT_EQ(toasts.count(), 2);
    EXPECT_EQ(toasts.shown[0].kind, MessageKind::Error);
    EXPECT_EQ(toasts.shown[0].text, "Firmenname ist erforderlich");
    EXPECT_EQ(toasts.shown[1].text, "Vorname oder Nachname ist erforderlich");

    server().injectReply("POST", "/api/pos/customers", dev::DevReply::text(500, "kaputt"));
    screen.createCustomer("private", "", "Eva", "", "", "");
    // The flag drops on failure too, which makes it the signal to wait for when no new row will
    // appear.
    ASSERT_TRUE(test::waitUntil([&] { return !screen.isCreatingCustomer(); }));
    EXPECT_EQ(created.size(), 0);
    // Toasts add up over the test, so the failure is the third one, after the two refused inputs.
    ASSERT_EQ(toasts.count(), 3);
    // The toast reports the status code and not the reply's text "kaputt".
    EXPECT_EQ(toasts.shown[2].text, "Fehler: Der Server antwortete mit Status 500");
    EXPECT_EQ(screen.customers().count(), 4);
}

}  // namespace
}  // namespace velquarin
