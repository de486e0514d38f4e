#pragma once
// Special bookings (own consumption, staff meals, breakage, samples, gifts,
// deposits): the lines of a special seat sent to the server as a special
// order instead of a sale, then the seat is emptied.
#include "order/presentation/order_screen_core.h"

#include <QJsonObject>
#include <QObject>

#include <QCoro/QCoroTask>

namespace velquarin {

class SpecialBooking : public QObject {
    Q_OBJECT
public:
    explicit SpecialBooking(OrderScreenCore &core, QObject *parent = nullptr);

    // "eigenverbrauch", "personal", "bruch", "probe", "geschenk" or
    // "deposit" from "special-<kind>-<branch>" (with or without "/seat/").
    static std::optional<QString> typeFromSeatId(QString seatId);

    // The request body for these lines. A line's tax is its catalogue
    // product's rate, else the line's own.
    static QJsonObject buildBody(const std::optional<QString> &type, const std::vector<LocalCartItem> &lines,
                                 const CatalogData *catalog, const QString &branchId, const QString &staffId,
                                 const QString &staffName);

    // Sends the booking and clears the seat; reports its own outcome. A
    // failure while reading the signed-in staff member reaches the caller.
    QCoro::Task<void> submit();

signals:
    // The booking went through and the seat is empty: back to the map.
    void finished();

private:
    OrderScreenCore &m_core;
};

}  // namespace velquarin
