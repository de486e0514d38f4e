// The "−" of a printed unit tapped on the real order screen while the
// server refuses its cart write: the line shows the unit as pending (the red
// "-1" of a cancellation on its way), never a count that is neither saved nor
// cancelled at the bar, and "Absenden" lands the smaller line and prints its
// STORNO at the bar once.
#include "order_view_fixture.h"

#include "printer_simulator.h"

#include "dev_json.h"
#include "providers/app_context.h"
#include "services/cart/cart_service.h"
#include "services/kitchen/kitchen_dispatcher.h"
#include "support/kitchen_fixture.h"
#include "support/toast_recorder.h"

namespace velquarin {
namespace {

using namespace std::chrono_literals;

class UnsavedMinusView : public test::StationsViewTest {};

TEST_F(UnsavedMinusView, ARefusedMinusShowsItsUnitPendingAndAbsendenPrintsItsStornoOnce)
{
    ASSERT_TRUE(test::startStationPrinters(context(), server(), kitchen, bar));
    CartService &carts = context().cartService();
    const QString id = test::await(carts.createCart(BranchId::from(u"/branch/1"), SeatId::from(u"/seat/105"),
                                                    QStringLiteral("/staff/1"), QStringLiteral("Anna Berger")));
    test::await(carts.updateCart(
        id, {test::cartLine(QStringLiteral("e"), QStringLiteral("/product/espresso"), QStringLiteral("Espresso"), 3, 3, 20, 2.8)}));
    QQuickWindow *w = startSignedIn();
    ASSERT_TRUE(w);
    w->resize(1280, 800);
    ASSERT_TRUE(openTable(w, "105"));
    test::ToastRecorder toasts(m_shell->scope().toasts(), true);

    server().injectReply("PUT", QStringLiteral("/api/pos/cart"), dev::DevReply::error(500, QStringLiteral("Interner Fehler")));
    test::click(w, test::waitForItem(w, "minusButton", 15s));
    ASSERT_TRUE(test::waitUntil([&] { return toasts.contains(QStringLiteral("„−1 Espresso“ wurde nicht gespeichert")); }))
        << toasts.texts().join('\n').toStdString();
    QQuickItem *mark = nullptr;
    ASSERT_TRUE(test::waitUntil([&] { return test::isShown(mark = test::findItem(w, "cancelLabel")); }));
    EXPECT_EQ(mark->property("text").toString(), "-1");
    const auto stored = test::await(carts.getCart(SeatId::from(u"/seat/105")));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->items.at(0).quantity, 3);
    EXPECT_TRUE(bar->jobs().isEmpty());

    test::click(w, test::waitForItem(w, "sendButton", 15s));
    ASSERT_TRUE(test::waitUntil([&] { return router().location() == "/map/1"; }));
    test::await(context().kitchenDispatcher().whenIdle());
    ASSERT_TRUE(test::waitUntil([&] { return bar->openConnections() == 0; }));
    const auto saved = test::await(carts.getCart(SeatId::from(u"/seat/105")));
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->items.at(0).quantity, 2);
    ASSERT_EQ(bar->jobs().size(), 1);
    EXPECT_TRUE(bar->jobs()[0].text.contains(QStringLiteral("STORNO")));
    EXPECT_TRUE(bar->jobs()[0].text.contains(QStringLiteral("1x Espresso")));
    EXPECT_TRUE(kitchen->jobs().isEmpty());
}

}  // namespace
}  // namespace velquarin
