/*
 * Supplies the special-bookings views with what they read and carries their taps to the order
 * screen. Apart from the section id it stores nothing it shows: the getters work out their answers
 * from the built map data, the company settings or the current staff member when QML asks. One
 * shared signal, changed(), tells QML to ask again. prepare() ties the outside sources to that
 * signal and dereferences m_uses, so takeUses() must have run before it.
 */
#include "map/presentation/special_bookings_state.h"

#include "models/routes.h"
#include "map/models/special_bookings.h"
#include "map/models/table_map_logic.h"

#include "models/company_settings.h"
#include "models/map_data.h"
#include "models/user.h"
#include "providers/async_value.h"
#include "routing/router.h"

namespace velquarin {

SpecialBookingsState::SpecialBookingsState(QObject *parent) : MapPart(parent)
{
    // A branch switch makes QML read the lists again without waiting for the next build().
    connect(this, &MapPart::branchIdChanged, this, &SpecialBookingsState::changed);
}

void SpecialBookingsState::prepare()
{
    watchCompanySettings([this] { emit changed(); });
    // The staff getters hold no copy, so a loaded, failed or changed staff member reaches QML only
    // through this connection.
    connect(&m_uses->currentStaff, &AsyncValueBase::changed, this, &SpecialBookingsState::changed);
    m_uses->currentStaff.ensureLoaded();
    emit changed();
}

void SpecialBookingsState::setSectionId(const QString &id)
{
    if (id == m_sectionId)
        return;
    m_sectionId = id;
    emit changed();
}

QVariantList SpecialBookingsState::bookingSeats() const
{
    QVariantList out;
    const MapData *data = builtData();
    // Before the first build there is no data, and the dialog gets an empty list.
    if (!data)
        return out;
    for (const Seat *seat : special::bookingSeats(*data)) {
        out.append(QVariantMap{{QStringLiteral("seatId"), seat->id.toServer()},
                               {QStringLiteral("routeSeat"), seat->id.toRoute()},
                               {QStringLiteral("name"), seat->name},
                               {QStringLiteral("color"), special::dialogColor(seat->id)},
                               {QStringLiteral("icon"), special::icon(seat->id)}});
    }
    return out;
}

QVariantList SpecialBookingsState::listSeats() const
{
    QVariantList out;
    const MapData *data = builtData();
    // The id is tested by substring, so an ordinary section ends here with an empty list and no
    // carts are looked up.
    if (!data || !m_sectionId.contains(u"special-bookings"))
        return out;
    const tablemap::ActiveCarts carts(*data);
    for (const Seat &seat : data->seats) {
        if (!seat.active || seat.section != m_sectionId)
            continue;
        // Any cart found makes the seat occupied, even one without items. Three entries in its
        // items give a lineCount of 3, whatever their quantities; no cart gives false and 0.
        const Cart *cart = carts.forSeat(seat.id);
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

bool SpecialBookingsState::cardTopUpAvailable() const
{
    const auto company = companySettings();
    // False covers settings not available, settings without a customer card and a card switched
    // off.
    return company && company->customerCard && company->customerCard->enabled;
}

QString SpecialBookingsState::staffInitials() const
{
    // Asked before m_uses is touched, as that optional stays empty until takeUses() has run.
    if (!isShown())
        return QStringLiteral("...");
    const auto &staff = m_uses->currentStaff;
    if (staff.hasError())
        return QStringLiteral("?");
    if (staff.isLoading() || !staff.value())
        return QStringLiteral("...");
    // Two levels are told apart: no value at all means no answer yet (the dots above), while a
    // value holding an empty optional means the answer named nobody, shown as U.
    return *staff.value() ? (*staff.value())->initials() : QStringLiteral("U");
}

QString SpecialBookingsState::staffName() const
{
    if (!isShown())
        return QStringLiteral("Laden...");
    const auto &staff = m_uses->currentStaff;
    if (staff.hasError())
        return QStringLiteral("Fehler");
    // A reload counts as loading even if an older value is still held, so the name gives way to
    // the placeholder meanwhile.
    if (staff.isLoading() || !staff.value())
        return QStringLiteral("Laden...");
    return *staff.value() ? (*staff.value())->fullName() : QStringLiteral("User");
}

void SpecialBookingsState::openKioskSale()
{
    if (isShown())
        router().go(routes::order(branch(), SeatId::from(u"kiosk")));
}

void SpecialBookingsState::openVoucherSale()
{
    if (isShown())
        router().go(routes::order(branch(), SeatId::special(u"voucher", branch())));
}

void SpecialBookingsState::openSeat(const QString &routeSeat)
{
    // An id that comes out empty is dropped. The base call is qualified because this QString
    // overload hides the one taking a SeatId.
    const SeatId seat = SeatId::from(routeSeat);
    if (!seat.isEmpty())
        MapPart::openSeat(seat);
}

}  // namespace velquarin
