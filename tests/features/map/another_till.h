#pragma once
// A cart written by another till of the branch (its own context and
// preferences), for the table map tests that watch a refresh pick it up.
#include "models/cart.h"
#include "providers/app_context.h"
#include "services/cart/cart_service.h"
#include "support/await.h"
#include "support/temp_preferences.h"

#include <QDateTime>

namespace velquarin::test {

// Opens a cart on `seatId` of /branch/1 as Max Müller with one line of
// `quantity` beers at `price`, added `secondsAgo`.
inline void writeCartFromAnotherTill(const QString &seatId, qint64 quantity, double price, qint64 secondsAgo = 0)
{
    TempPreferences otherPrefs;
    AppContext other(otherPrefs.open());
    const QString id =
        await(other.cartService().createCart(BranchId::from(u"/branch/1"), SeatId::from(seatId), QString("/staff/2"), QString("Max Müller")));
    CartItem line;
    line.productId = "/product/bier";
    line.productName = "Bier 0,5 l";
    line.quantity = quantity;
    line.price = price;
    line.tax = 20;
    line.addedAt = QDateTime::currentDateTime().addSecs(-secondsAgo).toString(Qt::ISODate);
    await(other.cartService().updateCart(id, {line}));
}

}  // namespace velquarin::test
