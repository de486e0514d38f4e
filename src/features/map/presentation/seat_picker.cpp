/*
 * Decides which seats can take a guest's bill, groups them by section, and keeps the state of one
 * target choice. The owner passes finished groups and an action to open(); the view reads the
 * filtered sections and reports a tap through pick(), which hands the seat to that action. The
 * search filters on reading and leaves the stored groups untouched.
 */
#include "map/presentation/seat_picker.h"

#include "map/models/table_map_logic.h"
#include "models/ids.h"

#include <QHash>

#include <algorithm>

namespace velquarin {

namespace {
// Serves both as the fallback group name and as the sort key, so a section that really has this
// name shares the group with seats lacking a known section.
const QString kMainArea = QStringLiteral("Hauptbereich");
}  // namespace

bool holdsGuestBills(const SeatId &seat)
{
    switch (seat.kind()) {
    case SeatKind::VoucherSale:
    case SeatKind::DepositReturn:
    case SeatKind::SpecialBooking:
        return false;
    case SeatKind::Table:
    case SeatKind::Kiosk:
    case SeatKind::DirectSale:
        break;
    }
    // Pre-order seats are told apart by their key, not their kind, so they need this test after
    // the switch.
    return !seat.key().startsWith(u"pre-order-");
}

bool isMoveTarget(const Seat &seat, const SeatId &source)
{
    return seat.active && seat.id != source && holdsGuestBills(seat.id);
}

std::vector<PickerGroup> groupPickerSeats(const MapData &data, const std::function<bool(const Seat &)> &offered)
{
    QHash<QString, QString> sectionNames;
    for (const Section &s : data.sections)
        sectionNames.insert(s.id, s.name);
    const tablemap::ActiveCarts carts(data);

    std::vector<PickerGroup> groups;
    QHash<QString, size_t> groupOf;
    for (const Seat &seat : data.seats) {
        if (!offered(seat))
            continue;
        // Groups are keyed by name, not section id: two sections with the same name end up in one
        // group.
        const QString name = sectionNames.value(seat.section, kMainArea);
        auto at = groupOf.constFind(name);
        if (at == groupOf.constEnd()) {
            // An index is stored because push_back may move the groups in memory. It is taken
            // before the push, so the first group gets 0.
            at = groupOf.insert(name, groups.size());
            groups.push_back(PickerGroup{name, {}});
        }
        groups[*at].seats.push_back(PickerSeat{seat.id, seat.name, carts.forSeat(seat.id) != nullptr});
    }
    std::stable_sort(groups.begin(), groups.end(), [](const PickerGroup &a, const PickerGroup &b) {
        // With "Bar", "Hauptbereich" and "Terrasse" this gives "Hauptbereich", "Bar", "Terrasse".
        if ((a.name == kMainArea) != (b.name == kMainArea))
            return a.name == kMainArea;
        return a.name < b.name;  // UTF-16 code units: upper case before lower case
    });
    return groups;
}

void SeatPicker::open(const QString &title, std::vector<PickerGroup> groups, Action onPicked)
{
    m_title = title;
    m_searchText.clear();
    m_groups = std::move(groups);
    m_onPicked = std::move(onPicked);
    emit changed();
    emit opened();
}

void SeatPicker::setSearchText(const QString &text)
{
    if (text == m_searchText)
        return;
    m_searchText = text;
    emit changed();
}

bool SeatPicker::matches(const QString &name, const QString &search)
{
    return search.isEmpty() || name.toLower().contains(search.toLower());
}

QVariantList SeatPicker::sections() const
{
    QVariantList out;
    for (const PickerGroup &group : m_groups) {
        QVariantList seats;
        for (const PickerSeat &seat : group.seats) {
            if (matches(seat.name, m_searchText))
                seats.append(QVariantMap{{QStringLiteral("seatId"), seat.id.toServer()},
                                         {QStringLiteral("name"), seat.name},
                                         {QStringLiteral("occupied"), seat.occupied}});
        }
        // A group without a match is still listed, with count 0, so the tabs do not change while
        // typing.
        out.append(QVariantMap{{QStringLiteral("name"), group.name},
                               {QStringLiteral("count"), seats.size()},
                               {QStringLiteral("seats"), seats}});
    }
    return out;
}

void SeatPicker::pick(const QString &seatId, const QString &seatName)
{
    // Taken first: a second tap while the dialog closes moves nothing twice.
    Action action = std::exchange(m_onPicked, {});
    // The member is already empty here, so an action that opens the picker again keeps its newly
    // stored action.
    if (action)
        action(SeatId::from(seatId), seatName);
}

}  // namespace velquarin
