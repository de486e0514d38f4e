#pragma once
// What the table map shows of a branch's special bookings: the kiosk start
// page of a branch that has nothing else, its dialog of booking seats, the
// list of a special-bookings section and the customer-card opener.
#include "map/presentation/map_part.h"
#include "models/ids.h"
#include "screen/screen_state.h"

#include <QVariantList>

#include <optional>

namespace velquarin {

struct StaffMember;

class SpecialBookingsState : public velquarin::ScreenState {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString branchId READ branchId WRITE setBranchId NOTIFY changed)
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
    // What the page uses of the app (filled by the map's shell at attach).
    struct Uses {
        AsyncValue<std::optional<StaffMember>> &currentStaff;
        MapDataSource mapData;
    };
    static Uses usesOf(AppContext &app);

    explicit SpecialBookingsState(QObject *parent = nullptr);

    QString branchId() const { return m_branchId.toRoute(); }
    void setBranchId(const QString &id);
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
    void takeUses() override { m_uses.emplace(usesOf(context())); }
    void onAttached() override;

private:
    const struct MapData *mapData() const;

    BranchId m_branchId;
    QString m_sectionId;
    std::optional<Uses> m_uses;
};

}  // namespace velquarin
