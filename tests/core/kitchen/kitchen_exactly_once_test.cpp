// Every ordered unit reaches its station exactly once, and every printed unit
// that leaves the cart reaches it as STORNO exactly once: the kitchen and bar
// printers are simulators on loopback, the carts live on the in-process
// stand-in, and both fail on purpose.
#include "support/http_relay.h"
#include "support/kitchen_fixture.h"
#include "support/cups_queue.h"
#include "support/log_capture.h"

#include "config/server_config.h"
#include "services/cart/cart_operations_service.h"
#include "services/printing/printer_provider.h"
#include "utils/json_reader.h"
#include "utils/preferences.h"

#include <QDir>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace velquarin;
using namespace std::chrono_literals;
using test::await;
using test::cartLine;

namespace {

const QString kSchnitzel = QStringLiteral("/product/schnitzel");
const QString kBeer = QStringLiteral("/product/bier");
const QString kDeposit = QStringLiteral("/product/pfand-flasche");
const QString kStaff = QStringLiteral("Anna Berger");

class KitchenDispatch : public test::KitchenTest {
protected:
    void SetUp() override
    {
        KitchenTest::SetUp();
        // The dispatcher alone, over the services it works with.
        m_dispatcher = std::make_unique<KitchenDispatcher>(KitchenDispatcher::Uses{
            .settings = context().posSettingsService(),
            .catalog = context().catalogDataProvider(),
            .carts = context().cartService(),
            .maps = context().mapService(),
            .printers = context().printers(),
            .preferences = prefs(),
            .api = context().apiClient(),
        });
    }

    void TearDown() override
    {
        if (m_dispatcher)
            await(m_dispatcher->whenIdle());
        KitchenTest::TearDown();
        m_dispatcher.reset();
    }

    KitchenDispatcher &dispatcher() override { return *m_dispatcher; }

    SendResult send(const QString &seatId, CartSnapshot cart, KitchenDispatcher::LiveCart live = {},
                    bool kiosk = false)
    {
        return await(dispatcher().sendOrder(seat(seatId, kiosk), kStaff, cartId, std::move(cart), std::move(live)));
    }

    // The jobs of a printer once `expected` arrived, and no more came.
    QStringList jobs(const std::unique_ptr<sim::PrinterSimulator> &printer, int expected)
    {
        await(dispatcher().whenIdle());
        EXPECT_TRUE(test::waitUntil([&] { return printer && printer->jobs().size() >= expected; }));
        test::spin(30ms);  // shows that no more come
        QStringList out;
        if (printer) {
            for (const auto &job : printer->jobs())
                out.append(job.text);
        }
        return out;
    }

    // One send of a cart whose lines are read back from the server.
    SendResult sendServerCart(const QString &seatId)
    {
        const auto cart = serverCart(seatId);
        return send(seatId, CartSnapshot{cart->items, cart->updatedAt});
    }

    std::unique_ptr<KitchenDispatcher> m_dispatcher;
};

class KitchenExactlyOnce : public KitchenDispatch {};

}  // namespace

TEST_F(KitchenDispatch, UnprintedUnitsGoToTheirStationAndAreRecorded)
{
    const CartSnapshot cart = openCart(QStringLiteral("105"), {
        cartLine(QStringLiteral("s"), kSchnitzel, QStringLiteral("Wiener Schnitzel"), 3, 1),
        cartLine(QStringLiteral("b"), kBeer, QStringLiteral("Bier 0,5 l"), 2, std::nullopt, 20),
        cartLine(QStringLiteral("d"), kDeposit, QStringLiteral("Pfand Flasche"), 2, std::nullopt, 20),
    });
    const SendResult result = send(QStringLiteral("105"), cart);
    EXPECT_EQ(result.outcome, SendResult::Outcome::Printed);

    const QStringList k = jobs(kitchen, 1);
    const QStringList b = jobs(bar, 1);
    ASSERT_EQ(k.size(), 1);
    ASSERT_EQ(b.size(), 1);
    EXPECT_TRUE(k[0].contains(QStringLiteral("2x Wiener Schnitzel"))) << k[0].toStdString();
    EXPECT_TRUE(k[0].contains(QStringLiteral("Tisch: Tisch 5")));
    EXPECT_TRUE(k[0].contains(QStringLiteral("Mitarbeiter: Anna Berger")));
    EXPECT_FALSE(k[0].contains(QStringLiteral("STORNO")));
    EXPECT_TRUE(b[0].contains(QStringLiteral("2x Bier 0,5 l"))) << b[0].toStdString();
    EXPECT_FALSE(b[0].contains(QStringLiteral("Pfand")));  // deposits are never on a ticket
    // The pictures of both tickets, for people (the README shows them).
    QDir().mkpath(QStringLiteral(VQ_TEST_OUTPUT_DIR));
    ASSERT_FALSE(kitchen->jobs().empty()) << "the kitchen printer simulator received no job";
    kitchen->jobs().first().image.save(QStringLiteral(VQ_TEST_OUTPUT_DIR "/kitchen-ticket.png"));
    ASSERT_FALSE(bar->jobs().empty()) << "the bar printer simulator received no job";
    bar->jobs().first().image.save(QStringLiteral(VQ_TEST_OUTPUT_DIR "/bar-ticket.png"));

    const auto lines = serverLines(QStringLiteral("105"));
    EXPECT_EQ(printedOf(lines, QStringLiteral("s")), 3);
    EXPECT_EQ(printedOf(lines, QStringLiteral("b")), 2);
    EXPECT_EQ(printedOf(lines, QStringLiteral("d")), 2);  // marked with the rest
    EXPECT_EQ(serverCart(QStringLiteral("105"))->status, QStringLiteral("checkout"));
    ASSERT_TRUE(result.marked);
    EXPECT_EQ(printedOf(result.marked->cart.lines, QStringLiteral("s")), 3);

    // Everything is printed now: a second send prints nothing.
    sendServerCart(QStringLiteral("105"));
    EXPECT_EQ(jobs(kitchen, 1).size(), 1);
    EXPECT_EQ(jobs(bar, 1).size(), 1);
}

