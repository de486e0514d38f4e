#pragma once
// The stand-in's carts, readable by other modules (floor data, kitchen
// monitor, checkout).
//
// Table carts, one row per cart:
//   id                       TEXT  "cart-<n>"
//   seat_id                  TEXT  always "/seat/<id>" (a bare "12" is stored as "/seat/12")
//   branch_id                TEXT  "/branch/<id>" when the opening request named one, else NULL
//   staff_id, staff_name     TEXT  who opened it (may be NULL)
//   status                   TEXT  "active" or "checkout" = open; any other ("completed") = closed
//   items                    TEXT  JSON list of the lines as the till wrote them
//   created_at, updated_at   TEXT  ISO-8601 UTC with microseconds; updated_at is the version
//                                  stamp, new and strictly increasing on every write
//   is_accepted_by_kitchen, is_completed_by_kitchen        INTEGER 0/1 or NULL
//   accepted_by_kitchen_at, completed_by_kitchen_at        TEXT or NULL
// At most one open cart per seat (a unique partial index); a counter seat,
// which every branch has, holds one open cart per branch. Any module that
// changes a cart must give it a new stamp with nextCartStamp() in the same
// transaction, or writers holding the old stamp would not notice.
#include <QJsonArray>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QString>

#include <optional>

namespace velquarin::dev {

QString seatPath(const QString &seatId);      // "12" -> "/seat/12"
// "/seat/<key>" with one printable key that is no path ("..", "a/b").
bool isSeatId(const QString &seatId);
// The seats of the special bookings ("/seat/special-<kind>-<branch>").
inline bool isSpecialSeat(const QString &seatId)
{
    return seatId.section(u'/', -1).startsWith(QLatin1String("special-"));
}
QString branchPath(const QString &branchId);  // "1" -> "/branch/1"
// The counter's seats, "/seat/direct-sale" and "/seat/kiosk": no map lists
// them, every branch has them, and a cart there names its branch.
inline bool isCounterSeat(const QString &seatId)
{
    return seatId == QLatin1String("/seat/direct-sale") || seatId == QLatin1String("/seat/kiosk");
}

// What a line's sides add to its unit price: their prices, as every till
// counts a line ((price + sides) × quantity). A side's price already holds
// the surcharges of the options chosen under it; the options' own prices
// and the line's modifiers only describe it.
inline double sidesPrice(const QJsonObject &line)
{
    double sum = 0;
    for (const auto &side : line.value(QStringLiteral("sides")).toArray())
        sum += side.toObject().value(QStringLiteral("price")).toDouble();
    return sum;
}

// The branch a request on a counter seat names in its body ("branchId",
// as "/branch/<id>"): whose cart there it means. None on another seat, or
// when it names none.
inline std::optional<QString> namedCounterBranch(const QString &seatId, const QJsonObject &body)
{
    const QString branch = body.value(QStringLiteral("branchId")).toString();
    if (!isCounterSeat(seatId) || branch.isEmpty())
        return std::nullopt;
    return branchPath(branch);
}
// The refusal of a request on a counter seat that names neither its cart
// nor its branch: every branch has a cart there.
inline QString counterBranchMissing(const QString &seatId)
{
    return QStringLiteral("An %1 hat jede Filiale einen eigenen Warenkorb: Bitte die Filiale (\"branchId\") angeben.")
        .arg(seatId);
}

// A new version stamp, later than every stamp given before in this database.
QString nextCartStamp(QSqlDatabase &db);

// Carts as GET /api/pos/cart answers them.
std::optional<QJsonObject> cartById(QSqlDatabase &db, const QString &cartId);
// On a counter seat, `branchId` names whose open cart; without it the first.
std::optional<QJsonObject> openCartOfSeat(QSqlDatabase &db, const QString &seatId,
                                          const std::optional<QString> &branchId = std::nullopt);
QJsonArray openCartsOfBranch(QSqlDatabase &db, const QString &branchId);

// What was paid already of an open cart's bill: a table reopened by a
// restore whose invoice a value voucher left partly unpaid keeps the money
// taken besides, {"amount" (of the bill), "tip", "invoiceNumber", "parts":
// [{"paymentId", "paymentMethod", "amount" (tip included)}]}. The cart's
// whole-bill booking carries it as paid (payment_routes).
std::optional<QJsonObject> paidBeforeOf(QSqlDatabase &db, const QString &cartId);
void forgetPaidBefore(QSqlDatabase &db, const QString &cartId);

}  // namespace velquarin::dev
