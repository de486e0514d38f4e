#pragma once
// Special bookings (own consumption, staff meals, breakage, samples, gifts,
// deposits): the lines of a special seat sent to the server as a special
// order instead of a sale, then the seat is emptied.
//
// Booked exactly once: each booking carries an idempotency key, kept in the
// preferences with the seat's cart id until the seat is cleared, so a retry
// after a lost answer (or a restart) names the same booking. Once the server
// has booked it and only the clearing failed, the seat offers "Platz leeren"
// and never sends the booking again.
#include "order/presentation/order_screen_core.h"

#include <QJsonObject>
#include <QObject>

#include <QCoro/QCoroTask>

namespace velquarin {

class Preferences;

class SpecialBooking : public QObject {
    Q_OBJECT
public:
    explicit SpecialBooking(OrderScreenCore &core, QObject *parent = nullptr);

    // "eigenverbrauch", "personal", "bruch", "probe", "geschenk" or
    // "deposit" from "special-<kind>-<branch>" (with or without "/seat/").
    static std::optional<QString> typeFromSeatId(const SeatId &seat);

    // The request body for these lines. A line's tax is its catalogue
    // product's rate, else the line's own.
    static QJsonObject buildBody(const std::optional<QString> &type, const std::vector<LocalCartItem> &lines,
                                 const CatalogData *catalog, const BranchId &branch, const StaffId &staff,
                                 const QString &staffName);

    // Sends the booking and clears the seat; reports its own outcome. A
    // failure while reading the signed-in staff member reaches the caller.
    // After a booking whose seat could not be cleared it only clears.
    QCoro::Task<void> submit();

    // The lines on the seat are booked already; only the clearing is owed.
    bool isBooked() const;

    // The preference holding the booking under way of a seat.
    static QString pendingKey(const BranchId &branch, const SeatId &seat);

signals:
    // The booking went through and the seat is empty: back to the map.
    void finished();

private:
    struct Pending {
        QString idempotencyKey;
        QString cartId;  // the seat's cart the key belongs to
        bool booked = false;
    };
    // The booking under way for the seat's current cart; a record of an
    // earlier cart (the seat was emptied elsewhere) is dropped.
    std::optional<Pending> pending() const;
    static void store(Preferences &prefs, const QString &recordKey, const Pending &pending);

    OrderScreenCore &m_core;
};

}  // namespace velquarin