// One rule for every station: a station without a printer prints nothing
// and marks nothing, unless the output mode also sends orders to the
// kitchen monitor, which then shows them.
TEST_F(KitchenDispatch, BranchSettingsDecideTicketsAndMarks)
{
    struct Case {
        const char *name;
        bool kitchenPrinter;
        bool barPrinter;
        std::optional<QString> mode;
        bool kiosk;
        int kitchenTickets;
        int barTickets;
        SendResult::Outcome outcome;
        qint64 kitchenMarked, barMarked;
    };
    const Case cases[] = {
        {"only a kitchen printer", true, false, QStringLiteral("printer-only"), false, 1, 0,
         SendResult::Outcome::PrintFailed, 1, 0},
        {"only a kitchen printer, the monitor shows the bar", true, false, QStringLiteral("both"), false, 1, 0,
         SendResult::Outcome::Printed, 1, 1},
        {"monitor only", true, true, QStringLiteral("monitor-only"), false, 0, 0, SendResult::Outcome::Monitor, 1, 1},
        {"no printers at all", false, false, QStringLiteral("printer-only"), false, 0, 0,
         SendResult::Outcome::PrintFailed, 0, 0},
        {"kiosk", true, true, QStringLiteral(" Both "), true, 1, 1, SendResult::Outcome::Printed, 1, 1},
    };
    int seatNo = 120;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString seatId = QString::number(++seatNo);
        setPrinters(c.kitchenPrinter, c.barPrinter, c.mode);
        const int kitchenBefore = kitchen->jobs().size();
        const int barBefore = bar->jobs().size();
        const CartSnapshot cart = openCart(seatId, {
            cartLine(QStringLiteral("s"), kSchnitzel, QStringLiteral("Wiener Schnitzel"), 1),
            cartLine(QStringLiteral("b"), kBeer, QStringLiteral("Bier 0,5 l"), 1, std::nullopt, 20),
        });
        const SendResult result = send(seatId, cart, {}, c.kiosk);
        EXPECT_EQ(result.outcome, c.outcome);
        const QStringList k = jobs(kitchen, kitchenBefore + c.kitchenTickets);
        EXPECT_EQ(k.size() - kitchenBefore, c.kitchenTickets);
        EXPECT_EQ(jobs(bar, barBefore + c.barTickets).size() - barBefore, c.barTickets);
        if (c.kiosk) {
            ASSERT_FALSE(k.empty()) << "the kitchen printer simulator received no job";
            EXPECT_FALSE(k.last().contains(QStringLiteral("Tisch:"))) << k.last().toStdString();
        }
        if (!c.barPrinter && c.outcome == SendResult::Outcome::PrintFailed) {
            EXPECT_TRUE(result.failureText.contains(QStringLiteral("Kein Drucker für THEKE")))
                << result.failureText.toStdString();
        }
        const auto lines = serverLines(seatId);
        EXPECT_EQ(printedOf(lines, QStringLiteral("s")), c.kitchenMarked);
        EXPECT_EQ(printedOf(lines, QStringLiteral("b")), c.barMarked);
    }
}

TEST_F(KitchenDispatch, TicketOnTheConfiguredModelAndPort)
{
    // The TM-T88VII takes jobs over ePOS-Print, not raw TCP.
    ASSERT_TRUE(kitchen->listenEpos());
    context().printers().hub().settings().eposHttpsPort = kitchen->eposPort();
    setPrinters(true, true, QStringLiteral("both"), QStringLiteral("tm-t88vii"));
    const CartSnapshot cart =
        openCart(QStringLiteral("106"), {cartLine(QStringLiteral("s"), kSchnitzel, QStringLiteral("Wiener Schnitzel"), 1)});
    EXPECT_EQ(send(QStringLiteral("106"), cart).outcome, SendResult::Outcome::Printed);
    ASSERT_EQ(jobs(kitchen, 1).size(), 1);
    EXPECT_EQ(kitchen->jobs().first().source, sim::PrintJob::Source::Epos);
}

// A station printer without an address prints on the device's own network
// printer when it has one; without one the station's units stay unprinted.
TEST_F(KitchenDispatch, EmptyStationAddressUsesTheLocalNetworkPrinter)
{
    setPrinters(true, false, QStringLiteral("both"));
    dev::exec(server().db(), QStringLiteral("UPDATE pos_settings SET data = json_set(data, '$.kitchenPrinter.ipAddress', '')"
                                            " WHERE branch_id = '/branch/1'"));
    const CartSnapshot cart =
        openCart(QStringLiteral("114"), {cartLine(QStringLiteral("s"), kSchnitzel, QStringLiteral("Wiener Schnitzel"), 1)});
    EXPECT_EQ(send(QStringLiteral("114"), cart).outcome, SendResult::Outcome::PrintFailed);
    EXPECT_EQ(printedOf(serverLines(QStringLiteral("114")), QStringLiteral("s")), 0);

    prefs().setBool(QStringLiteral("use_backend_printer_settings"), false);
    prefs().setString(QStringLiteral("printer_connection_type"), QStringLiteral("network"));
    prefs().setString(QStringLiteral("printer_ip"), test::kBarHost.toString());
    prefs().setInt(QStringLiteral("printer_port"), barPort);
    for (const char *key : {"use_backend_printer_settings", "printer_connection_type", "printer_ip", "printer_port"})
        context().printers().settings().invalidate(QLatin1String(key));
    EXPECT_EQ(sendServerCart(QStringLiteral("114")).outcome, SendResult::Outcome::Printed);
    const QStringList b = jobs(bar, 1);
    ASSERT_EQ(b.size(), 1);
    EXPECT_TRUE(b[0].contains(QStringLiteral("1x Wiener Schnitzel")));
    EXPECT_EQ(printedOf(serverLines(QStringLiteral("114")), QStringLiteral("s")), 1);
}

// A till whose own printer handles kitchen and bar prints both tickets on its
// OS queue (a real CUPS queue in front of a simulator), not on the stations.
TEST_F(KitchenDispatch, TicketsOfBothStationsPrintOnTheTillsOsQueue)
{
    sim::PrinterSimulator local;
    ASSERT_TRUE(local.listen());
    test::CupsTestQueue queue(local.port());
    ASSERT_TRUE(queue.created());
    prefs().setBool(QStringLiteral("use_backend_printer_settings"), false);
    prefs().setString(QStringLiteral("printer_connection_type"), QStringLiteral("usb"));
    prefs().setString(QStringLiteral("usb_printer_device"), queue.name());
    for (const char *key : {"use_backend_printer_settings", "printer_connection_type", "usb_printer_device"})
        context().printers().settings().invalidate(QLatin1String(key));

    const CartSnapshot cart = openCart(QStringLiteral("115"), {
        cartLine(QStringLiteral("s"), kSchnitzel, QStringLiteral("Wiener Schnitzel"), 2),
        cartLine(QStringLiteral("b"), kBeer, QStringLiteral("Bier 0,5 l"), 1, std::nullopt, 20),
    });
    EXPECT_EQ(send(QStringLiteral("115"), cart).outcome, SendResult::Outcome::Printed);
    ASSERT_TRUE(test::waitUntil([&] { return local.jobs().size() >= 2; }));
    QStringList tickets;
    for (const auto &job : local.jobs())
        tickets.append(job.text);
    EXPECT_EQ(tickets.filter(QStringLiteral("2x Wiener Schnitzel")).size(), 1) << tickets.join(u'\n').toStdString();
    EXPECT_EQ(tickets.filter(QStringLiteral("1x Bier 0,5 l")).size(), 1);
    EXPECT_TRUE(texts(kitchen.get()).isEmpty());
    EXPECT_TRUE(texts(bar.get()).isEmpty());
    const auto lines = serverLines(QStringLiteral("115"));
    EXPECT_EQ(printedOf(lines, QStringLiteral("s")), 2);
    EXPECT_EQ(printedOf(lines, QStringLiteral("b")), 1);
}

