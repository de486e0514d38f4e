#pragma once
// An order screen on a table of the stand-in, signed in as the demo account,
// with the delays shortened and an injectable clock.
#include "order/presentation/order_cart_part.h"
#include "order/presentation/order_catalog_part.h"
#include "order/presentation/order_dialogs_part.h"
#include "order/presentation/order_direct_sale_part.h"
#include "order/presentation/order_header_part.h"
#include "order/presentation/order_screen_state.h"

#include "config/server_config.h"
#include "models/catalog.h"
#include "providers/app_context.h"
#include "providers/async_value.h"
#include "screen/app_scope.h"
#include "services/cart/cart_service.h"
#include "support/screen_state_fixture.h"

#include <QAbstractItemModelTester>
#include <QJsonArray>
#include <QJsonDocument>

#include <atomic>

namespace velquarin::test {

using namespace std::chrono_literals;

// Time that runs `factor` times faster than the wall clock, so the 3 s quiet
// time after a write passes in a fraction of a second.
inline std::function<qint64()> fastClock(qint64 factor)
{
    const qint64 start = QDateTime::currentMSecsSinceEpoch();
    return [start, factor] { return start + (QDateTime::currentMSecsSinceEpoch() - start) * factor; };
}

// The screen part `Part` over the screen's session, as OrderScreen.qml
// declares it (one per screen, made on first use). Each list model of the
// part is checked by a model tester for as long as the screen lives.
template <typename Part>
Part &partOf(OrderScreenState &screen)
{
    if (auto *part = screen.findChild<Part *>(QString(), Qt::FindDirectChildrenOnly))
        return *part;
    auto *part = new Part(&screen);
    const QMetaObject *meta = part->metaObject();
    for (int i = 0; i < meta->propertyCount(); ++i) {
        if (auto *model = qobject_cast<QAbstractItemModel *>(meta->property(i).read(part).template value<QObject *>()))
            new QAbstractItemModelTester(model, QAbstractItemModelTester::FailureReportingMode::Fatal, part);
    }
    part->setSession(screen.session());
    return *part;
}
inline OrderCartPart &cartPart(OrderScreenState &s) { return partOf<OrderCartPart>(s); }
inline OrderDialogsPart &dialogsPart(OrderScreenState &s) { return partOf<OrderDialogsPart>(s); }
inline OrderHeaderPart &headerPart(OrderScreenState &s) { return partOf<OrderHeaderPart>(s); }
inline OrderDirectSalePart &directSalePart(OrderScreenState &s) { return partOf<OrderDirectSalePart>(s); }

inline OrderTimings shortTimings()
{
    OrderTimings t;
    t.presenceInterval = 60ms;
    t.pollInterval = 20ms;
    t.loadWaitStep = 10ms;
    return t;
}

class OrderScreenTest : public ScreenStateTest<OrderScreenState> {
protected:
    void SetUp() override
    {
        ScreenStateTest::SetUp();
        signIn();
    }

    OrderScreenState &openSeat(const QString &seat, OrderTimings timings = shortTimings(),
                               std::function<qint64()> clock = {})
    {
        auto &s = openScreen([&](OrderScreenState &st) {
            st.setBranchId("1");
            st.setSeatId(seat);
            st.setTimings(timings);
            if (clock)
                st.setClock(clock);
        });
        EXPECT_TRUE(waitUntil([&] { return !s.isLoadingCart(); }));
        return s;
    }

    const CatalogData &catalog()
    {
        auto &provider = context().catalogDataProvider();
        EXPECT_TRUE(waitUntil([&] { return provider.value().has_value() && !provider.isLoading(); }));
        return *provider.value();
    }
    const Product &product(const QString &id)
    {
        const Product *p = findCatalogProduct(&catalog(), id);
        EXPECT_TRUE(p) << id.toStdString();
        return *p;
    }

    // Puts lines on the seat's server cart before the screen opens.
    void serverLinesOn(const QString &seat, const std::vector<CartItem> &lines)
    {
        CartService &carts = context().cartService();
        const QString id = await(carts.createCart(BranchId::from(u"/branch/1"), SeatId::from("/seat/" + seat), "/staff/1", "Anna Berger"));
        await(carts.updateCart(id, lines));
    }

    // The seat's open cart as the server holds it.
    std::optional<Cart> serverCart(const QString &seat)
    {
        return await(context().cartService().getCart(SeatId::from("/seat/" + seat)));
    }

    // The first line of that product on the seat's server cart, none when
    // there is no cart or no such line. Valid until the next call.
    const CartItem *serverLine(const QString &seat, const QString &productId)
    {
        m_lastServerCart = serverCart(seat);
        if (!m_lastServerCart)
            return nullptr;
        for (const CartItem &l : m_lastServerCart->items) {
            if (l.productId == productId)
                return &l;
        }
        return nullptr;
    }

    QList<QJsonObject> bodies(const QByteArray &method, const QString &path)
    {
        QList<QJsonObject> out;
        for (const auto &r : server().received(method, path))
            out << QJsonDocument::fromJson(r.body).object();
        return out;
    }

private:
    std::optional<Cart> m_lastServerCart;
};

}  // namespace velquarin::test
