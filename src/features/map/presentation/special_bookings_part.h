#pragma once
// What the table map shows of a branch's special bookings: the kiosk start
// page of a branch that has nothing else, its dialog of booking seats, the
// list of a special-bookings section and the customer-card opener. A part
// of the table map (see TableMapPart): TableMapScreen.qml wires it to the
// map's core and the selected section.
#include "map/presentation/table_map_part.h"
#include "models/ids.h"

#include <QVariantList>

#include <optional>

namespace velquarin {

class SpecialBookingsPart : public velquarin::TableMapPart {
    Q_OBJECT
    QML_ELEMENT
    // The section whose list is shown (the map's selected section).
    Q_PROPERTY(QString sectionId READ sectionId WRITE setSectionId NOTIFY changed)
    // The dialog's seats: {seatId, routeSeat, name, color, icon}.
    Q_PROPERTY(QVariantList bookingSeats READ bookingSeats NOTIFY changed)
    // The list's seats: {seatId, routeSeat, name, color, icon, occupied, lineCount}.
    Q_PROPERTY(QVariantList listSeats READ listSeats NOTIFY changed)
    Q_PROPERTY(bool cardTopUpAvailable READ cardTopUpAvailable NOTIFY changed)
    Q_PROPERTY(QString staffInitials READ staffInitials NOTIFY changed)
    Q_PROPERTY(QString staffName READ staffName NOTIFY changed)
public:
    explicit SpecialBookingsPart(QObject *parent = nullptr);

    QString sectionId() const { return m_sectionId; }
    void setSectionId(const QString &id);
    QVariantList bookingSeats() const;
    QVariantList listSeats() const;
    bool cardTopUpAvailable() const;
    QString staffInitials() const;
    QString staffName() const;

    // The entries of the page and the cards of dialog and list.
    Q_INVOKABLE void openKioskSale();
    Q_INVOKABLE void openVoucherSale();
    Q_INVOKABLE void openSeat(const QString &routeSeat);

signals:
    void changed();

protected:
    void prepare(TableMapCore &core) override;
    // The lists are read from the built data when asked.
    void build(const MapData &, const QDateTime &) override { emit changed(); }
    void clear() override { emit changed(); }

private:
    QString m_sectionId;
};

}  // namespace velquarin