TEST_F(KitchenDispatch, WayBackPrintsAndRecordsAfterTheScreenIsGone)
{
    const CartSnapshot cart = openCart(QStringLiteral("107"), {
        cartLine(QStringLiteral("s"), kSchnitzel, QStringLiteral("Wiener Schnitzel"), 2),
        cartLine(QStringLiteral("b"), kBeer, QStringLiteral("Bier 0,5 l"), 1, std::nullopt, 20),
    });
    dispatcher().sendInBackground(seat(QStringLiteral("107")), kStaff, cartId, cart);
    EXPECT_EQ(dispatcher().runningJobs(), 1);  // nobody waits for it
    EXPECT_EQ(jobs(kitchen, 1).size(), 1);
    EXPECT_EQ(jobs(bar, 1).size(), 1);
    const auto lines = serverLines(QStringLiteral("107"));
    EXPECT_EQ(printedOf(lines, QStringLiteral("s")), 2);
    EXPECT_EQ(printedOf(lines, QStringLiteral("b")), 1);
}

// (a) A station that fails keeps only its own units unprinted.
TEST_F(KitchenExactlyOnce, BarDownAtFirstSendPrintsOnlyTheBarLater)
{
    barDown();
    const CartSnapshot cart = openCart(QStringLiteral("101"), {
        cartLine(QStringLiteral("s"), kSchnitzel, QStringLiteral("Wiener Schnitzel"), 2),
        cartLine(QStringLiteral("b"), kBeer, QStringLiteral("Bier 0,5 l"), 3, std::nullopt, 20),
    });
    EXPECT_EQ(send(QStringLiteral("101"), cart).outcome, SendResult::Outcome::PrintFailed);
    EXPECT_EQ(jobs(kitchen, 1).size(), 1);
    auto lines = serverLines(QStringLiteral("101"));
    EXPECT_EQ(printedOf(lines, QStringLiteral("s")), 2);
    EXPECT_EQ(printedOf(lines, QStringLiteral("b")), 0);

    barBack();
    EXPECT_EQ(sendServerCart(QStringLiteral("101")).outcome, SendResult::Outcome::Printed);
    const QStringList b = jobs(bar, 1);
    ASSERT_EQ(b.size(), 1);
    EXPECT_TRUE(b[0].contains(QStringLiteral("3x Bier 0,5 l")));
    EXPECT_EQ(jobs(kitchen, 1).size(), 1);  // the kitchen did not cook twice
    lines = serverLines(QStringLiteral("101"));
    EXPECT_EQ(printedOf(lines, QStringLiteral("b")), 3);
}

// A store that cannot keep the claim: a crash before its answer would leave
// the units claimed and never printed, so nothing is claimed or printed and
// the waiter hears why.
TEST_F(KitchenExactlyOnce, AClaimTheStoreCannotKeepIsNotSent)
{
    QTemporaryDir dir;  // a folder where the file should be: nothing can be written
    Preferences unwritable(dir.path());
    KitchenDispatcher dispatcher(KitchenDispatcher::Uses{
        .settings = context().posSettingsService(),
        .catalog = context().catalogDataProvider(),
        .carts = context().cartService(),
        .maps = context().mapService(),
        .printers = context().printers(),
        .preferences = unwritable,
        .api = context().apiClient(),
    });
    const CartSnapshot cart =
        openCart(QStringLiteral("103"), {cartLine(QStringLiteral("s"), kSchnitzel, QStringLiteral("Wiener Schnitzel"), 2)});
    const SendResult result = await(dispatcher.sendOrder(seat(QStringLiteral("103")), kStaff, cartId, cart));
    await(dispatcher.whenIdle());
    EXPECT_EQ(result.outcome, SendResult::Outcome::PrintFailed);
    EXPECT_EQ(result.failureText,
              "Bestellung nicht gesendet – der Speicher des Geräts nimmt nichts an, bitte Gerät prüfen");
    EXPECT_TRUE(jobs(kitchen, 0).isEmpty());
    EXPECT_EQ(printedOf(serverLines(QStringLiteral("103")), QStringLiteral("s")), 0);
}

// (b) Fallback settings say nothing about the branch: nothing is recorded.
TEST_F(KitchenExactlyOnce, SettingsReadFailsMarksNothing)
{
    const CartSnapshot cart = openCart(QStringLiteral("102"), {
        cartLine(QStringLiteral("s"), kSchnitzel, QStringLiteral("Wiener Schnitzel"), 2),
        cartLine(QStringLiteral("b"), kBeer, QStringLiteral("Bier 0,5 l"), 1, std::nullopt, 20),
    });
    server().injectReply("GET", QStringLiteral("/api/pos/settings"), dev::DevReply::error(503, QStringLiteral("down")));
    const SendResult failed = send(QStringLiteral("102"), cart);
    EXPECT_EQ(failed.outcome, SendResult::Outcome::PrintFailed);
    EXPECT_FALSE(failed.marked);
    auto lines = serverLines(QStringLiteral("102"));
    EXPECT_EQ(lines.size(), 2u);
    EXPECT_EQ(printedOf(lines, QStringLiteral("s")), 0);
    EXPECT_EQ(printedOf(lines, QStringLiteral("b")), 0);
    EXPECT_TRUE(kitchen->jobs().isEmpty());

    EXPECT_EQ(sendServerCart(QStringLiteral("102")).outcome, SendResult::Outcome::Printed);
    EXPECT_EQ(jobs(kitchen, 1).size(), 1);
    EXPECT_EQ(jobs(bar, 1).size(), 1);
    lines = serverLines(QStringLiteral("102"));
    EXPECT_EQ(printedOf(lines, QStringLiteral("s")), 2);
    EXPECT_EQ(printedOf(lines, QStringLiteral("b")), 1);
}

