#pragma once
#include "models/cart.h"
#include "models/map_data.h"

#include <QDateTime>
#include <QSet>
#include <QString>
#include <QVariantList>

#include <optional>
#include <vector>

namespace velquarin {

// The station filter of the kitchen monitor.
enum class MonitorFilter { All, Kitchen, Bar };

namespace monitor {

// Units of a line nobody has taken on yet (a missing accepted count is 0).
qint64 pendingQuantity(const CartItem &line);
// Drinks at 20 % go to the bar (20 and 20.0 alike); every other rate is kitchen.
bool isBarLine(const CartItem &line);
// "<cart id>:<product id>:<pending quantity>"
QString pendingKey(const Cart &cart, const CartItem &line);

// Whether the cart is open work under `filter`: sent ("checkout"), not being
// completed, with at least one pending line of the filter's station.
bool isShown(const Cart &cart, MonitorFilter filter, const QSet<QString> &completing);

// One derivation of the monitor from the branch's carts. Pure: everything
// it needs is handed in.
struct Derivation {
    QSet<QString> completing;  // the completing set after its clean-up
    std::vector<int> shown;    // indexes into the carts, oldest first
    QSet<QString> pendingKeys; // of every pending line of the shown carts, both stations
    bool ping = false;         // new work arrived
    int countAll = 0;
    int countKitchen = 0;
    int countBar = 0;
};

// `previousKeys` are the keys of the last derivation; none for the first
// one after the monitor started (or came back from the off view), which
// never pings. Afterwards every key the previous set lacks pings, also
// when the previous set was empty: the first order reaching a quiet
// kitchen is the one most easily missed.
Derivation derive(const std::vector<Cart> &carts, MonitorFilter filter, const QSet<QString> &completing,
                  const std::optional<QSet<QString>> &previousKeys);

// ---- the order card ----

// The age of a cart opened at `createdAt` (ISO 8601) seen at `now`, as the
// card writes it: "Gerade eben", "<m> Min", "<h>h <m>m"; empty when the
// time cannot be read.
QString elapsedText(const QString &createdAt, const QDateTime &now);
// "green" (under 10 min), "orange" (10 to 19), "red" (20 and more), "grey" (unreadable).
QString ageTone(const QString &createdAt, const QDateTime &now);
// Columns of the card grid for the width available to it.
int gridColumns(double width);

// What one card shows.
struct Card {
    QString cartId;
    QString title;       // "<seat>" or "Unbekannt", then " • <section>" when found
    QString ageText;
    QString ageTone;
    // One map per pending line of the station the filter shows:
    // {quantity, name, qr, sides, modifiers, notes}
    QVariantList kitchenLines;
    QVariantList barLines;
    bool operator==(const Card &) const = default;
};

Card buildCard(const Cart &cart, const MapData &data, MonitorFilter filter, const QDateTime &now);

}  // namespace monitor
}  // namespace velquarin
