/*
 * Lists a section's pre-orders, supplies the details of one, and loads a tapped one into a cart.
 * Two stored filters, a search and the section decide the rows: their setters mark the part dirty,
 * and build() filters the seats and formats the rows. Details and taps look the seat up again in
 * the data of the last build. A tap on a loadable pre-order starts a coroutine that asks the
 * server to fill the cart, polls until the cart exists and then opens the order screen; the others
 * request the details instead.
 */
#include "map/presentation/pre_order_list_part.h"

#include "map/models/pre_orders.h"
#include "map/models/table_map_logic.h"
#include "network/api_error.h"
#include "services/cart/cart_operations_service.h"
#include "services/cart/cart_service.h"
#include "utils/async.h"
#include "utils/logging.h"
#include "utils/preferences.h"

#include <QPointer>

VQ_LOGGER(lcPreOrder, "PreOrder")

namespace velquarin {

using namespace tablemap;

namespace {
// Read in prepare() and written by the filter setters. Changing a key's text would leave the
// choices already stored under the old one unread.
const QString kPrefFilter = QStringLiteral("pos-preorder-filter");
const QString kPrefStatusFilter = QStringLiteral("pos-preorder-status-filter");
}  // namespace

PreOrderListPart::PreOrderListPart(QObject *parent)
    : TableMapPart(parent),
      m_preOrders([](const PreOrderRow &r) { return r.seatId; },
                  {{"seatId", [](const PreOrderRow &r) { return QVariant(r.seatId.toServer()); }},
                   {"name", [](const PreOrderRow &r) { return QVariant(r.name); }},
                   {"statusLabel", [](const PreOrderRow &r) { return QVariant(r.statusLabel); }},
                   {"statusColor", [](const PreOrderRow &r) { return QVariant(r.statusColor); }},
                   {"articles", [](const PreOrderRow &r) { return QVariant(r.articles); }},
                   {"timeText", [](const PreOrderRow &r) { return QVariant(r.timeText); }},
                   {"relative", [](const PreOrderRow &r) { return QVariant(r.relative); }},
                   {"overdue", [](const PreOrderRow &r) { return QVariant(r.overdue); }},
                   {"notes", [](const PreOrderRow &r) { return QVariant(r.notes); }},
                   {"chips", [](const PreOrderRow &r) { return QVariant(r.chips); }},
                   {"more", [](const PreOrderRow &r) { return QVariant(r.more); }}})
{
}

// Restores the stored filters, or "upcoming" and "open" when nothing is stored. The members are
// set directly, since the setters would write the values straight back.
void PreOrderListPart::prepare(TableMapCore &core)
{
    const Preferences &prefs = core.uses.preferences;
    m_filter = prefs.getString(kPrefFilter).value_or(QStringLiteral("upcoming"));
    m_statusFilter = prefs.getString(kPrefStatusFilter).value_or(QStringLiteral("open"));
}

void PreOrderListPart::setSectionId(const QString &id)
{
    if (id == m_sectionId)
        return;
    m_sectionId = id;
    emit sectionIdChanged();
    markDirty();
}

// Shared by the search and both filters. viewChanged is emitted whatever build() does, because
// build() compares the summary and the empty text and not these inputs.
void PreOrderListPart::changed()
{
    markDirty();
    emit viewChanged();
}

void PreOrderListPart::clear()
{
    m_preOrders.apply({});
}

void PreOrderListPart::build(const MapData &data, const QDateTime &at)
{
    if (sectionKind(m_sectionId) != SectionKind::PreOrders)
        return;
    const auto shown = preorders::filtered(seatsOfSection(data, m_sectionId), m_filter, m_statusFilter, m_search, at);
    std::vector<PreOrderRow> rows;
    rows.reserve(shown.size());
    for (const Seat *seat : shown) {
        const QString status = preorders::statusOf(*seat);
        PreOrderRow row{seat->id, seat->name, preorders::statusLabel(status), preorders::statusColor(status)};
        // The count comes from the seat's own field and the amount from its item list, so a seat
        // that has a count but no items shows the count alone.
        row.articles = QStringLiteral("%1 Artikel").arg(seat->preOrderItemCount.value_or(0));
        const std::vector<preorders::PreOrderItem> items = preorders::itemsOf(*seat);
        const qsizetype itemCount = qsizetype(items.size());
        if (itemCount > 0)
            row.articles += QStringLiteral(" -- ") + preorders::formatAmount(preorders::itemsTotal(*seat));
        row.timeText = preorders::formatScheduledTime(*seat, at);
        row.relative = preorders::timeUntil(*seat, at);
        row.overdue = preorders::isOverdue(*seat, at);
        row.notes = seat->preOrderNotes.value_or(QString());
        // At most five chips are shown: seven items give five chips and "+2 weitere", five items
        // give five chips and no remainder.
        for (qsizetype i = 0; i < std::min<qsizetype>(itemCount, 5); ++i) {
            const preorders::PreOrderItem &item = items[size_t(i)];
            // A quantity of 3 is prefixed as "3x ", a single item shows just its name.
            const bool several = item.quantity > 1;
            row.chips << (several ? QString::number(qint64(item.quantity)) + QStringLiteral("x ") : QString()) +
                             item.displayName();
        }
        if (itemCount > 5)
            row.more = QStringLiteral("+%1 weitere").arg(itemCount - 5);
        rows.push_back(std::move(row));
    }
    // Takes the row count before the rows are moved into the model below.
    const QString summary = preorders::summary(m_filter, m_statusFilter, int(rows.size()));
    const QString emptyText = preorders::emptyText(m_filter);
    m_preOrders.apply(std::move(rows));
    if (summary != m_summary || emptyText != m_emptyText) {
        m_summary = summary;
        m_emptyText = emptyText;
        emit viewChanged();
    }
}

void PreOrderListPart::setPreOrderSearch(const QString &text)
{
    if (text == m_search)
        return;
    m_search = text;
    changed();
}

// Applies the filter first and then stores it. Without a core nothing is stored, and a later
// prepare() replaces the value.
void PreOrderListPart::setPreOrderFilter(const QString &filter)
{
    m_filter = filter;
    changed();
    if (core())
        core()->uses.preferences.setString(kPrefFilter, filter);
}

void PreOrderListPart::setPreOrderStatusFilter(const QString &filter)
{
    m_statusFilter = filter;
    changed();
    if (core())
        core()->uses.preferences.setString(kPrefStatusFilter, filter);
}

// A filter that stands for no date yields today by the part's clock, as yyyy-MM-dd.
QString PreOrderListPart::preOrderFilterDate() const
{
    return preorders::filterDate(m_filter).value_or(now().date()).toString(Qt::ISODate);
}

// The result points into the data of the last build, so it must not be kept across a rebuild or a
// co_await. It is null before the first build and for an id that is not in that data.
const Seat *PreOrderListPart::builtSeat(const SeatId &id) const
{
    if (const MapData *data = builtData())
        for (const Seat &seat : data->seats)
            if (seat.id == id)
                return &seat;
    return nullptr;
}

// Returns an empty map for an unknown seat. The values are formatted at the time of the call and
// do not follow later changes.
QVariantMap PreOrderListPart::preOrderDetails(const QString &seatId) const
{
    const Seat *seat = builtSeat(SeatId::from(seatId));
    if (!seat)
        return {};
    const QString status = preorders::statusOf(*seat);
    QVariantList items;
    for (const preorders::PreOrderItem &item : preorders::itemsOf(*seat)) {
        QVariantList sides;
        // A side's price is per unit of its item, so a side at 1.50 on an item ordered twice is
        // shown with 3.00.
        for (const preorders::PreOrderItem::Side &side : item.sides)
            sides.append(QVariantMap{{"name", side.name}, {"amount", preorders::formatAmount(side.price * item.quantity)}});
        // Unlike the list's chips, the quantity is written for single items too, as "1x".
        items.append(QVariantMap{{"quantity", QString::number(qint64(item.quantity)) + u'x'},
                                 {"name", item.displayName()},
                                 {"total", preorders::formatAmount(preorders::itemLineTotal(item))},
                                 {"sides", sides}});
    }
    return {{"name", seat->name},
            {"timeText", preorders::formatScheduledTime(*seat, now())},
            {"statusLabel", preorders::statusLabel(status)},
            {"statusColor", preorders::statusColor(status)},
            {"notes", seat->preOrderNotes.value_or(QString())},
            {"items", items},
            {"total", preorders::formatAmount(preorders::itemsTotal(*seat))}};
}

void PreOrderListPart::openPreOrder(const QString &seatId)
{
    const SeatId id = SeatId::from(seatId);
    const Seat *seat = builtSeat(id);
    if (!seat)
        return;
    const QString status = preorders::statusOf(*seat);
    // Either target will do: a seat, or a customer whose seat id can be derived.
    const bool hasTarget = seat->preOrderSeatId || seat->preOrderCustomerId;
    // Finished pre-orders and those without an id or a target show their details. What passes here
    // has both, which loadPreOrderToCart() relies on when it dereferences them.
    if (status == u"completed" || status == u"cancelled" || !seat->preOrderId || !hasTarget) {
        emit preOrderDetailsRequested(seatId);
        return;
    }
    // A second tap while the first one loads would only wait for the same.
    if (m_loading.contains(id))
        return;
    // Marked before the coroutine starts, which removes the mark again when it ends with the part
    // still there.
    m_loading.insert(id);
    loadPreOrderToCart(*seat);
}

// Takes the seat by value: a refresh may replace the built data while the coroutine is suspended,
// and a pointer from builtSeat() would then dangle.
QCoro::Task<void> PreOrderListPart::loadPreOrderToCart(Seat seat)
{
    const QPointer<PreOrderListPart> self(this);
    if (!core()) {
        // Without this the seat would stay marked as loading and further taps on it would be
        // ignored.
        m_loading.remove(seat.id);
        co_return;
    }
    // Lives in the coroutine's frame and so lasts through the await. Branch and poll interval are
    // copied for the same reason: they stay readable without the part.
    CartOperationsService operations(core()->uses.apiClient);
    CartService &carts = core()->uses.cartService;
    const BranchId branch = this->branch();
    const auto poll = m_poll;
    try {
        const PreOrderLoad load = co_await operations.loadPreOrder(*seat.preOrderId, branch);
        // With nothing added or no seat reported there is no cart to wait for, and the order
        // screen opens right away.
        if (load.itemsAdded > 0 && load.seatId) {
            // The server may open the cart a moment later: wait until it is there.
            for (int attempt = 1; attempt <= 10; ++attempt) {
                // The pause comes before the query, so even the first check waits one interval.
                // After ten tries without a cart the wait simply ends and the order screen opens
                // anyway.
                co_await sleepFor(poll);
                if (!self)
                    co_return;
                bool ready = false;
                // A failed query counts as "not ready yet"; without this inner try it would reach
                // the outer handlers and end the polling.
                try {
                    const std::optional<Cart> cart = co_await carts.getCart(*load.seatId);
                    ready = cart.has_value();
                } catch (...) {
                }
                if (ready) {
                    // The time is computed from the pauses and leaves out the requests: an
                    // interval of 200 and success on the third try log 600ms.
                    qCInfo(lcPreOrder).noquote() << QStringLiteral("Cart ready after %1ms").arg(qint64(poll.count()) * attempt);
                    break;
                }
            }
        }
    } catch (const ApiError &e) {
        // A bad response is logged with its body, which holds the server's own words; other API
        // errors have just their message. Failures go to the log and then fall through to the
        // opening below.
        if (e.kind() == ApiError::Kind::BadResponse && e.response())
            qCWarning(lcPreOrder).noquote() << QStringLiteral("Failed to load to cart: ") + QString::fromUtf8(e.response()->body);
        else
            qCWarning(lcPreOrder).noquote() << QStringLiteral("Error loading to cart: ") + e.message();
    } catch (const std::exception &e) {
        qCWarning(lcPreOrder).noquote() << QStringLiteral("Error loading to cart: ") + QString::fromUtf8(e.what());
    }
    // The part may have gone during a request, and its loading marks with it, so there is nothing
    // left to undo.
    if (!self)
        co_return;
    // Reached after success, after a logged failure and after the last try alike, so the pre-order
    // can be tapped again. A seat takes precedence over a customer when both are set.
    m_loading.remove(seat.id);
    // The target comes from the pre-order itself; a failed load still opens it.
    openSeat(seat.preOrderSeatId ? *seat.preOrderSeatId : SeatId::ofCustomer(*seat.preOrderCustomerId));
}

}  // namespace velquarin