// (c) A unit tapped while the kitchen ticket prints was not on it.
TEST_F(KitchenExactlyOnce, UnitTappedWhilePrintingIsPrintedByTheNextSend)
{
    // The ticket's bytes are out and the printer has not said it is done, until released.
    kitchen->holdStatusAnswers(sim::PrinterSimulator::StatusHold::AfterData);
    CartSnapshot screen = openCart(QStringLiteral("103"), {
        cartLine(QStringLiteral("s"), kSchnitzel, QStringLiteral("Wiener Schnitzel"), 2),
    });
    auto live = [&screen]() -> std::optional<CartSnapshot> { return screen; };
    // The screen takes the counts the send claimed, with their stamp.
    KitchenDispatcher::ClaimedCounts claimed = [&screen](const PrintedStateResult &written) { screen = written.cart; };
    auto sending = dispatcher().sendOrder(seat(QStringLiteral("103")), kStaff, cartId, screen, live, claimed);
    ASSERT_TRUE(test::waitUntil([&] { return kitchen->heldStatusAnswers() >= 1; }));
    // The waiter taps "+" on the line; the screen saves it.
    screen.lines[0].quantity = 3;
    CartItem fries = cartLine(QStringLiteral("f"), kSchnitzel, QStringLiteral("Wiener Schnitzel"), 1);
    fries.notes = QStringLiteral("extra Pommes");  // same product, a new line
    screen.lines.push_back(fries);
    screen.updatedAt = await(context().cartService().updateCart(cartId, screen.lines, std::nullopt, screen.updatedAt));
    ASSERT_FALSE(kitchen->jobs().size());
    kitchen->releaseStatusAnswers();

    const SendResult first = await(std::move(sending));
    EXPECT_EQ(first.outcome, SendResult::Outcome::Printed);
    ASSERT_TRUE(first.marked && first.marked->written);
    EXPECT_EQ(first.marked->conflicts, 0);
    auto lines = serverLines(QStringLiteral("103"));
    EXPECT_EQ(printedOf(lines, QStringLiteral("s")), 2);
    EXPECT_EQ(printedOf(lines, QStringLiteral("f")), 0);

    sendServerCart(QStringLiteral("103"));
    const QStringList k = jobs(kitchen, 2);
    ASSERT_EQ(k.size(), 2);
    EXPECT_TRUE(k[0].contains(QStringLiteral("2x Wiener Schnitzel")));
    EXPECT_TRUE(k[1].contains(QStringLiteral("1x Wiener Schnitzel"))) << k[1].toStdString();
    EXPECT_TRUE(k[1].contains(QStringLiteral("extra Pommes")));
    lines = serverLines(QStringLiteral("103"));
    EXPECT_EQ(printedOf(lines, QStringLiteral("s")), 3);
    EXPECT_EQ(printedOf(lines, QStringLiteral("f")), 1);
}

// (d) The claim before the print loses against another till's write and is
// applied again on that till's lines.
TEST_F(KitchenExactlyOnce, OtherTillWritesBetweenSaveAndClaim)
{
    CartItem addedAt = cartLine(QStringLiteral("q"), kBeer, QStringLiteral("Bier 0,5 l"), 1, std::nullopt, 20);
    addedAt.orderedViaQR = true;
    addedAt.addedByStaffId = QStringLiteral("/staff/9");
    const CartSnapshot cart = openCart(QStringLiteral("104"), {
        cartLine(QStringLiteral("s"), kSchnitzel, QStringLiteral("Wiener Schnitzel"), 2),
        addedAt,
    });
    otherTillWrites(QStringLiteral("104"), [](std::vector<CartItem> &lines) {
        lines[0].notes = QStringLiteral("ohne Preiselbeeren");
        lines.push_back(cartLine(QStringLiteral("o"), QStringLiteral("/product/espresso"), QStringLiteral("Espresso"),
                                 1, 1, 20));  // already sent by that till
    });

    const SendResult first = send(QStringLiteral("104"), cart);
    ASSERT_TRUE(first.marked);
    EXPECT_TRUE(first.marked->written);
    EXPECT_EQ(first.marked->conflicts, 1);
    const auto lines = serverLines(QStringLiteral("104"));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(printedOf(lines, QStringLiteral("s")), 2);
    EXPECT_EQ(printedOf(lines, QStringLiteral("q")), 1);
    EXPECT_EQ(lines[0].notes, QStringLiteral("ohne Preiselbeeren"));  // the other till's change stays
    // Fields this till never edits survive the write.
    EXPECT_EQ(lines[1].orderedViaQR, true);
    EXPECT_EQ(lines[1].addedByStaffId, QStringLiteral("/staff/9"));
    EXPECT_EQ(lines[1].addedAt, addedAt.addedAt);

    sendServerCart(QStringLiteral("104"));
    EXPECT_EQ(jobs(kitchen, 1).size(), 1);
    const QStringList b = jobs(bar, 1);
    ASSERT_EQ(b.size(), 1);
    EXPECT_FALSE(b[0].contains(QStringLiteral("Espresso")));  // that till's, sent already
}

// A claim that keeps losing gives up: nothing is printed, and the waiter is
// told the order did not go out.
TEST_F(KitchenExactlyOnce, ClaimThatKeepsLosingGivesUpLoudly)
{
    const CartSnapshot cart =
        openCart(QStringLiteral("108"), {cartLine(QStringLiteral("s"), kSchnitzel, QStringLiteral("Wiener Schnitzel"), 1)});
    const QJsonObject conflict{{"message", "neuer"},
                               {"currentUpdatedAt", "x"},
                               {"currentCart", QJsonObject{{"id", cartId},
                                                           {"status", "checkout"},
                                                           {"updatedAt", "x"},
                                                           {"items", QJsonArray{cart.lines[0].toJson()}}}}};
    server().injectReply("PUT", QStringLiteral("/api/pos/cart"), dev::DevReply::json(conflict, 409),
                         KitchenDispatcher::kPrintedStateAttempts);
    const SendResult result = send(QStringLiteral("108"), cart);
    EXPECT_EQ(result.outcome, SendResult::Outcome::PrintFailed);
    EXPECT_EQ(result.failureText, "Bestellung wurde nicht gesendet – bitte erneut senden");
    EXPECT_FALSE(result.marked);
    EXPECT_TRUE(jobs(kitchen, 0).isEmpty());
    EXPECT_EQ(printedOf(serverLines(QStringLiteral("108")), QStringLiteral("s")), 0);
}

// The claim's answer is lost on its way back, though the server took it: the
// repeat finds the units claimed, which another till's claim would leave
// alike. Nothing prints by itself; the units are named, and the waiter's
// "Drucken" on them prints them once.
TEST_F(KitchenExactlyOnce, ClaimWhoseAnswerWasLostIsNamedAndPrintsAtTheWaitersWord)
{
    const CartSnapshot cart =
        openCart(QStringLiteral("124"), {cartLine(QStringLiteral("s"), kSchnitzel, QStringLiteral("Wiener Schnitzel"), 2)});
    test::HttpRelay relay(server().port());
    context().serverConfig().setServerUrl(relay.url());
    dispatcher().setRetryDelay(10ms);
    relay.loseNextAnswer("PUT /api/pos/cart");
    const SendResult result = send(QStringLiteral("124"), cart);
    EXPECT_EQ(result.outcome, SendResult::Outcome::Named);
    EXPECT_TRUE(jobs(kitchen, 0).isEmpty());
    const auto named = dispatcher().owedEntries(BranchId::from(u"/branch/1"));
    ASSERT_EQ(named.size(), 1);
    EXPECT_TRUE(named[0].cut);
    dispatcher().actOnOwed(named[0].id, NamedAction::Print);
    await(dispatcher().whenIdle());
    const QStringList k = jobs(kitchen, 1);
    ASSERT_EQ(k.size(), 1);
    EXPECT_TRUE(k[0].contains(QStringLiteral("2x Wiener Schnitzel")));
    EXPECT_EQ(printedOf(serverLines(QStringLiteral("124")), QStringLiteral("s")), 2);
}

