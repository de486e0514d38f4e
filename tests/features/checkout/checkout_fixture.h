#pragma once
// A checkout on a seat of the stand-in, signed in as the demo account, with
// the re-read and retry delays shortened, and its parts wired as the view
// wires them.
#include "checkout_parts.h"

#include "checkout/presentation/checkout_screen_state.h"

#include "models/cart.h"
#include "providers/app_context.h"
#include "routing/router.h"
#include "screen/app_scope.h"
#include "services/cart/cart_service.h"
#include "support/screen_state_fixture.h"
#include "support/signed_in_till.h"

#include <QJsonDocument>

namespace velquarin::test {

using namespace std::chrono_literals;

inline CheckoutTimings fastCheckoutTimings()
{
    CheckoutTimings t;
    t.rereadStep = 20ms;
    t.retryStep = 20ms;
    return t;
}

inline CartItem checkoutLine(const QString &productId, const QString &name, qint64 quantity, double price,
                             double tax, std::vector<CartItemSide> sides = {})
{
    CartItem line;
    line.productId = productId;
    line.productName = name;
    line.quantity = quantity;
    line.price = price;
    line.tax = tax;
    if (!sides.empty())
        line.sides = std::move(sides);
    return line;
}

class CheckoutScreenTest : public ScreenStateTest<CheckoutScreenState> {
protected:
    void SetUp() override
    {
        ScreenStateTest::SetUp();
        signInAsStaff(*m_scope);
        server().recordRequests();
    }

    void TearDown() override
    {
        m_parts.reset();
        ScreenStateTest::TearDown();
    }

    // /seat/112 is "Tisch 12" of the stand-in's middle section: a cart opens
    // only on a seat a map lists.
    struct Open {
        QString seat = QStringLiteral("112");
        bool split = false;
        QString expectedUpdatedAt;
        CheckoutTimings timings = fastCheckoutTimings();
    };

    CheckoutScreenState &openCheckout(const Open &o)
    {
        m_parts.reset();
        CheckoutScreenState &s = openScreen([&](CheckoutScreenState &s) {
            s.setBranchId(QStringLiteral("1"));
            s.setSeatId(o.seat);
            s.setIsSplit(o.split);
            s.setExpectedUpdatedAt(o.expectedUpdatedAt);
            s.setTimings(o.timings);
        });
        m_parts = std::make_unique<CheckoutParts>(s.core());
        return s;
    }
    CheckoutScreenState &openCheckout(const QString &seat = QStringLiteral("112")) { return openCheckout(Open{seat}); }

    // Waits until the screen has left its spinner.
    bool settled(CheckoutScreenState &s)
    {
        return waitUntil([&] { return s.view() != CheckoutScreenState::View::Loading; }, 20s);
    }

    // Opens a cart on the seat with these lines and status; the server's cart.
    Cart putCart(const QString &seat, const std::vector<CartItem> &lines,
                 const QString &status = QString(CartStatus::checkout))
    {
        CartService &carts = context().cartService();
        const QString id = await(carts.createCart(BranchId::from(u"/branch/1"), SeatId::from("/seat/" + seat), "/staff/1", "Anna Berger"));
        await(carts.updateCart(id, lines, status));
        auto cart = await(carts.getCart(SeatId::from("/seat/" + seat)));
        EXPECT_TRUE(cart.has_value());
        return cart.value_or(Cart{});
    }

    // The next answer of the cart read is this cart.
    void answerCartOnce(const Cart &cart)
    {
        server().injectReply("GET", "/api/pos/cart", dev::DevReply::json(QJsonObject{{"cart", cart.toJson()}}));
    }

    qsizetype cartReads() { return server().received("GET", "/api/pos/cart").size(); }

    Router &router() { return m_scope->router(); }

    // The parts of the checkout opened last.
    CheckoutBillPart &bill() { return m_parts->bill; }
    CheckoutPaymentMethodsPart &methods() { return m_parts->methods; }
    CheckoutSplitPart &split() { return m_parts->split; }
    CheckoutVouchersPart &vouchers() { return m_parts->vouchers; }
    CheckoutDiscountPart &discount() { return m_parts->discount; }
    CheckoutCustomerPart &customer() { return m_parts->customer; }

    std::unique_ptr<CheckoutParts> m_parts;
};

}  // namespace velquarin::test
