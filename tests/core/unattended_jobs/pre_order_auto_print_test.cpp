// The pre-order printer against the in-process stand-in and printer
// simulators, on a virtual clock: polls fire when the test moves the clock.
#include "services/printing/printer_provider.h"
#include "printer_simulator.h"

#include "config/server_config.h"
#include "network/api_client.h"
#include "providers/app_context.h"
#include "providers/pos_settings_providers.h"
#include "services/pre_orders/pre_order_auto_print_controller.h"
#include "services/printing/printer_io.h"
#include "services/printing/printer_service.h"

#include "support/dev_server_fixture.h"
#include "support/cups_queue.h"
#include "support/http_relay.h"
#include "support/log_capture.h"
#include "support/tcp_peers.h"

#include "dev_json.h"

#include <QCoro/QCoroSignal>

#include <QSignalSpy>

#include <memory>

using namespace velquarin;
using namespace std::chrono_literals;
using std::chrono::milliseconds;

namespace {

// Timers on a clock that only the test moves, without a spread unless the
// test gives one; a timer whose context is gone never fires.
class VirtualClock {
public:
    PollTimers timers(std::function<milliseconds(milliseconds)> spread = {})
    {
        PollTimers t;
        t.once = [this](QObject *context, milliseconds delay, std::function<void()> fire) {
            add(context, delay, std::move(fire));
        };
        t.spread = std::move(spread);
        return t;
    }

    // Moves the clock to `t`, firing every timer due on the way in order.
    void advanceTo(milliseconds t)
    {
        for (;;) {
            std::shared_ptr<Timer> next;
            for (const auto &timer : m_timers) {
                if (!timer->stopped && timer->context && timer->due <= t && (!next || timer->due < next->due))
                    next = timer;
            }
            if (!next)
                break;
            m_now = next->due;
            next->stopped = true;
            next->fire();
        }
        m_now = t;
    }
    milliseconds now() const { return m_now; }

private:
    struct Timer {
        QPointer<QObject> context;
        milliseconds due;
        std::function<void()> fire;
        bool stopped = false;
    };
    void add(QObject *context, milliseconds delay, std::function<void()> fire)
    {
        m_timers.push_back(std::make_shared<Timer>(Timer{context, m_now + delay, std::move(fire)}));
    }

    milliseconds m_now{0};
    std::vector<std::shared_ptr<Timer>> m_timers;
};

// A local printer whose jobs wait until the test lets them end.
class HeldLocalPrinter : public QObject {
    Q_OBJECT
public:
    PreOrderAutoPrintController::TicketJob ticketJob()
    {
        return [this](std::optional<PrinterInfo>, KitchenTicket ticket,
                      std::function<void()>) -> QCoro::Task<TicketPrinter::Outcome> {
            tickets.append(ticket.title);
            co_await qCoro(this, &HeldLocalPrinter::released);
            co_return TicketPrinter::Outcome::Printed;
        };
    }
    PreOrderAutoPrintController::ReceiptJob receiptJob()
    {
        return [this](std::optional<PrinterInfo>, CustomerReceipt receipt,
                      std::function<void()> sending) -> QCoro::Task<bool> {
            receipts.append(receipt.receiptNumber);
            if (sending)
                sending();  // its bytes are out while the printer holds its answer
            co_await qCoro(this, &HeldLocalPrinter::released);
            co_return true;
        };
    }
    QStringList tickets;
    QStringList receipts;

signals:
    void released();
};

class PreOrderAutoPrintTest : public test::DevServerTest {
protected:
    void SetUp() override
    {
        DevServerTest::SetUp();
        context().printers().hub().settings().closePause = 5ms;
        context().printers().hub().availability().clear();
        context().printers().hub().availability().setClock([this] { return m_clock.now(); });
        ASSERT_TRUE(m_kitchen.listen());
        ASSERT_TRUE(m_bar.listen());
        setPrinters(QStringLiteral("/branch/1"), m_kitchen.port(), m_bar.port());
    }
    void TearDown() override
    {
        // Jobs end before the stand-in and the printers go.
        test::waitUntil([this] { return !m_controller || m_controller->jobsInFlight().isEmpty(); }, 3000ms);
        m_controller = nullptr;
        DevServerTest::TearDown();
    }

