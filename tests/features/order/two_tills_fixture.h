#pragma once
// Two tills on one table of the in-process stand-in: till A is the test's
// own context, till B a second app with its own preferences, timers and
// presence client; the kitchen and bar printers are simulators. Both poll
// fast and their quiet time after a write passes in a tenth of the time.
#include "order_fixture.h"
#include "other_till.h"

#include "printer_simulator.h"

#include "support/kitchen_fixture.h"

#include "services/kitchen/kitchen_dispatcher.h"
#include "services/printing/printer_provider.h"
#include "routing/router.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace velquarin {

using namespace std::chrono_literals;
using test::await;
using test::cartLine;

const QString kSchmarrn = QStringLiteral("/product/kaiserschmarrn");
const QString kCola = QStringLiteral("/product/cola");
const QString kBeer = QStringLiteral("/product/bier");
const QString kDeposit = QStringLiteral("/product/pfand-flasche");

// Both tills poll every 50 ms, and their 3 s quiet time after a write
// passes in 300 ms.
inline OrderTimings twoTillTimings()
{
    using namespace std::chrono_literals;
    OrderTimings t = test::shortTimings();
    t.presenceInterval = 100ms;
    t.pollInterval = 50ms;
    return t;
}

class TwoTills : public test::OrderScreenTest {
protected:
    void SetUp() override
    {
        OrderScreenTest::SetUp();
        await(context().authNotifier().selectBranch(BranchId::from(u"1")));
        await(context().authNotifier().selectStaff(StaffId::from(u"/staff/1")));
        context().kitchenDispatcher().setRetryDelay(20ms);
        ASSERT_TRUE(test::startStationPrinters(context(), server(), kitchen, bar));
    }
    void TearDown() override
    {
        m_screen.reset();
        tillB.reset();
        await(context().kitchenDispatcher().whenIdle());
        context().printers().hub().availability().clear();
        kitchen.reset();
        bar.reset();
        OrderScreenTest::TearDown();
    }

    Router &router() { return m_scope->router(); }

    // Till A (this test's context) and till B on the same seat, both polling;
    // B reaches the server at `urlOfB` when one is given.
    std::pair<OrderScreenState *, OrderScreenState *> openOnTwoTills(const QString &seat, QString urlOfB = {})
    {
        OrderScreenState &a = openSeat(seat, twoTillTimings(), test::fastClock(10));
        tillB = std::make_unique<test::OtherTill>(urlOfB.isEmpty() ? server().baseUrl() : urlOfB);
        tillB->context->printers().hub().settings().closePause = 10ms;
        OrderScreenState &b = tillB->open(seat, twoTillTimings(), test::fastClock(10));
        EXPECT_TRUE(test::waitUntil([&] { return a.cartSync().isPolling() && b.cartSync().isPolling(); }));
        return {&a, &b};
    }

    // A tap on a plain product, then until its save has ended.
    static void tap(OrderScreenState &screen, const QString &productId)
    {
        test::dialogsPart(screen).tapProduct(productId);
        settle(screen);
    }
    static void minus(OrderScreenState &screen, const QString &productId)
    {
        test::cartPart(screen).decrease(indexOf(screen, productId));
        settle(screen);
    }
    static void settle(OrderScreenState &screen)
    {
        EXPECT_TRUE(test::waitUntil([&] { return screen.cartSync().isIdle() && !screen.cart().isSaving; }));
    }
    static int indexOf(OrderScreenState &screen, const QString &productId)
    {
        const auto &items = screen.cart().items;
        for (size_t i = 0; i < items.size(); ++i) {
            if (items[i].productId == productId)
                return int(i);
        }
        ADD_FAILURE() << "no line of " << productId.toStdString();
        return -1;
    }

    // Until every till's background work has ended.
    void idle()
    {
        await(context().kitchenDispatcher().whenIdle());
        if (tillB)
            await(tillB->context->kitchenDispatcher().whenIdle());
    }

    // The units of `name` on the printer's tickets, ordered and cancelled.
    struct Units {
        int ordered = 0;
        int cancelled = 0;
    };
    Units unitsOn(const std::unique_ptr<sim::PrinterSimulator> &printer, const QString &name)
    {
        idle();
        // Every job has ended at the printer (its connection closed).
        EXPECT_TRUE(test::waitUntil([&] { return printer->openConnections() == 0; }));
        Units units;
        const QRegularExpression line(QStringLiteral("(\\d+)x ") + QRegularExpression::escape(name) + u'$',
                                      QRegularExpression::MultilineOption);
        for (const auto &job : printer->jobs()) {
            const bool storno = job.text.contains(QStringLiteral("STORNO"));
            for (auto it = line.globalMatch(job.text); it.hasNext();)
                (storno ? units.cancelled : units.ordered) += it.next().captured(1).toInt();
        }
        return units;
    }

    qint64 printedOnServer(const QString &seat, const QString &productId)
    {
        const CartItem *line = serverLine(seat, productId);
        return line ? line->printedQuantity.value_or(0) : -1;
    }
    qint64 quantityOnServer(const QString &seat, const QString &productId)
    {
        const CartItem *line = serverLine(seat, productId);
        return line ? line->quantity : 0;
    }

    std::unique_ptr<test::OtherTill> tillB;
    std::unique_ptr<sim::PrinterSimulator> kitchen;
    std::unique_ptr<sim::PrinterSimulator> bar;
};

}  // namespace velquarin