// The kitchen printer fails while another till pays and clears the table:
// giving the claimed units back leaves the closed cart alone.
TEST_F(KitchenExactlyOnce, GiveBackLeavesACartClosedMeanwhileAlone)
{
    kitchen->holdStatusAnswers(sim::PrinterSimulator::StatusHold::All);  // the clear comes while the ticket is under way
    kitchen->setFault(sim::PrinterSimulator::Fault::PaperOut);  // nothing comes out
    const CartSnapshot cart =
        openCart(QStringLiteral("109"), {cartLine(QStringLiteral("s"), kSchnitzel, QStringLiteral("Wiener Schnitzel"), 1)});
    auto sending = dispatcher().sendOrder(seat(QStringLiteral("109")), kStaff, cartId, cart);
    ASSERT_TRUE(test::waitUntil([&] { return kitchen->heldStatusAnswers() > 0; }));
    await(CartService(context().network()).clearSeat(SeatId::from(QStringLiteral("109"))));  // paid and cleared at another till
    kitchen->releaseStatusAnswers();
    const SendResult result = await(std::move(sending));
    EXPECT_EQ(result.outcome, SendResult::Outcome::PrintFailed);
    EXPECT_FALSE(serverCart(QStringLiteral("109")));  // the table was not opened again
}

// (e) A cancellation ticket that failed is printed by the next send, once.
TEST_F(KitchenExactlyOnce, CancellationPrinterDownPrintsStornoWithTheNextSend)
{
    const TicketSeat table = seat(QStringLiteral("110"));
    const CartSnapshot cart = openCart(QStringLiteral("110"), {
        cartLine(QStringLiteral("s"), kSchnitzel, QStringLiteral("Wiener Schnitzel"), 1, 1),
        cartLine(QStringLiteral("b"), kBeer, QStringLiteral("Bier 0,5 l"), 2, 2, 20),
    });
    dispatcher().queueCancellation(table, cart.lines[0], 1);
    dispatcher().queueCancellation(table, cart.lines[1], 1);
    EXPECT_EQ(dispatcher().pendingCancellationCount(table, kBeer), 1);

    kitchenDown();
    QSignalSpy notices(&dispatcher(), &KitchenDispatcher::failureNotice);
    EXPECT_FALSE(await(dispatcher().printPendingCancellations(table, kStaff)));
    EXPECT_EQ(notices.size(), 1);
    // The bar printed its STORNO; only the kitchen's entry waits.
    const QStringList b = jobs(bar, 1);
    ASSERT_EQ(b.size(), 1);
    EXPECT_TRUE(b[0].contains(QStringLiteral("STORNO")));
    EXPECT_TRUE(b[0].contains(QStringLiteral("1x Bier 0,5 l")));
    EXPECT_EQ(dispatcher().pendingCancellationCount(table, kSchnitzel), 1);
    EXPECT_EQ(dispatcher().pendingCancellationCount(table, kBeer), 0);

    kitchenBack();
    sendServerCart(QStringLiteral("110"));  // nothing unprinted: only the STORNO goes out
    const QStringList k = jobs(kitchen, 1);
    ASSERT_EQ(k.size(), 1);
    EXPECT_TRUE(k[0].contains(QStringLiteral("STORNO")));
    EXPECT_TRUE(k[0].contains(QStringLiteral("1x Wiener Schnitzel")));
    EXPECT_FALSE(dispatcher().hasPendingCancellations(table));

    sendServerCart(QStringLiteral("110"));
    EXPECT_EQ(jobs(kitchen, 1).size(), 1);
    EXPECT_EQ(jobs(bar, 1).size(), 1);
}

// (f) Clearing the cart: the seat is cleared first, then one full STORNO
// carries the printed units on the lines and those taken off before.
TEST_F(KitchenExactlyOnce, ClearCartPrintsOneFullStornoAfterTheSeatIsCleared)
{
    const TicketSeat table = seat(QStringLiteral("111"));
    const CartSnapshot cart = openCart(QStringLiteral("111"), {
        cartLine(QStringLiteral("s"), kSchnitzel, QStringLiteral("Wiener Schnitzel"), 2, 2),
        cartLine(QStringLiteral("n"), QStringLiteral("/product/kaiserschmarrn"), QStringLiteral("Kaiserschmarrn"), 1),
    });
    dispatcher().queueCancellation(table, cartLine(QStringLiteral("t"), QStringLiteral("/product/tomatensuppe"),
                                                   QStringLiteral("Tomatensuppe"), 1, 1),
                                   1);
    bool clearedWhenPrinted = false;
    QObject::connect(kitchen.get(), &sim::PrinterSimulator::jobReceived, [&] {
        clearedWhenPrinted = !dev::openCartOfSeat(server().db(), QStringLiteral("/seat/11"));
    });
    await(dispatcher().clearSeat(table, cart.lines, kStaff));
    const QStringList k = jobs(kitchen, 1);
    ASSERT_EQ(k.size(), 1);
    EXPECT_TRUE(clearedWhenPrinted);
    EXPECT_TRUE(k[0].contains(QStringLiteral("STORNO")));
    EXPECT_TRUE(k[0].contains(QStringLiteral("2x Wiener Schnitzel")));
    EXPECT_TRUE(k[0].contains(QStringLiteral("1x Tomatensuppe")));
    EXPECT_FALSE(k[0].contains(QStringLiteral("Kaiserschmarrn")));  // never printed, nothing to cancel
    EXPECT_TRUE(jobs(bar, 0).isEmpty());
    EXPECT_FALSE(dispatcher().hasPendingCancellations(table));
    EXPECT_FALSE(serverCart(QStringLiteral("111")));
}

TEST_F(KitchenExactlyOnce, ClearSeatRefusedPrintsNoStorno)
{
    const TicketSeat table = seat(QStringLiteral("112"));
    const CartSnapshot cart = openCart(QStringLiteral("112"), {
        cartLine(QStringLiteral("s"), kSchnitzel, QStringLiteral("Wiener Schnitzel"), 2, 2),
    });
    dispatcher().queueCancellation(table, cart.lines[0], 1);
    server().injectReply("POST", QStringLiteral("/api/pos/cart/clear-seat"),
                         dev::DevReply::error(500, QStringLiteral("kaputt")));
    EXPECT_THROW(await(dispatcher().clearSeat(table, cart.lines, kStaff)), std::exception);
    test::spin(50ms);  // shows that nothing prints
    EXPECT_TRUE(jobs(kitchen, 0).isEmpty());
    EXPECT_EQ(dispatcher().pendingCancellationCount(table, kSchnitzel), 1);  // still owed to the kitchen
    EXPECT_EQ(serverLines(QStringLiteral("112")).size(), 1u);
}

