// Two tills on the table map of one branch print the branch's due
// pre-orders: two apps (each its own context, preferences, printers and
// timers) against the in-process stand-in and one kitchen printer.
#include "config/server_config.h"
#include "providers/app_context.h"
#include "services/pre_orders/pre_order_auto_print_controller.h"
#include "services/printing/printer_provider.h"

#include "printer_simulator.h"

#include "support/dev_server_fixture.h"

#include "dev_json.h"

#include <QJsonArray>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTimer>

#include <cstdio>
#include <memory>

namespace velquarin {
namespace {

using namespace std::chrono_literals;

class PreOrdersOnTwoTills : public test::DevServerTest {
protected:
    void SetUp() override
    {
        DevServerTest::SetUp();
        ASSERT_TRUE(m_kitchen.listen());
        const QJsonObject printer{{"id", "/printer/kitchen"}, {"name", "K"}, {"ipAddress", "127.0.0.1"},
                                  {"model", "tm-m30"}, {"port", m_kitchen.port()}};
        const QJsonObject settings{{"id", "/pos-settings/x"}, {"branchId", "/branch/1"}, {"monitorEnabled", false},
                                   {"orderOutputMode", "printer-only"}, {"kitchenPrinter", printer}, {"erpEnabled", false}};
        dev::exec(server().db(), QStringLiteral("INSERT OR REPLACE INTO pos_settings(branch_id, data) VALUES ('/branch/1', ?)"),
                  {dev::jsonText(settings)});
        dev::exec(server().db(), QStringLiteral("DELETE FROM pre_orders"));
        m_other = std::make_unique<AppContext>(m_otherPrefs.open());
        ServerConfigService::setServerUrl(m_other->preferences(), server().baseUrl());
    }
    void TearDown() override
    {
        for (AppContext *till : {&context(), m_other.get()})
            test::waitUntil([&] { return till->preOrderAutoPrintControllerProvider(kBranch).jobsInFlight().isEmpty(); }, 10s);
        m_other.reset();
        DevServerTest::TearDown();
    }

    // A pre-order due now with one kitchen line named `dish`.
    void addDuePreOrder(const QString &id, const QString &dish)
    {
        const QJsonObject data{{"id", id}, {"scheduledFor", "2026-05-01T16:30:00Z"}, {"seatId", "/seat/105"},
                               {"items", QJsonArray{QJsonObject{{"productId", "/product/schnitzel"}, {"productName", dish},
                                                                {"quantity", 1}, {"price", 16.9}, {"tax", 10}}}}};
        dev::exec(server().db(),
                  QStringLiteral("INSERT INTO pre_orders(id, branch_id, scheduled_for_ms, data) VALUES (?, '/branch/1', 0, ?)"),
                  {id, dev::jsonText(data)});
    }
    // Kitchen tickets (not customer receipts) that name `dish`.
    int ticketsOf(const QString &dish) const
    {
        int n = 0;
        for (const auto &job : m_kitchen.jobs())
            n += job.text.contains(u"Mitarbeiter: ") && job.text.contains(dish) ? 1 : 0;
        return n;
    }
    // Customer receipts ("Bestellbon") of the pre-order `id`.
    int receiptsOf(const QString &id) const
    {
        int n = 0;
        for (const auto &job : m_kitchen.jobs())
            n += job.text.contains(QStringLiteral("V-") + id.section(u'/', -1)) ? 1 : 0;
        return n;
    }
    bool marked(const QString &id)
    {
        return dev::scalar(server().db(), QStringLiteral("SELECT printed_kitchen FROM pre_orders WHERE id = ?"), {id}).toInt() == 1;
    }

