#pragma once
#include <QHashFunctions>
#include <QString>
#include <QStringView>

#include <compare>
#include <optional>

namespace velquarin {

// Seat and branch ids as values. The server writes ids path-like ("/seat/12",
// "/branch/1") or, in older answers and in carts, bare ("12"); routes carry
// the bare key ("/order/1/12"); preference keys are built from the bare key
// ("cart_1_12", "pending_checkout_1_12"). Read an id once, wherever it comes
// in, with `from`; write it with the method named for where it goes:
//
//   in:  "12", "/seat/12", "seat/12"          -> SeatId  key "12"
//   out: toServer() "/seat/12"   toRoute() "12"   toPrefKey() "12"
//   in:  "1", "/branch/1", "branch/1"         -> BranchId key "1"
//   out: toServer() "/branch/1"  toRoute() "1"    toPrefKey() "1"
//
// The key is the id without one leading "/seat/" or "seat/" (for a branch
// "/branch/" or "branch/"); any other text is the key whole, slashes and all,
// so an id that is not what it seems stays one value and never turns into
// another seat. Nothing else is changed (no trimming, no case folding, no
// encoding): a key written today is the key a till wrote before. Seats that
// are no table of the floor plan keep their names as keys ("direct-sale",
// "kiosk", "customer-7", "special-bruch-1") and go to the server as
// "/seat/<key>" like any other. The few requests that take the bare id (a
// server path such as "/api/pos/staff/<key>", the closing bodies) use
// `key()`.
//
// Two ids are equal when their keys are: "12" and "/seat/12" name the same
// seat, so either spelling finds the other in a QHash or a std::map.
//
// What a seat serves is read from its key alone (`kind()`), in this order:
//   "kiosk"                                   Kiosk
//   "direct-sale"                             DirectSale
//   contains "special-voucher"                VoucherSale
//   contains "deposit-return"                 DepositReturn ("special-deposit-return-1"
//                                             as the drawer opens it, or without "special-")
//   contains "special-"                       SpecialBooking ("special-<kind>-<branch>")
//   anything else                             Table (a customer's "customer-<id>" too)
// A branch in kiosk mode makes every seat behave like a kiosk; that is the
// branch's setting, not the seat's kind.
//
// Staff ids are compared by their last path segment: "/staff/7", "staff/7"
// and "7" are one member. Other record ids (a turnover, a shift closure, a
// pre-order, a customer) are cut the same way by `recordKey`.
//
// QML sees ids as text: a screen part exposes the route form (`toRoute()`)
// as a QString property and reads what QML hands back with `from`. QML only
// shows ids and builds routes from them, so a value type there would add
// registration without sparing a conversion.
class BranchId;

enum class SeatKind { Table, Kiosk, DirectSale, VoucherSale, DepositReturn, SpecialBooking };

// The text after the last "/" of a path-like record id; an id without "/"
// whole ("/turnover/ab12" -> "ab12", "42" -> "42").
QString recordKey(QStringView id);

class SeatId
{
public:
    SeatId() = default;
    // Any spelling the server or a route gives.
    static SeatId from(QStringView text);
    // The seat of a customer's pre-order: "customer-<key of customerId>".
    static SeatId ofCustomer(QStringView customerId);
    // A branch's special-booking seat: "special-<kind>-<branch key>"
    // ("voucher", "deposit-return", "geschenk", ...).
    static SeatId special(QStringView kind, const BranchId &branch);

    SeatKind kind() const;
    // "/customer/<id>" for a customer's seat ("customer-<id>"), else none.
    std::optional<QString> customerId() const;

    QString key() const { return m_key; }
    bool isEmpty() const { return m_key.isEmpty(); }

    // "/seat/<key>": request bodies and query parameters.
    QString toServer() const;
    // "<key>": a path segment of a route ("/order/<branch>/<seat>").
    QString toRoute() const { return m_key; }
    // "<key>": the seat's part of a preference key.
    QString toPrefKey() const { return m_key; }

    friend bool operator==(const SeatId &, const SeatId &) = default;
    friend std::strong_ordering operator<=>(const SeatId &a, const SeatId &b)
    {
        return QString::compare(a.m_key, b.m_key) <=> 0;
    }
    friend size_t qHash(const SeatId &id, size_t seed = 0) noexcept { return qHash(id.m_key, seed); }

private:
    explicit SeatId(QString key) : m_key(std::move(key)) {}
    QString m_key;
};

class BranchId
{
public:
    BranchId() = default;
    // Any spelling the server or a route gives.
    static BranchId from(QStringView text);

    QString key() const { return m_key; }
    bool isEmpty() const { return m_key.isEmpty(); }

    // "/branch/<key>": request bodies and query parameters.
    QString toServer() const;
    // "<key>": a path segment of a route ("/map/<branch>").
    QString toRoute() const { return m_key; }
    // "<key>": the branch's part of a preference key.
    QString toPrefKey() const { return m_key; }

    friend bool operator==(const BranchId &, const BranchId &) = default;
    friend std::strong_ordering operator<=>(const BranchId &a, const BranchId &b)
    {
        return QString::compare(a.m_key, b.m_key) <=> 0;
    }
    friend size_t qHash(const BranchId &id, size_t seed = 0) noexcept { return qHash(id.m_key, seed); }

private:
    explicit BranchId(QString key) : m_key(std::move(key)) {}
    QString m_key;
};

class StaffId
{
public:
    StaffId() = default;
    // Any spelling: "/staff/7", "staff/7", "7".
    static StaffId from(QStringView text) { return StaffId(recordKey(text)); }

    QString key() const { return m_key; }
    bool isEmpty() const { return m_key.isEmpty(); }
    // "/staff/<key>": request bodies.
    QString toServer() const;

    friend bool operator==(const StaffId &, const StaffId &) = default;
    friend size_t qHash(const StaffId &id, size_t seed = 0) noexcept { return qHash(id.m_key, seed); }

private:
    explicit StaffId(QString key) : m_key(std::move(key)) {}
    QString m_key;
};

}  // namespace velquarin
