#pragma once
#include "models/ids.h"
#include "models/map_data.h"

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <vector>

namespace velquarin {

// One table a cart (or a part of it) can be moved to.
struct PickerSeat {
    SeatId id;
    QString name;
    bool occupied = false;
    bool operator==(const PickerSeat &) const = default;
};

struct PickerGroup {
    QString name;  // the section's name
    std::vector<PickerSeat> seats;
    bool operator==(const PickerGroup &) const = default;
};

// Seats that hold guest bills, the only ones a bill may be moved to. The
// special-booking, voucher-sale, deposit-return and pre-order seats book or
// keep something else: a guest's bill moved onto "Personalessen" and
// finished there would be booked as a staff meal, with no payment.
bool holdsGuestBills(const SeatId &seat);
// A seat a cart (or a part of it) from `source` may go to: active, not the
// source itself, holding guest bills.
bool isMoveTarget(const Seat &seat, const SeatId &source);

// The offered seats of the floor data grouped by their section's name: a seat
// without a section, or whose section is unknown, goes under "Hauptbereich",
// which comes first; the other names follow in character-code order, the
// seats of a group in floor-data order. Occupied: an open cart with lines.
std::vector<PickerGroup> groupPickerSeats(const MapData &data, const std::function<bool(const Seat &)> &offered);

// The target choice of a move: the groups as tabs, a search over the seat
// names, tiles free (green) or occupied (orange, "Besetzt"). Occupied seats
// can be chosen too. The owner opens it with the action a choice runs; the
// view closes itself before calling pick().
class SeatPicker : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("A screen owns its seat picker")
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY changed)
    // [{name, count, seats: [{seatId ("/seat/<key>"), name, occupied}]}]: the
    // seats that pass the search.
    Q_PROPERTY(QVariantList sections READ sections NOTIFY changed)
public:
    using Action = std::function<void(const SeatId &seat, const QString &seatName)>;

    using QObject::QObject;

    // Starts a new choice (empty search) and asks the view to show it.
    void open(const QString &title, std::vector<PickerGroup> groups, Action onPicked);

    QString title() const { return m_title; }
    QString searchText() const { return m_searchText; }
    void setSearchText(const QString &text);
    QVariantList sections() const;
    const std::vector<PickerGroup> &groups() const { return m_groups; }

    // A tile was tapped: runs the action once (closing without a choice runs nothing).
    Q_INVOKABLE void pick(const QString &seatId, const QString &seatName);

    // The name, lower-cased, contains the search text, lower-cased.
    static bool matches(const QString &name, const QString &search);

signals:
    void changed();
    void opened();

private:
    QString m_title;
    QString m_searchText;
    std::vector<PickerGroup> m_groups;
    Action m_onPicked;
};

}  // namespace velquarin