// A STORNO follows the rule of the order: no stand-in printer of the other
// station. Without a bar printer it stays owed unless the monitor shows the
// bar.
TEST_F(KitchenExactlyOnce, StornoOfAStationWithoutAPrinterIsOwedUnlessTheMonitorShowsIt)
{
    const struct {
        const char *mode;
        bool owed;
    } cases[] = {{"both", false}, {"printer-only", true}};
    int seatNo = 113;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mode);
        setPrinters(true, false, QLatin1String(c.mode));
        const QString seatId = QString::number(seatNo++);
        const TicketSeat table = seat(seatId);
        const CartSnapshot cart = openCart(seatId, {
            cartLine(QStringLiteral("b"), kBeer, QStringLiteral("Bier 0,5 l"), 2, 1, 20),
        });
        QSignalSpy notices(&dispatcher(), &KitchenDispatcher::failureNotice);
        await(dispatcher().clearSeat(table, cart.lines, kStaff));
        await(dispatcher().whenIdle());
        EXPECT_TRUE(texts(kitchen.get()).isEmpty());  // the kitchen does not stand in
        EXPECT_EQ(dispatcher().pendingCancellationCount(table, kBeer), c.owed ? 1 : 0);
        EXPECT_EQ(notices.size(), c.owed ? 1 : 0);
    }
}

// The till quits with a STORNO its printer refused and a claim the server did
// not take: the next start prints the STORNO and tells the waiter the order
// did not go out; nothing is printed twice or marked unprinted.
TEST_F(KitchenExactlyOnce, AFailedStornoAndAnUnfinishedClaimSurviveARestart)
{
    dispatcher().setRetryDelay(10ms);
    const TicketSeat table = seat(QStringLiteral("130"));
    const CartSnapshot cart = openCart(QStringLiteral("130"), {
        cartLine(QStringLiteral("s"), kSchnitzel, QStringLiteral("Wiener Schnitzel"), 2, 2),
        cartLine(QStringLiteral("b"), kBeer, QStringLiteral("Bier 0,5 l"), 1, std::nullopt, 20),
    });
    kitchenDown();
    dispatcher().queueCancellation(table, cart.lines[0], 1);
    server().injectReply("PUT", QStringLiteral("/api/pos/cart"), dev::DevReply::error(503, QStringLiteral("kaputt")),
                         KitchenDispatcher::kPrintedStateAttempts);
    send(QStringLiteral("130"), cart);
    EXPECT_TRUE(jobs(bar, 0).isEmpty());
    EXPECT_EQ(printedOf(serverLines(QStringLiteral("130")), QStringLiteral("b")), 0);
    ASSERT_TRUE(dispatcher().hasPendingCancellations(table));

    // A new run of the app on the same preferences store.
    kitchenBack();
    AppContext next(m_tempPrefs.open());
    next.printers().hub().settings().closePause = 10ms;
    ASSERT_TRUE(test::waitUntil([&] { return !next.authNotifier().isLoading(); }));
    QSignalSpy notices(&next.kitchenDispatcher(), &KitchenDispatcher::failureNotice);
    next.kitchenDispatcher().resumeUnfinished();
    await(next.kitchenDispatcher().whenIdle());

    const QStringList k = jobs(kitchen, 1);
    ASSERT_EQ(k.size(), 1);
    EXPECT_TRUE(k[0].contains(QStringLiteral("STORNO")));
    EXPECT_TRUE(k[0].contains(QStringLiteral("1x Wiener Schnitzel")));
    EXPECT_TRUE(jobs(bar, 0).isEmpty());
    EXPECT_EQ(printedOf(serverLines(QStringLiteral("130")), QStringLiteral("b")), 0);  // the next send prints it
    ASSERT_EQ(notices.size(), 1);
    EXPECT_EQ(notices[0].at(0).toString(), "Bar 6: Bestellung wurde nicht gesendet – bitte erneut senden");
    EXPECT_FALSE(next.kitchenDispatcher().hasPendingCancellations(table));
    EXPECT_FALSE(next.preferences().containsKey(QStringLiteral("kitchen_unfinished_work")));
}

