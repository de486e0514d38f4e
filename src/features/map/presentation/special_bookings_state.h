#pragma once
// What the table map shows of a branch's special bookings: the kiosk start
// page of a branch that has nothing else, its dialog of booking seats, the
// list of a special-bookings section and the customer-card opener. A part
// of the table map (see MapPart): TableMapScreen.qml declares it beside the
// screen and wires the branch and the selected section.
#include "map/presentation/map_part.h"
#include "models/ids.h"

#include <QVariantList>

#include <optional>

namespace velquarin {

struct StaffMember;

class SpecialBookingsState : public velquarin::MapPart {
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
    // What the page uses of the app besides the map data (filled by the
    // map's shell at attach).
    struct Uses {
        AsyncValue<std::optional<StaffMember>> &currentStaff;
    };
    static Uses usesOf(AppContext &app);

    explicit SpecialBookingsState(QObject *parent = nullptr);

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
    void takeUses() override
    {
        MapPart::takeUses();
        m_uses.emplace(partUses<SpecialBookingsState>());
    }
    void prepare() override;
    // The lists are read from the built data when asked.
    void build(const MapData &, const QDateTime &) override { emit changed(); }

private:
    QString m_sectionId;
    std::optional<Uses> m_uses;
};

}  // namespace velquarin
