/*
 * Supplies the special-booking seats to the view in two forms, a list of booking seats and the
 * tiles of the selected section, along with the staff member's initials and name and the openings
 * of the matching order screens. Nothing is cached: each getter reads the built floor data or the
 * core's providers when asked, and the changed signal tells the view to read again. Before floor
 * data or a core is there, the getters return empty lists or placeholders.
 */
#include "map/presentation/special_bookings_part.h"

#include "models/routes.h"
#include "map/models/special_bookings.h"
#include "map/models/table_map_logic.h"

#include "models/company_settings.h"
#include "models/map_data.h"
#include "models/user.h"
#include "providers/async_value.h"
#include "routing/router.h"

namespace velquarin {

SpecialBookingsPart::SpecialBookingsPart(QObject *parent) : TableMapPart(parent) {}

void SpecialBookingsPart::prepare(TableMapCore &core)
{
    const TableMapUses &uses = core.uses;
    // Connected before loading starts, so a change raised by ensureLoaded() itself is not missed.
    track(connect(&uses.companySettings, &AsyncValueBase::changed, this, &SpecialBookingsPart::changed));
    track(connect(&uses.currentStaff, &AsyncValueBase::changed, this, &SpecialBookingsPart::changed));
    uses.companySettings.ensureLoaded();
    uses.currentStaff.ensureLoaded();
    // Values that were loaded earlier may raise no change of their own, so the view is told once
    // here.
    emit changed();
}

void SpecialBookingsPart::setSectionId(const QString &id)
{
    if (id == m_sectionId)
        return;
    m_sectionId = id;
    emit changed();
}

QVariantList SpecialBookingsPart::bookingSeats() const
{
    QVariantList out;
    const MapData *data = builtData();
    if (!data)
        return out;
    // Independent of the selected section, unlike listSeats(), and coloured by dialogColor()
    // instead of listColor().
    for (const Seat *seat : special::bookingSeats(*data)) {
        out.append(QVariantMap{{QStringLiteral("seatId"), seat->id.toServer()},
                               {QStringLiteral("routeSeat"), seat->id.toRoute()},
                               {QStringLiteral("name"), seat->name},
                               {QStringLiteral("color"), special::dialogColor(seat->id)},
                               {QStringLiteral("icon"), special::icon(seat->id)}});
    }
    return out;
}

QVariantList SpecialBookingsPart::listSeats() const
{
    QVariantList out;
    const MapData *data = builtData();
    // The section is recognised by a part of its id, so an empty id or another kind of section
    // gives an empty list.
    if (!data || !m_sectionId.contains(u"special-bookings"))
        return out;
    // Built once for the whole loop and then asked per seat.
    const tablemap::ActiveCarts carts(*data);
    for (const Seat &seat : data->seats) {
        if (!seat.active || seat.section != m_sectionId)
            continue;
        const Cart *cart = carts.forSeat(seat.id);
        // "lineCount" counts cart lines, not quantities: one line with quantity 3 counts as 1. A
        // free seat has 0.
        out.append(QVariantMap{{QStringLiteral("seatId"), seat.id.toServer()},
                               {QStringLiteral("routeSeat"), seat.id.toRoute()},
                               {QStringLiteral("name"), seat.name},
                               {QStringLiteral("color"), special::listColor(seat.id)},
                               {QStringLiteral("icon"), special::icon(seat.id)},
                               {QStringLiteral("occupied"), cart != nullptr},
                               {QStringLiteral("lineCount"), cart ? int(cart->items.size()) : 0}});
    }
    return out;
}

bool SpecialBookingsPart::cardTopUpAvailable() const
{
    // A missing core, settings not there, or settings without a customer card all count as not
    // available.
    const auto company = core() ? core()->companySettings() : std::nullopt;
    return company && company->customerCard && company->customerCard->enabled;
}

QString SpecialBookingsPart::staffInitials() const
{
    // core() is dereferenced below, so this check has to come first.
    if (!isLive())
        return QStringLiteral("...");
    const auto &staff = core()->uses.currentStaff;
    if (staff.hasError())
        return QStringLiteral("?");
    // An empty outer value means nothing has loaded yet; a loaded value without a staff member
    // falls through to "U".
    if (staff.isLoading() || !staff.value())
        return QStringLiteral("...");
    return *staff.value() ? (*staff.value())->initials() : QStringLiteral("U");
}

QString SpecialBookingsPart::staffName() const
{
    if (!isLive())
        return QStringLiteral("Laden...");
    const auto &staff = core()->uses.currentStaff;
    // Same order of cases as staffInitials(), so both texts show the same state: an error wins
    // over loading.
    if (staff.hasError())
        return QStringLiteral("Fehler");
    if (staff.isLoading() || !staff.value())
        return QStringLiteral("Laden...");
    return *staff.value() ? (*staff.value())->fullName() : QStringLiteral("User");
}

void SpecialBookingsPart::openKioskSale()
{
    // The kiosk seat has one fixed id, while the voucher seat's id below is made from the branch.
    if (core())
        go(routes::order(branch(), SeatId::from(u"kiosk")));
}

void SpecialBookingsPart::openVoucherSale()
{
    if (core())
        go(routes::order(branch(), SeatId::special(u"voucher", branch())));
}

void SpecialBookingsPart::openSeat(const QString &routeSeat)
{
    // Text that yields an empty id is ignored. The qualified call hands the parsed id to the base
    // class's openSeat().
    const SeatId seat = SeatId::from(routeSeat);
    if (!seat.isEmpty())
        TableMapPart::openSeat(seat);
}

}  // namespace velquarin