// A till updated while a send, a STORNO or a printed-count write was
// unfinished finds them as the version before the claim cycle kept them (a
// send's phase a number beside its seat, lines and records) and finishes
// each as that version would have: a claim that landed or whose ticket had
// not begun prints once, a ticket that was under way is not printed again
// but its units are given back and the waiter asks, a queued STORNO prints.
TEST_F(KitchenExactlyOnce, WorkKeptByTheVersionBeforeIsFinishedOnceAfterAnUpdate)
{
    const QString kUnconfirmed = QStringLiteral(
        "Bon beim Beenden unterbrochen – bitte in Küche und Theke nachfragen und, falls er fehlt, erneut senden");
    // The cart shows the units printed, as another till's send would leave it too.
    const QString kMaybeByOther = QStringLiteral(
        "Antwort des Servers fehlte – Bestellung möglicherweise schon von einer anderen Kasse gedruckt: "
        "2× Wiener Schnitzel – bitte in Küche und Theke nachfragen, im Tischplan bei ihm „Drucken“, falls nicht, "
        "„Angekommen“, falls ja");
    const struct {
        const char *name;
        const char *seat;
        int phase;      // claiming, claimed, printing, releasing
        bool landed;    // the claim is on the server cart
        int tickets;    // of the seat at the kitchen in the end
        qint64 printed; // on the server in the end
        QString notice; // after "<seat's name>: "
    } cases[] = {
        {"claim's answer lost, its units shown printed", "102", 0, true, 0, 2, kMaybeByOther},
        {"claim's answer lost, it never landed", "103", 0, false, 0, 0,
         QStringLiteral("Bestellung wurde nicht gesendet – bitte erneut senden")},
        {"claimed, ticket not begun", "104", 1, true, 1, 2, {}},
        {"ticket under way", "105", 2, true, 0, 0, kUnconfirmed},
        {"give-back under way", "106", 3, true, 0, 0, kUnconfirmed},
    };
    auto seatJson = [](const TicketSeat &s) {
        return QJsonObject{{"branchId", s.branchId.key()},
                           {"seatId", s.seatId.toRoute()},
                           {"tableName", s.tableName},
                           {"kioskMode", s.kioskMode}};
    };
    const QJsonObject twoSchnitzel{{"lineId", "s"}, {"productId", kSchnitzel}, {"sideKey", ""}, {"target", 2}, {"units", 2}};
    const std::vector<CartItem> order{cartLine(QStringLiteral("s"), kSchnitzel, QStringLiteral("Wiener Schnitzel"), 2)};
    QJsonArray sends;
    for (const auto &c : cases) {
        const CartSnapshot before = openCart(QLatin1String(c.seat), order);
        CartSnapshot claimed = before;
        if (c.landed)
            claimed = otherTillWrites(QLatin1String(c.seat), [](std::vector<CartItem> &lines) { lines[0].printedQuantity = 2; });
        const CartSnapshot &kept = c.phase == 0 ? before : claimed;
        sends.append(QJsonObject{{"phase", c.phase},
                                 {"cartId", cartId},
                                 {"seat", seatJson(seat(QLatin1String(c.seat)))},
                                 {"staffName", kStaff},
                                 {"lines", toJsonArray(kept.lines)},
                                 {"records", QJsonArray{twoSchnitzel}},
                                 {"held", QJsonArray{}},
                                 {"updatedAt", *kept.updatedAt}});
    }
    // A STORNO queued for table 7 and the printed count of table 8's
    // ticket not yet written.
    const CartSnapshot cancelled = openCart(QStringLiteral("107"), {cartLine(QStringLiteral("s"), kSchnitzel,
                                                                            QStringLiteral("Wiener Schnitzel"), 2, 2)});
    const CartSnapshot marked = openCart(QStringLiteral("108"), order);
    const QJsonObject old{
        {"cancellations", QJsonArray{QJsonObject{{"seat", seatJson(seat(QStringLiteral("107")))},
                                                 {"line", cancelled.lines[0].toJson()},
                                                 {"quantity", 1}}}},
        {"marks", QJsonArray{QJsonObject{{"cartId", cartId},
                                         {"seat", seatJson(seat(QStringLiteral("108")))},
                                         {"lines", toJsonArray(marked.lines)},
                                         {"printed", QJsonArray{twoSchnitzel}},
                                         {"updatedAt", *marked.updatedAt}}}},
        {"sends", sends}};
    prefs().setString(QStringLiteral("kitchen_unfinished_work"), QString::fromUtf8(QJsonDocument(old).toJson()));
    ASSERT_TRUE(prefs().sync());

    AppContext next(m_tempPrefs.open());
    next.printers().hub().settings().closePause = 10ms;
    ASSERT_TRUE(test::waitUntil([&] { return !next.authNotifier().isLoading(); }));
    QSignalSpy notices(&next.kitchenDispatcher(), &KitchenDispatcher::failureNotice);
    next.kitchenDispatcher().resumeUnfinished();
    await(next.kitchenDispatcher().whenIdle());
    const QStringList k = jobs(kitchen, 2);
    auto ticketsOf = [&](const char *seatNo, bool storno) {
        return std::count_if(k.begin(), k.end(), [&](const QString &text) {
            return text.contains(QStringLiteral("Tisch: ") + seat(QLatin1String(seatNo)).tableName) &&
                   text.contains(QStringLiteral("STORNO")) == storno;
        });
    };
    QStringList told;
    for (const QList<QVariant> &notice : notices)
        told.append(notice.at(0).toString());

    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ticketsOf(c.seat, false), c.tickets) << k.join(u"\n----\n").toStdString();
        EXPECT_EQ(printedOf(serverLines(QLatin1String(c.seat)), QStringLiteral("s")), c.printed);
        const QString prefix = seat(QLatin1String(c.seat)).tableName + QStringLiteral(": ");
        EXPECT_EQ(told.filter(prefix), c.notice.isEmpty() ? QStringList() : QStringList{prefix + c.notice});
    }
    EXPECT_TRUE(k.filter(QStringLiteral("Tisch: Tisch 4")).value(0).contains(QStringLiteral("Mitarbeiter: Anna Berger")));
    EXPECT_EQ(ticketsOf("107", true), 1);
    EXPECT_EQ(printedOf(serverLines(QStringLiteral("108")), QStringLiteral("s")), 2);
    EXPECT_EQ(ticketsOf("108", false), 0);
    EXPECT_TRUE(jobs(bar, 0).isEmpty());
    // Only the named claim is kept, for the waiter's "Drucken" or "Angekommen".
    const auto named = next.kitchenDispatcher().owedEntries(BranchId::from(u"/branch/1"));
    ASSERT_EQ(named.size(), 1);
    EXPECT_TRUE(named[0].text.startsWith(seat(QStringLiteral("102")).tableName + QStringLiteral(": 2× Wiener Schnitzel")));
    EXPECT_TRUE(named[0].cut);
}

// ---- this till's own writes in flight -------------------------------------------------

namespace {

// Three Wiener Schnitzel on `seatId`, two surely at the kitchen and the
// third named: the claim of its send landed, its answer was lost. The
// dispatcher reads the table back only when a test asks it to.
class KitchenOwnWrites : public KitchenDispatch {
protected:
    void SetUp() override
    {
        KitchenDispatch::SetUp();
        relay = std::make_unique<test::HttpRelay>(server().port());
        context().serverConfig().setServerUrl(relay->url());
        dispatcher().setRetryDelay(10ms);
        dispatcher().setOwedRetryInterval(20ms);
        dispatcher().setReadBackInterval(1h);
    }

    quint64 nameTheThird(const QString &seatId)
    {
        const CartSnapshot cart =
            openCart(seatId, {cartLine(QStringLiteral("s"), kSchnitzel, QStringLiteral("Wiener Schnitzel"), 3, 2)});
        relay->loseNextAnswer("PUT /api/pos/cart");
        EXPECT_EQ(send(seatId, cart).outcome, SendResult::Outcome::Named);
        const auto named = dispatcher().owedEntries(BranchId::from(u"/branch/1"));
        EXPECT_EQ(named.size(), 1);
        EXPECT_TRUE(texts(kitchen.get()).isEmpty());
        return named.value(0).id;
    }

    // Schnitzel units on the kitchen's tickets: ordered and cancelled.
    std::pair<int, int> schnitzelUnits()
    {
        int ordered = 0, cancelled = 0;
        const QRegularExpression line(QStringLiteral("(\\d+)x Wiener Schnitzel"));
        for (const QString &text : texts(kitchen.get())) {
            for (auto it = line.globalMatch(text); it.hasNext();)
                (text.contains(QStringLiteral("STORNO")) ? cancelled : ordered) += it.next().captured(1).toInt();
        }
        return {ordered, cancelled};
    }

    std::unique_ptr<test::HttpRelay> relay;
};

}  // namespace