    // The printers of a branch's settings; port 0 leaves one out. The bar
    // may sit on another loopback address: the till remembers a failed
    // printer by its address.
    void setPrinters(const QString &branch, quint16 kitchenPort, quint16 barPort,
                     const QString &barHost = QStringLiteral("127.0.0.1"))
    {
        auto printer = [](const char *id, const QString &host, quint16 port) {
            if (port == 0)
                return QJsonValue();
            return QJsonValue(QJsonObject{{"id", QLatin1String(id)}, {"name", "P"}, {"ipAddress", host},
                                          {"model", "tm-m30"}, {"port", port}});
        };
        const QJsonObject settings{{"id", "/pos-settings/x"},
                                   {"branchId", branch},
                                   {"monitorEnabled", false},
                                   {"orderOutputMode", "printer-only"},
                                   {"kitchenPrinter", printer("/printer/kitchen", QStringLiteral("127.0.0.1"), kitchenPort)},
                                   {"barPrinter", printer("/printer/bar", barHost, barPort)},
                                   {"erpEnabled", false}};
        dev::exec(server().db(), QStringLiteral("INSERT OR REPLACE INTO pos_settings(branch_id, data) VALUES (?, ?)"),
                  {branch, dev::jsonText(settings)});
    }

    // A pre-order of /branch/1 that is due now: a Schnitzel for the kitchen
    // and, with `withBar`, a Cola for the bar.
    void addDuePreOrder(const QString &id, bool withBar = true)
    {
        QJsonArray items{QJsonObject{{"productId", "/product/schnitzel"}, {"productName", "Wiener Schnitzel"},
                                     {"quantity", 2}, {"price", 16.9}, {"tax", 10}}};
        if (withBar)
            items.append(QJsonObject{{"productId", "/product/cola"}, {"productName", "Cola 0,33 l"},
                                     {"quantity", 1}, {"price", 4.2}, {"tax", 20}});
        const QJsonObject data{{"id", id}, {"scheduledFor", "2026-05-01T16:30:00Z"}, {"seatId", "/seat/105"},
                               {"items", items}};
        dev::exec(server().db(),
                  QStringLiteral("INSERT INTO pre_orders(id, branch_id, scheduled_for_ms, data) VALUES (?, '/branch/1', 0, ?)"),
                  {id, dev::jsonText(data)});
    }

    PreOrderAutoPrintController &controller(const QString &branch = QStringLiteral("1"))
    {
        m_controller = &context().preOrderAutoPrintControllerProvider(BranchId::from(branch));
        m_controller->setTimers(m_clock.timers());
        return *m_controller;
    }

    int duePolls() { return server().received("GET", QStringLiteral("/api/pos/pre-orders/due")).size(); }
    QList<dev::ReceivedRequest> marks()
    {
        QList<dev::ReceivedRequest> out;
        for (const auto &r : server().received())
            if (r.path.endsWith(QLatin1String("/mark-printed")))
                out.append(r);
        return out;
    }
    // Moves the clock and waits until the poll it fires has ended and its jobs with it.
    // At `t` no further poll has come: still `polls` in all.
    void quietAt(milliseconds t, int polls)
    {
        m_clock.advanceTo(t);
        test::spin(50ms);  // shows that no further poll comes
        EXPECT_EQ(duePolls(), polls) << "at " << t.count();
    }
    void pollAt(milliseconds t, int expectedPolls)
    {
        m_clock.advanceTo(t);
        ASSERT_TRUE(test::waitUntil([&] { return duePolls() >= expectedPolls && !m_controller->isPolling(); }))
            << "poll at " << t.count();
        ASSERT_TRUE(test::waitUntil([&] { return m_controller->jobsInFlight().isEmpty(); }));
    }
    static QStringList texts(const sim::PrinterSimulator &sim)
    {
        QStringList out;
        for (const auto &job : sim.jobs())
            out.append(job.text);
        return out;
    }