    static inline const BranchId kBranch = BranchId::from(u"1");
    sim::PrinterSimulator m_kitchen;
    test::TempPreferences m_otherPrefs;
    std::unique_ptr<AppContext> m_other;
};

// Both tills come back on the map of the branch while a pre-order is due:
// at once, while the earlier one's ticket prints (the kitchen printer's
// answers held), or once it has printed. Each ticket and each receipt
// reaches the kitchen once, printed by the till whose mark took the slot.
TEST_F(PreOrdersOnTwoTills, TwoTillsBackOnTheMapMomentsApartPrintEachPreOrderOnce)
{
    enum class Later { AtOnce, WhileTheEarlierPrints, AfterItPrinted };
    // Polls without the random spread and ten times as often: the first poll
    // of each till comes 0.5 s after its map opened.
    PollTimers fast;
    fast.once = [](QObject *context, std::chrono::milliseconds delay, std::function<void()> fire) {
        QTimer::singleShot(delay / 10, context, std::move(fire));
    };
    PreOrderAutoPrintController &a = context().preOrderAutoPrintControllerProvider(kBranch);
    PreOrderAutoPrintController &b = m_other->preOrderAutoPrintControllerProvider(kBranch);
    a.setTimers(fast);
    b.setTimers(fast);
    int n = 0;
    for (const Later later : {Later::AtOnce, Later::WhileTheEarlierPrints, Later::AfterItPrinted}) {
        SCOPED_TRACE(int(later));
        const QString id = QStringLiteral("/pre-order/g%1").arg(++n);
        const QString dish = QStringLiteral("Gericht %1").arg(n);
        addDuePreOrder(id, dish);
        QSignalSpy polledA(&a, &PreOrderAutoPrintController::pollFinished);
        QSignalSpy polledB(&b, &PreOrderAutoPrintController::pollFinished);
        if (later == Later::WhileTheEarlierPrints)
            m_kitchen.holdStatusAnswers(sim::PrinterSimulator::StatusHold::All);
        a.start();
        if (later == Later::WhileTheEarlierPrints) {
            ASSERT_TRUE(test::waitUntil([&] { return m_kitchen.heldStatusAnswers() > 0; }));
        } else if (later == Later::AfterItPrinted) {
            ASSERT_TRUE(test::waitUntil([&] { return !polledA.isEmpty() && a.jobsInFlight().isEmpty() && ticketsOf(dish) >= 1; }));
        }
        b.start();  // the other waiter leaves an order screen
        if (later == Later::WhileTheEarlierPrints) {
            ASSERT_TRUE(test::waitUntil([&] { return !polledB.isEmpty() && b.jobsInFlight().isEmpty(); }));
            m_kitchen.releaseStatusAnswers();
        }
        ASSERT_TRUE(test::waitUntil([&] {
            return !polledA.isEmpty() && !polledB.isEmpty() && a.jobsInFlight().isEmpty() &&
                   b.jobsInFlight().isEmpty() && ticketsOf(dish) >= 1 && receiptsOf(id) >= 1;
        }, 60s));
        a.stop();
        b.stop();
        ASSERT_TRUE(test::waitUntil([&] { return !a.isPolling() && !b.isPolling() && a.jobsInFlight().isEmpty() && b.jobsInFlight().isEmpty(); }));
        EXPECT_EQ(ticketsOf(dish), 1);
        EXPECT_EQ(receiptsOf(id), 1);
        EXPECT_TRUE(marked(id));
        EXPECT_TRUE(a.claims().isEmpty());
        EXPECT_TRUE(b.claims().isEmpty());
    }
}

// Not a check but a measurement, run by hand (VQ_TRIALS: trials, 8 unless set):
//   core_unattended_jobs_tests --gtest_also_run_disabled_tests --gtest_filter='*MeasureDoublePrints*'
// Each trial makes a pre-order due and brings both tills back on the map
// 0–2 s apart (a waiter on each till leaving an order screen); it ends once
// each till polled at least once. Prints how often the kitchen got the
// ticket twice.
TEST_F(PreOrdersOnTwoTills, DISABLED_MeasureDoublePrints)
{
    const int trials = qEnvironmentVariableIsSet("VQ_TRIALS") ? qEnvironmentVariableIntValue("VQ_TRIALS") : 8;
    // A kitchen printer that takes its time, as one on a busy network does:
    // each status answer comes 1 s late.
    m_kitchen.setStatusDelay(1000);
    int doubled = 0;
    for (int trial = 0; trial < trials; ++trial) {
        const QString id = QStringLiteral("/pre-order/m%1").arg(trial);
        const QString dish = QStringLiteral("Gericht %1").arg(trial);
        addDuePreOrder(id, dish);
        const auto gap = std::chrono::milliseconds(QRandomGenerator::global()->bounded(2000));
        PreOrderAutoPrintController &a = context().preOrderAutoPrintControllerProvider(kBranch);
        PreOrderAutoPrintController &b = m_other->preOrderAutoPrintControllerProvider(kBranch);
        QSignalSpy polledA(&a, &PreOrderAutoPrintController::pollFinished);
        QSignalSpy polledB(&b, &PreOrderAutoPrintController::pollFinished);
        a.start();
        test::spin(gap);  // the random gap between the tills is what is measured
        b.start();
        test::waitUntil([&] {
            return !polledA.isEmpty() && !polledB.isEmpty() && a.jobsInFlight().isEmpty() && b.jobsInFlight().isEmpty();
        }, 90s);
        EXPECT_TRUE(marked(id));
        a.stop();
        b.stop();
        const int tickets = ticketsOf(dish);
        EXPECT_GE(tickets, 1);
        doubled += tickets > 1 ? 1 : 0;
        std::printf("trial %d: gap %lld ms, %d ticket(s)\n", trial, static_cast<long long>(gap.count()), tickets);
    }
    std::printf("printed twice: %d of %d\n", doubled, trials);
}

}  // namespace
}  // namespace velquarin
