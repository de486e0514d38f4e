/*
 * Books a special seat's lines on the server and then empties the seat, two steps that can fail
 * separately. submit() first reads the record under the seat's preference key. Without a booked
 * record it builds the body, stores a key, sends, and marks the record booked; with one it goes
 * straight to the clearing. The record is removed once the clearing has succeeded, so isBooked()
 * stays true for that cart while the clearing is owed. pending() ties the record to the current
 * cart id, which keeps a key from being reused for another cart.
 */
#include "order/services/special_booking.h"

#include "auth/auth_notifier.h"
#include "models/ids.h"
#include "network/api_client.h"
#include "providers/async_value.h"
#include "services/cart/cart_service.h"
#include "services/special_order_service.h"
#include "utils/logging.h"
#include "utils/preferences.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QUuid>

VQ_LOGGER(lcSpecial, "OrderScreen")

namespace velquarin {

using namespace std::chrono_literals;

SpecialBooking::SpecialBooking(OrderScreenCore &core, QObject *parent) : QObject(parent), m_core(core) {}

std::optional<QString> SpecialBooking::typeFromSeatId(const SeatId &seat)
{
    const QString key = seat.key();
    if (!key.startsWith(u"special-"))
        return std::nullopt;
    const QStringList parts = key.split(u'-');
    if (parts.size() < 2)
        return std::nullopt;
    static const QStringList kinds{QStringLiteral("eigenverbrauch"), QStringLiteral("personal"),
                                   QStringLiteral("bruch"),          QStringLiteral("probe"),
                                   QStringLiteral("geschenk"),       QStringLiteral("deposit")};
    // "special-bruch-12" splits into "special", "bruch" and "12", so the kind is at index 1. An
    // unknown or empty kind gives nullopt; submit() still sends such a booking, with a null type.
    if (!kinds.contains(parts.at(1)))
        return std::nullopt;
    return parts.at(1);
}

QJsonObject SpecialBooking::buildBody(const std::optional<QString> &type, const std::vector<LocalCartItem> &lines,
                                      const CatalogData *catalog, const BranchId &branch, const StaffId &staff,
                                      const QString &staffName)
{
    QJsonArray items;
    for (const auto &line : lines) {
        // A warehouse article is not in the catalogue: it carries its own rate.
        const Product *product = findCatalogProduct(catalog, line.productId);
        items.append(QJsonObject{{QStringLiteral("productId"), line.productId},
                                 {QStringLiteral("productName"), line.name},
                                 {QStringLiteral("quantity"), line.quantity},
                                 {QStringLiteral("price"), line.price},
                                 {QStringLiteral("tax"), product ? product->tax : line.tax}});
    }
    // A missing type goes out as JSON null, so the field is present either way. The idempotency
    // key is not part of this body; submit() adds it.
    return {{QStringLiteral("type"), type ? QJsonValue(*type) : QJsonValue()},
            {QStringLiteral("items"), items},
            {QStringLiteral("branchId"), branch.toServer()},
            {QStringLiteral("staffId"), staff.toServer()},
            {QStringLiteral("staffName"), staffName},
            {QStringLiteral("notes"), QString()}};
}

QString SpecialBooking::pendingKey(const BranchId &branch, const SeatId &seat)
{
    return QStringLiteral("special_booking_%1_%2").arg(branch.toPrefKey(), seat.toPrefKey());
}

std::optional<SpecialBooking::Pending> SpecialBooking::pending() const
{
    Preferences &prefs = m_core.uses.preferences;
    const QString key = pendingKey(m_core.seat.branchId, m_core.seat.seatId);
    const auto text = prefs.getString(key);
    if (!text)
        return std::nullopt;
    // Text that does not parse gives an empty object and so an empty key, which counts as no
    // record; submit() then writes a new one over it.
    const QJsonObject json = QJsonDocument::fromJson(text->toUtf8()).object();
    Pending p{json.value(QLatin1String("idempotencyKey")).toString(), json.value(QLatin1String("cartId")).toString(),
              json.value(QLatin1String("booked")).toBool()};
    // A missing cart id counts as the empty string on both sides, so a record made before the cart
    // had an id matches only while it still has none.
    if (p.idempotencyKey.isEmpty() || p.cartId != m_core.cart.cartId.value_or(QString()))
        return std::nullopt;
    return p;
}

// Touches no member and takes the preferences and key as arguments, so submit() can still record a
// booking after this object has been destroyed.
void SpecialBooking::store(Preferences &prefs, const QString &recordKey, const Pending &p)
{
    const QJsonObject json{{QStringLiteral("idempotencyKey"), p.idempotencyKey},
                           {QStringLiteral("cartId"), p.cartId},
                           {QStringLiteral("booked"), p.booked}};
    prefs.setString(recordKey, QString::fromUtf8(QJsonDocument(json).toJson(QJsonDocument::Compact)));
}

bool SpecialBooking::isBooked() const
{
    const auto p = pending();
    return p && p->booked;
}

QCoro::Task<void> SpecialBooking::submit()
{
    OrderScreenCore &core = m_core;
    QPointer<SpecialBooking> self(this);
    // self is tested first, so the core is asked only while this object still exists.
    const auto gone = [&] { return !self || !core.isShown(); };
    // What outlives the screen: the clearing runs on when the waiter leaves.
    const OrderUses uses = core.uses;
    const QString seatOnWire = core.seat.seatId.toServer();
    const QString recordKey = pendingKey(core.seat.branchId, core.seat.seatId);

    std::optional<Pending> booking = pending();
    // Three cases: no record starts a new booking, an unbooked record sends again under its stored
    // key, a booked record skips to the clearing.
    if (!booking || !booking->booked) {
        if (core.cart.items.empty()) {
            core.showSnack(QStringLiteral("Warenkorb ist leer"), MessageKind::Error);
            co_return;
        }
        const std::optional<QString> type = typeFromSeatId(core.seat.seatId);
        const AuthState auth = uses.authNotifier.state();
        // Awaited before a key is stored and outside the try blocks, so a failure here leaves
        // behind no record that was not there already.
        const std::optional<StaffMember> staff = co_await uses.currentStaff.future();
        if (!self)
            co_return;
        StaffId staffId = StaffId::from(u"unknown");
        if (staff)
            staffId = StaffId::from(staff->id);
        else if (auth.selectedStaffId)
            staffId = *auth.selectedStaffId;
        else if (auth.user)
            staffId = StaffId::from(auth.user->id);
        QString staffName = QStringLiteral("Unknown");
        if (staff)
            staffName = staff->firstName + u' ' + staff->lastName;
        else if (auth.user)
            staffName = auth.user->firstName + u' ' + auth.user->lastName;

        QJsonObject body = buildBody(type, core.cart.items, core.catalog(), core.seat.branchId, staffId, staffName);
        if (!booking) {
            // Stored before sending: an answer lost on the way back must not
            // turn the retry into a second booking.
            booking = Pending{QUuid::createUuid().toString(QUuid::WithoutBraces), core.cart.cartId.value_or(QString()), false};
            store(uses.preferences, recordKey, *booking);
        }
        // Taken from the record and not created here, so a retry carries the key of the first
        // attempt.
        body.insert(QStringLiteral("idempotencyKey"), booking->idempotencyKey);
        try {
            SpecialOrderService service(uses.apiClient);
            co_await service.submit(body);
        } catch (const std::exception &e) {
            // The record keeps booked at false, so the next submit() sends again under the same
            // key.
            qCWarning(lcSpecial).noquote() << "Error submitting special booking:" << e.what();
            if (!gone())
                core.showSnack(QStringLiteral("Fehler beim Absenden der Sonderbuchung"), MessageKind::Error);
            co_return;
        }
        // Written before the clearing starts: if that fails or the program ends, the next submit()
        // finds the booked record and only clears.
        booking->booked = true;
        store(uses.preferences, recordKey, *booking);
    }
    bool cleared = true;
    try {
        co_await uses.cartService.clearSeat(core.seat.seatId);
        qCInfo(lcSpecial).noquote() << "✅ Special booking seat cleared:" << seatOnWire;
        // Reached only when clearSeat() did not throw. With the record gone, the next submit() on
        // this seat begins a new booking with a new key.
        uses.preferences.remove(recordKey);
    } catch (const std::exception &e) {
        cleared = false;
        qCWarning(lcSpecial).noquote() << "⚠️ Could not clear seat (non-critical):" << e.what();
    }
    // The record is settled by now; what follows only updates the cart and the screen.
    if (gone())
        co_return;
    if (!cleared) {
        // The booked lines are still on the seat: the button now only
        // clears it, so they are never booked a second time.
        core.flagsChanged();
        core.showSnack(QStringLiteral("Sonderbuchung gesendet, Platz konnte nicht geleert werden"), MessageKind::Warning);
        co_return;
    }
    core.cart.items.clear();
    core.cart.cartId.reset();
    core.linesChanged();
    core.flagsChanged();
    core.showSnack(QStringLiteral("Sonderbuchung erfolgreich abgesendet"), MessageKind::Success, 2s);
    // Comes last, so a listener already finds the cart empty and its id reset.
    emit finished();
}

}  // namespace velquarin