// "Stornieren" whose answer is lost (the server cleared the table) and whose
// read-back fails or says nothing: the clear stays kept, the waiter is told
// it is not confirmed, the map names it, and its STORNO prints once a read
// answers.
TEST_F(KitchenOwnWrites, AClearWhoseAnswerAndReadBackFailStaysKeptUntilAReadAnswers)
{
    const struct {
        const char *name;
        dev::DevReply read;
    } cases[] = {
        {"500", dev::DevReply::error(500, QStringLiteral("kaputt"))},
        {"503", dev::DevReply::error(503, QStringLiteral("Wartung"))},
        {"404", dev::DevReply::error(404, QStringLiteral("unbekannt"))},
        {"null", dev::DevReply::json(QJsonObject{{"cart", QJsonValue::Null}})},
        {"cut body", dev::DevReply{200, "{\"cart\": {\"id\"", "application/json"}},
    };
    dispatcher().setClearNamedAfter(0ms);
    QSignalSpy notices(&dispatcher(), &KitchenDispatcher::failureNotice);
    QSignalSpy withdrawn(&dispatcher(), &KitchenDispatcher::noticeWithdrawn);
    int seatNo = 104;
    int stornos = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString seatId = QString::number(++seatNo);
        const TicketSeat table = seat(seatId);
        const CartSnapshot cart = openCart(seatId, {
            cartLine(QStringLiteral("s"), kSchnitzel, QStringLiteral("Wiener Schnitzel"), 2, 2),
            cartLine(QStringLiteral("n"), QStringLiteral("/product/kaiserschmarrn"), QStringLiteral("Kaiserschmarrn"), 1),
        });
        relay->loseNextAnswer("POST /api/pos/cart/clear-seat");
        server().injectReply("GET", QStringLiteral("/api/pos/cart"), c.read, 3);
        notices.clear();
        withdrawn.clear();
        try {
            await(dispatcher().clearSeat(table, cart.lines, kStaff, cart.updatedAt, cartId));
            ADD_FAILURE() << "a clear nobody confirmed was taken as done";
        } catch (const std::exception &e) {
            EXPECT_TRUE(QString::fromUtf8(e.what()).startsWith(QStringLiteral("Stornieren von ") + table.tableName +
                                                                QStringLiteral(" nicht bestätigt")))
                << e.what();
        }
        ++stornos;
        ASSERT_TRUE(test::waitUntil([&] { return kitchen->jobs().size() == stornos; }));
        EXPECT_TRUE(kitchen->jobs().last().text.contains(QStringLiteral("STORNO")));
        EXPECT_TRUE(kitchen->jobs().last().text.contains(QStringLiteral("2x Wiener Schnitzel")));
        EXPECT_FALSE(kitchen->jobs().last().text.contains(QStringLiteral("Kaiserschmarrn")));
        ASSERT_GE(notices.size(), 1);
        EXPECT_TRUE(notices.first().at(0).toString().startsWith(QStringLiteral("Stornieren von ") + table.tableName));
        ASSERT_EQ(withdrawn.size(), 1);  // answered: the map's name of it goes
        EXPECT_EQ(withdrawn.first().at(0), notices.first().at(1));
    }
    EXPECT_EQ(jobs(kitchen, stornos).size(), stornos);  // each once
}

// "Stornieren" at the till that named a unit, its answer held while the
// named entry's "Drucken" reads the table: the clear is this till's own, so
// the entry is neither taken as cancelled elsewhere nor printed, and the
// clear's STORNO takes the named unit first (the kitchen had two).
TEST_F(KitchenOwnWrites, ANamedTableReadWhileThisTillsClearIsUnansweredTakesItForThisTills)
{
    const QString seatId = QStringLiteral("105");
    const quint64 id = nameTheThird(seatId);
    const auto shown = serverCart(seatId);
    ASSERT_TRUE(shown);
    QSignalSpy notices(&dispatcher(), &KitchenDispatcher::failureNotice);
    relay->holdNextAnswer("POST /api/pos/cart/clear-seat");
    auto clearing = dispatcher().clearSeat(seat(seatId), shown->items, kStaff, shown->updatedAt, shown->id);
    ASSERT_TRUE(test::waitUntil([&] { return relay->held() == 1; }));
    ASSERT_FALSE(serverCart(seatId));  // the server cleared it
    dispatcher().actOnOwed(id, NamedAction::Print);
    ASSERT_TRUE(test::waitUntil([&] { return notices.size() >= 1; }));
    EXPECT_FALSE(notices.first().at(0).toString().contains(QStringLiteral("anderen Kasse")))
        << notices.first().at(0).toString().toStdString();
    ASSERT_EQ(dispatcher().owedEntries(BranchId::from(u"/branch/1")).size(), 1);
    relay->releaseHeld();
    await(std::move(clearing));
    await(dispatcher().whenIdle());
    EXPECT_EQ(schnitzelUnits(), std::make_pair(0, 2));
    // Its "Drucken" now: the station never had the third, nothing to print or cancel.
    dispatcher().actOnOwed(id, NamedAction::Print);
    await(dispatcher().whenIdle());
    EXPECT_TRUE(dispatcher().owedEntries(BranchId::from(u"/branch/1")).isEmpty());
    EXPECT_EQ(schnitzelUnits(), std::make_pair(0, 2));
}

// Another till moves the named table to a free one; this till cancels
// there: the named unit is taken first, whichever table the line is on.
TEST_F(KitchenOwnWrites, ANamedUnitStaysNamedWhenAnotherTillMovesItsTable)
{
    const quint64 id = nameTheThird(QStringLiteral("114"));
    auto before = serverCart(QStringLiteral("114"));
    ASSERT_TRUE(before);
    CartOperationsService other(context().apiClient());
    await(other.transferTable(QStringLiteral("/branch/1"), before->id, before->updatedAt, SeatId::from(u"/seat/114"),
                              QStringLiteral("/staff/2"), SeatId::from(u"/seat/115")));
    const TicketSeat moved = seat(QStringLiteral("115"));
    // "Weniger" at the new table: the write lands, then the cancellation.
    auto cart = serverCart(QStringLiteral("115"));
    ASSERT_TRUE(cart);
    CartItem line = cart->items.at(0);
    const CartItem was = line;
    line.quantity = 2;
    line.printedQuantity = 2;
    const auto stamp = await(context().cartService().updateCart(cart->id, {line}, std::nullopt, cart->updatedAt));
    dispatcher().queueCancellation(moved, was, 1);
    await(dispatcher().printPendingCancellations(moved, kStaff));
    EXPECT_EQ(schnitzelUnits(), std::make_pair(0, 0));  // the named unit waits on its entry
    // "Stornieren" there: the two surely made.
    await(dispatcher().clearSeat(moved, {line}, kStaff, stamp, cart->id));
    await(dispatcher().whenIdle());
    EXPECT_EQ(schnitzelUnits(), std::make_pair(0, 2));
    // "Angekommen": the kitchen had it after all, its STORNO is owed now.
    dispatcher().actOnOwed(id, NamedAction::Arrived);
    await(dispatcher().whenIdle());
    EXPECT_EQ(schnitzelUnits(), std::make_pair(0, 3));
    EXPECT_TRUE(dispatcher().owedEntries(BranchId::from(u"/branch/1")).isEmpty());
}