    VirtualClock m_clock;
    sim::PrinterSimulator m_kitchen;
    sim::PrinterSimulator m_bar;
    PreOrderAutoPrintController *m_controller = nullptr;
};

TEST_F(PreOrderAutoPrintTest, PollsFiveSecondsAfterStartThenEveryThirtyCountedFromStart)
{
    auto &c = controller();
    c.start();
    c.start();  // a second start changes nothing
    quietAt(4999ms, 0);
    pollAt(5000ms, 1);
    quietAt(29999ms, 1);
    pollAt(30000ms, 2);
    pollAt(60000ms, 3);

    // Closing the map stops the periodic polls; the next opening restarts them.
    c.stop();
    quietAt(200000ms, 3);
    c.start();
    pollAt(205000ms, 4);
    pollAt(230000ms, 5);
}

TEST_F(PreOrderAutoPrintTest, FirstPollStillRunsWhenTheMapClosesEarlyAndNothingAfterDispose)
{
    auto &c = controller();
    c.start();
    m_clock.advanceTo(1000ms);
    c.stop();
    pollAt(5000ms, 1);
    quietAt(120000ms, 1);

    c.dispose();
    c.start();
    quietAt(300000ms, 1);
    EXPECT_FALSE(c.isRunning());
}

TEST_F(PreOrderAutoPrintTest, PrintsTicketsAndReceiptOnceAndMarksEachSlot)
{
    addDuePreOrder(QStringLiteral("/pre-order/7"));
    test::LogCapture log;
    auto &c = controller();
    c.start();
    pollAt(5000ms, 1);

    // Kitchen printer: the kitchen ticket and the customer receipt; bar: the bar ticket.
    ASSERT_TRUE(test::waitUntil([&] { return m_kitchen.jobs().size() == 2 && m_bar.jobs().size() == 1; }));
    const QString kitchen = texts(m_kitchen).join(u'\n');
    EXPECT_TRUE(kitchen.contains(u"2x Wiener Schnitzel")) << kitchen.toStdString();
    EXPECT_TRUE(kitchen.contains(u"Tisch: Tisch 105")) << kitchen.toStdString();
    EXPECT_TRUE(kitchen.contains(u"V-7")) << kitchen.toStdString();
    EXPECT_TRUE(texts(m_bar).join(u'\n').contains(u"1x Cola 0,33 l"));
    EXPECT_TRUE(log.contains(QStringLiteral("[PreOrderAutoPrint] 1 fällige Vorbestellung(en) gefunden — beginne Druck.")));

    const auto marked = marks();
    ASSERT_EQ(marked.size(), 2);
    QSet<QString> bodies;
    for (const auto &m : marked) {
        EXPECT_EQ(m.path, QStringLiteral("/api/pos/pre-orders/7/mark-printed"));
        bodies.insert(m.json().value("slot").toString() + u' ' + m.json().value("printerId").toString());
    }
    EXPECT_EQ(bodies, (QSet<QString>{QStringLiteral("kitchen /printer/kitchen"), QStringLiteral("bar /printer/bar")}));

    // Marked on the server: the later polls find nothing to print.
    pollAt(30000ms, 2);
    pollAt(60000ms, 3);
    EXPECT_EQ(m_kitchen.jobs().size(), 2);
    EXPECT_EQ(m_bar.jobs().size(), 1);
}

// The Bestellbon is priced as the checkout's receipt: a dish's unit price
// with its side (16,90 + 3,50), and the VAT of each rate on its own line.
TEST_F(PreOrderAutoPrintTest, TheBestellbonPricesADishWithItsSidesAndTheVatPerRate)
{
    const QJsonArray items{
        QJsonObject{{"productId", "/product/schnitzel"}, {"productName", "Wiener Schnitzel"}, {"quantity", 2},
                    {"price", 16.9}, {"tax", 10},
                    {"sides", QJsonArray{QJsonObject{{"id", "/side/salat"}, {"name", "Salat"}, {"price", 3.5}}}}},
        QJsonObject{{"productId", "/product/cola"}, {"productName", "Cola 0,33 l"}, {"quantity", 1}, {"price", 4.2},
                    {"tax", 20}}};
    const QJsonObject data{{"id", "/pre-order/9"}, {"scheduledFor", "2026-05-01T16:30:00Z"}, {"seatId", "/seat/105"},
                           {"items", items}};
    dev::exec(server().db(),
              QStringLiteral("INSERT INTO pre_orders(id, branch_id, scheduled_for_ms, data) VALUES (?, '/branch/1', 0, ?)"),
              {QStringLiteral("/pre-order/9"), dev::jsonText(data)});
    controller().start();
    pollAt(5000ms, 1);
    ASSERT_TRUE(test::waitUntil([&] { return m_kitchen.jobs().size() == 2; }));
    QString bon;
    for (const QString &text : texts(m_kitchen)) {
        if (text.contains(u"V-9"))
            bon = text;
    }
    ASSERT_FALSE(bon.isEmpty()) << texts(m_kitchen).join(u'\n').toStdString();
    QStringList lines;
    for (const QString &l : bon.split(u'\n'))
        lines << l.section(u'|', 1).simplified();
    const auto has = [&](const QString &line) { return lines.contains(line); };
    // 2 × (16,90 + 3,50) = 40,80; VAT 10 % of 40,80 is 3,71, 20 % of 4,20 is 0,70.
    EXPECT_TRUE(has("2x Wiener Schnitzel € 20,40 € 40,80")) << bon.toStdString();
    EXPECT_TRUE(has("1x Cola 0,33 l € 4,20 € 4,20")) << bon.toStdString();
    EXPECT_TRUE(has("MwSt 10%: € 3,71")) << bon.toStdString();
    EXPECT_TRUE(has("MwSt 20%: € 0,70")) << bon.toStdString();
    EXPECT_TRUE(has("MwSt gesamt: € 4,41")) << bon.toStdString();
}

TEST_F(PreOrderAutoPrintTest, PrinterDownIsPrintedOnceByALaterPollAndTheReceiptIsNotRepeated)
{
    // Nobody listens at the bar printer's address at first.
    const QHostAddress barHost(QStringLiteral("127.0.0.2"));
    const quint16 barPort = test::closedPort();
    setPrinters(QStringLiteral("/branch/1"), m_kitchen.port(), barPort, barHost.toString());
    addDuePreOrder(QStringLiteral("/pre-order/8"));
    test::LogCapture log;
    auto &c = controller();
    c.start();
    QSignalSpy told(&c, &PreOrderAutoPrintController::failureNotice);
    pollAt(5000ms, 1);
    ASSERT_TRUE(test::waitUntil([&] { return m_kitchen.jobs().size() == 2; }));
    EXPECT_TRUE(log.contains(QStringLiteral("[PreOrderAutoPrint] ❌ bar fehlgeschlagen für /pre-order/8")));
    // Both slots were claimed before they printed: the server lists neither
    // any more, and the bar's claim stays with this till.
    ASSERT_EQ(marks().size(), 2);
    EXPECT_EQ(c.claims(), QStringList{QStringLiteral("/pre-order/8#bar")});
    ASSERT_EQ(told.size(), 1);
    EXPECT_EQ(told[0].at(0).toString(), "Vorbestellung Tisch 105: Druck fehlgeschlagen (THEKE) – wird beim nächsten "
                                        "Abruf erneut gedruckt, bitte Drucker prüfen");

    // Still down at the next poll: tried again, not named again.
    pollAt(30000ms, 3);
    EXPECT_EQ(told.size(), 1);
    // Back on the next poll: only the bar ticket, once; the receipt printed already.
    sim::PrinterSimulator bar;
    ASSERT_TRUE(bar.listen(barPort, barHost));
    pollAt(60000ms, 4);
    ASSERT_TRUE(test::waitUntil([&] { return bar.jobs().size() == 1; })) << log.joined().toStdString();
    pollAt(90000ms, 5);
    pollAt(120000ms, 6);
    EXPECT_EQ(bar.jobs().size(), 1);
    EXPECT_EQ(m_kitchen.jobs().size(), 2);
    EXPECT_EQ(marks().size(), 2);
    EXPECT_TRUE(c.claims().isEmpty());
    EXPECT_TRUE(c.completedReceipts().contains(QStringLiteral("/pre-order/8")));
}

// The back office lists a slot as due again after this till printed it (its
// mark undone): the till prints it again, once.
TEST_F(PreOrderAutoPrintTest, ASlotListedAgainAfterItPrintedIsPrintedAgainOnce)
{
    addDuePreOrder(QStringLiteral("/pre-order/16"), false);
    auto &c = controller();
    c.start();
    pollAt(5000ms, 2);
    ASSERT_TRUE(test::waitUntil([&] { return m_kitchen.jobs().size() == 2 && marks().size() == 1; }));

    dev::exec(server().db(), QStringLiteral("UPDATE pre_orders SET printed_kitchen = 0 WHERE id = '/pre-order/16'"));
    m_clock.advanceTo(30000ms);
    ASSERT_TRUE(test::waitUntil([&] { return m_kitchen.jobs().size() == 3 && marks().size() == 2; }));
    pollAt(60000ms, 5);
    pollAt(90000ms, 6);
    const QStringList kitchen = texts(m_kitchen);
    EXPECT_EQ(kitchen.filter(QStringLiteral("Mitarbeiter: ")).size(), 2);  // the ticket twice
    EXPECT_EQ(kitchen.filter(QStringLiteral("V-16")).size(), 1);           // the receipt once
    EXPECT_EQ(marks().size(), 2);
}

TEST_F(PreOrderAutoPrintTest, HeldJobsAreNotDoubledByTheNextPoll)
{
    addDuePreOrder(QStringLiteral("/pre-order/9"));
    HeldLocalPrinter local;
    auto &c = controller();
    c.setReceiptJob(local.receiptJob());
    c.setTicketJob(local.ticketJob());
    c.start();
    m_clock.advanceTo(5000ms);
    ASSERT_TRUE(test::waitUntil([&] { return local.tickets.size() == 2 && local.receipts.size() == 1; }));
    EXPECT_EQ(c.jobsInFlight(), (QSet<QString>{QStringLiteral("/pre-order/9#kitchen"), QStringLiteral("/pre-order/9#bar"),
                                                QStringLiteral("/pre-order/9#order-receipt")}));
    // Claimed before they print: both slots are marked with the backend
    // printer ids while the jobs are held.
    EXPECT_EQ(marks().size(), 2);
    m_clock.advanceTo(30000ms);
    // The server no longer lists the claimed slots: the poll asks once.
    ASSERT_TRUE(test::waitUntil([&] { return duePolls() == 3 && !c.isPolling(); }));
    test::spin(50ms);  // shows that nothing more prints or is marked
    EXPECT_EQ(local.tickets.size(), 2);
    EXPECT_EQ(local.receipts.size(), 1);

    // Released: nothing prints again and nothing more is marked.
    emit local.released();
    ASSERT_TRUE(test::waitUntil([&] { return c.jobsInFlight().isEmpty(); }));
    EXPECT_TRUE(c.claims().isEmpty());
    pollAt(60000ms, 4);
    EXPECT_EQ(marks().size(), 2);
    EXPECT_EQ(local.tickets.size(), 2);
    EXPECT_EQ(local.receipts.size(), 1);
    EXPECT_TRUE(m_kitchen.jobs().isEmpty());
}

TEST_F(PreOrderAutoPrintTest, APollPendingWhileAnotherBranchOpensUsesItsOwnBranchPrinters)
{
    sim::PrinterSimulator otherKitchen;
    sim::PrinterSimulator otherBar;
    ASSERT_TRUE(otherKitchen.listen());
    ASSERT_TRUE(otherBar.listen());
    setPrinters(QStringLiteral("/branch/2"), otherKitchen.port(), otherBar.port());
    addDuePreOrder(QStringLiteral("/pre-order/10"));

    auto &first = controller(QStringLiteral("1"));
    context().currentBranchIdProvider().set(BranchId::from(u"1"));
    first.start();
    m_clock.advanceTo(1000ms);
    first.stop();
    // The map of branch 2 opens before the first poll of branch 1 is due.
    context().currentBranchIdProvider().set(BranchId::from(u"2"));
    context().preOrderAutoPrintControllerProvider(BranchId::from(u"2")).setTimers(m_clock.timers());
    context().preOrderAutoPrintControllerProvider(BranchId::from(u"2")).start();
    m_clock.advanceTo(5000ms);
    ASSERT_TRUE(test::waitUntil([&] { return m_kitchen.jobs().size() == 2 && m_bar.jobs().size() == 1; }));
    ASSERT_TRUE(test::waitUntil([&] { return first.jobsInFlight().isEmpty(); }));
    EXPECT_TRUE(otherKitchen.jobs().isEmpty());
    EXPECT_TRUE(otherBar.jobs().isEmpty());
    context().preOrderAutoPrintControllerProvider(BranchId::from(u"2")).dispose();
}

TEST_F(PreOrderAutoPrintTest, DisabledOrUnreadableAnswersPrintNothingAndPollingGoesOn)
{
    addDuePreOrder(QStringLiteral("/pre-order/11"));
    const QString due = QStringLiteral("/api/pos/pre-orders/due");
    server().injectReply("GET", due,
                         dev::DevReply::json(QJsonObject{{"disabled", true}, {"items", QJsonArray{QJsonObject{}}}}));
    test::LogCapture log;
    auto &c = controller();
    c.start();
    pollAt(5000ms, 1);
    EXPECT_TRUE(log.contains(
        QStringLiteral("[PreOrderAutoPrint] Filiale hat Auto-Print deaktiviert — überspringe Polling.")));

    server().injectReply("GET", due, dev::DevReply::json(QJsonObject{{"items", QJsonArray{QJsonObject{{"preOrder", 5}}}}}));
    pollAt(30000ms, 2);
    EXPECT_TRUE(log.contains(QStringLiteral("[PreOrderAutoPrint] Polling fehlgeschlagen:")));
    server().injectReply("GET", due, dev::DevReply::error(500, QStringLiteral("kaputt")));
    pollAt(60000ms, 3);
    EXPECT_TRUE(m_kitchen.jobs().isEmpty());

    // The settings of the branch cannot be read: nothing is printed on a guess.
    dev::exec(server().db(), QStringLiteral("DELETE FROM pos_settings WHERE branch_id = '/branch/1'"));
    log.clear();
    pollAt(90000ms, 4);
    EXPECT_TRUE(log.contains(QStringLiteral("[PreOrderAutoPrint] Polling fehlgeschlagen: POS-Einstellungen")));
    EXPECT_TRUE(m_kitchen.jobs().isEmpty());
    EXPECT_TRUE(marks().isEmpty());

    // Readable again: printed at the next poll.
    setPrinters(QStringLiteral("/branch/1"), m_kitchen.port(), m_bar.port());
    pollAt(120000ms, 5);
    ASSERT_TRUE(test::waitUntil([&] { return m_kitchen.jobs().size() == 2 && m_bar.jobs().size() == 1; }));
}

TEST_F(PreOrderAutoPrintTest, WithoutAnyPrinterNothingIsMarked)
{
    setPrinters(QStringLiteral("/branch/1"), 0, 0);
    addDuePreOrder(QStringLiteral("/pre-order/12"), false);
    test::LogCapture log;
    auto &c = controller();
    c.start();
    pollAt(5000ms, 1);
    EXPECT_TRUE(log.contains(QStringLiteral(
        "[PreOrderAutoPrint] Kein lokaler Drucker verbunden und kein Netzwerk-Drucker im Backend konfiguriert")));
    EXPECT_TRUE(log.contains(QStringLiteral("[PreOrderAutoPrint] Bestellbon: weder lokaler noch Netzwerk-Drucker verfügbar")));
    EXPECT_TRUE(marks().isEmpty());
}

// Pre-order tickets keep the station rule of every kitchen ticket: on a
// till whose own printer (a real CUPS queue) is not set to print kitchen and
// bar, a station without a branch printer prints nothing and stays unmarked
// (due again at the next poll) instead of landing on the till's printer.
TEST_F(PreOrderAutoPrintTest, AStationWithoutAPrinterIsNotPrintedOnTheTillsOwnPrinter)
{
    sim::PrinterSimulator local;
    ASSERT_TRUE(local.listen());
    test::CupsTestQueue queue(local.port());
    ASSERT_TRUE(queue.created());
    context().printers().settings().saveUsbPrinterConfig(queue.name());
    prefs().setBool(printer_keys::kLocalHandlesKitchenBar, false);
    for (const QString &key : {printer_keys::kLocalHandlesKitchenBar, QStringLiteral("use_backend_printer_settings"),
                               QStringLiteral("printer_connection_type"), QStringLiteral("usb_printer_device")})
        context().printers().settings().invalidate(key);
    setPrinters(QStringLiteral("/branch/1"), m_kitchen.port(), 0);
    addDuePreOrder(QStringLiteral("/pre-order/20"));
    auto &c = controller();
    c.start();
    pollAt(5000ms, 1);

    // The kitchen ticket and the receipt on the kitchen printer; the bar
    // ticket nowhere, and only the kitchen slot marked.
    ASSERT_TRUE(test::waitUntil([&] { return m_kitchen.jobs().size() == 2; }));
    ASSERT_EQ(marks().size(), 1);
    EXPECT_EQ(marks()[0].json().value("slot").toString(), QStringLiteral("kitchen"));
    pollAt(30000ms, 2);
    test::spin(300ms);  // shows that nothing more prints or is marked
    EXPECT_TRUE(local.jobs().isEmpty()) << texts(local).join(u'\n').toStdString();
    EXPECT_EQ(marks().size(), 1);
}

// A claim whose mark the server did not take (503) is not printed: a
// restart of the till asks the marks again with the claims' own keys, and
// each ticket and the receipt print once.
TEST_F(PreOrderAutoPrintTest, AClaimWhoseMarkFailedIsAskedAgainAndPrintedOnce)
{
    addDuePreOrder(QStringLiteral("/pre-order/13"));
    server().injectReply("POST", QStringLiteral("/api/pos/pre-orders/13/mark-printed"), dev::DevReply::error(503, "weg"), 2);
    auto &c = controller();
    c.start();
    pollAt(5000ms, 1);
    ASSERT_TRUE(test::waitUntil([&] { return marks().size() == 2 && c.jobsInFlight().isEmpty(); }));
    test::spin(50ms);  // shows that nothing more prints or is marked
    EXPECT_TRUE(m_kitchen.jobs().isEmpty());  // nothing taken, nothing printed
    EXPECT_TRUE(m_bar.jobs().isEmpty());
    EXPECT_EQ(c.claims().size(), 2);

    // A restart: the new run holds both claims and asks for them.
    c.dispose();
    AppContext restarted(m_tempPrefs.open());
    auto &again = restarted.preOrderAutoPrintControllerProvider(BranchId::from(u"1"));
    again.setTimers(m_clock.timers());
    m_controller = &again;
    again.start();
    pollAt(m_clock.now() + 5000ms, 3);
    ASSERT_TRUE(test::waitUntil([&] { return m_kitchen.jobs().size() == 2 && m_bar.jobs().size() == 1; }));
    EXPECT_EQ(marks().size(), 4);
    pollAt(m_clock.now() + 30000ms, 5);
    test::spin(50ms);  // shows that nothing more prints or is marked
    EXPECT_EQ(marks().size(), 4);
    EXPECT_EQ(m_kitchen.jobs().size(), 2);
    EXPECT_EQ(m_bar.jobs().size(), 1);
    // Every ask of a slot carried its claim's one key.
    QHash<QString, QSet<QString>> keys;
    for (const auto &m : marks())
        keys[m.json().value("slot").toString()].insert(m.json().value("idempotencyKey").toString());
    EXPECT_EQ(keys.value("kitchen").size(), 1);
    EXPECT_EQ(keys.value("bar").size(), 1);
    EXPECT_FALSE(restarted.preferences().containsKey(PreOrderAutoPrintController::kClaimsPreference));
    EXPECT_FALSE(restarted.preferences().containsKey(PreOrderAutoPrintController::kUnmarkedPreference));
    m_controller = nullptr;
    again.dispose();
}

// An answer that crossed a finished mark (produced before the server took
// it) lists the slot once more: it is not printed again.
TEST_F(PreOrderAutoPrintTest, AnAnswerThatCrossedTheMarkPrintsNothing)
{
    addDuePreOrder(QStringLiteral("/pre-order/14"));
    const HttpResponse before = test::await(context().apiClient().get(
        QStringLiteral("/api/pos/pre-orders/due"), {{QStringLiteral("branchId"), QStringLiteral("/branch/1")}}));
    auto &c = controller();
    c.start();
    pollAt(5000ms, 1);
    ASSERT_TRUE(test::waitUntil([&] { return m_kitchen.jobs().size() == 2 && m_bar.jobs().size() == 1 && marks().size() == 2; }));

    // Both answers of the next poll (the second right before claiming): the
    // claims meet this till's own marks and are refused.
    server().injectReply("GET", QStringLiteral("/api/pos/pre-orders/due"), dev::DevReply::json(before.data), 2);
    pollAt(30000ms, 2);
    ASSERT_TRUE(test::waitUntil([&] { return marks().size() == 4 && c.jobsInFlight().isEmpty(); }));
    test::spin(50ms);  // shows that nothing more prints or is marked
    EXPECT_EQ(m_kitchen.jobs().size(), 2);
    EXPECT_EQ(m_bar.jobs().size(), 1);
    EXPECT_TRUE(c.claims().isEmpty());
    pollAt(60000ms, 3);
    EXPECT_EQ(marks().size(), 4);
}

// Two tills on the map poll at the same moment; the settings of one come
// late. The other prints and marks meanwhile: the late one asks again right
// before printing, and each ticket and the receipt print once.
TEST_F(PreOrderAutoPrintTest, WhatAnotherTillMarkedWhileThisOneLoadedItsSettingsIsNotPrintedAgain)
{
    addDuePreOrder(QStringLiteral("/pre-order/15"));
    // The server address is one per process: both tills go through the
    // relay. This till has its settings already; the other asks for them.
    test::HttpRelay relay(server().port());
    context().serverConfig().setServerUrl(relay.url());
    test::await(context().posSettingsByBranchProvider(BranchId::from(u"1")).future());
    test::TempPreferences otherPrefs;
    AppContext other(otherPrefs.open());
    ServerConfigService::setServerUrl(other.preferences(), relay.url());
    other.printers().hub().settings().closePause = 5ms;
    // The late till's list of due orders is in, its settings held until this till has printed and marked.
    test::HttpRelay::markTill(other.network(), "late");
    relay.holdNext(test::HttpRelay::from("late", "GET /api/pos/settings"));
    PreOrderAutoPrintController &late = other.preOrderAutoPrintControllerProvider(BranchId::from(u"1"));
    late.setTimers(m_clock.timers());
    auto &c = controller();
    late.start();
    c.start();
    m_clock.advanceTo(5000ms);
    ASSERT_TRUE(test::waitUntil([&] {
        return relay.held() == 1 && relay.delivered(test::HttpRelay::from("late", "/api/pos/pre-orders/due")) == 1 &&
               marks().size() >= 2 && c.jobsInFlight().isEmpty();
    }));
    relay.releaseHeld();
    ASSERT_TRUE(test::waitUntil([&] {
        return marks().size() >= 2 && !late.isPolling() && late.jobsInFlight().isEmpty() && c.jobsInFlight().isEmpty();
    }));
    test::spin(100ms);  // shows that nothing more prints
    EXPECT_EQ(m_kitchen.jobs().size(), 2);  // the kitchen ticket and the receipt
    EXPECT_EQ(m_bar.jobs().size(), 1);
    EXPECT_EQ(marks().size(), 2);
}

// Each start shifts a till's polls by a random offset and each period by a
// random spread: tills whose maps open together do not poll together.
TEST_F(PreOrderAutoPrintTest, PollsComeAtARandomOffsetAndSpread)
{
    auto &c = controller();
    // 12 s of the offset's 30, 4 s of a period's 10.
    c.setTimers(m_clock.timers([](milliseconds upTo) { return upTo * 2 / 5; }));
    c.start();
    quietAt(16999ms, 0);
    pollAt(17000ms, 1);
    quietAt(45999ms, 1);
    pollAt(46000ms, 2);
    pollAt(80000ms, 3);
    // A stop and a new start: the periods of the first run are dropped, the
    // new run has its own offset.
    c.stop();
    c.start();
    quietAt(96999ms, 3);
    pollAt(97000ms, 4);
    quietAt(125999ms, 4);
    pollAt(126000ms, 5);
}

}  // namespace

#include "pre_order_auto_print_test.moc"
