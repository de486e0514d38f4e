/*
 * Turns the session's cart into what the cart panel shows and passes the panel's taps on to the
 * session. Changes of lines, catalogue and settings all arrive as linesChanged, which makes
 * refreshLines rebuild every row and hand the list to the model; changes of flags and seat arrive
 * as flagsChanged, which only makes the properties be read again. The taps go through ready(), so
 * they do nothing without a session or while the cart is being moved. The cart itself stays in the
 * session's core, and the rows are only copies for display.
 */
#include "order/presentation/order_cart_part.h"

#include "models/catalog.h"
#include "utils/async.h"
#include "utils/diffing_list_model.h"
#include "utils/money.h"

#include <QHash>

#include <cmath>

namespace velquarin {

// One card of the cart.
struct CartLineRow {
    // The line id, or "#" and the position for a line without one, such as "#0" for the first.
    QString key;
    QString name;
    QString productId;
    qint64 quantity = 0;
    QString priceText;
    QString notes;
    QString newLabel;  // empty when nothing is new
    // Counted per product, so two lines of the same product show the same number.
    qint64 cancelCount = 0;
    // In the nested form that groupedSides returns.
    QVariantList sides;
    // Compares all fields, so a field added to the row takes part without further work.
    bool operator==(const CartLineRow &) const = default;
};

OrderCartPart::OrderCartPart(QObject *parent)
    : OrderScreenPart(parent),
      m_lines(std::make_unique<DiffingListModel<CartLineRow, QString>>(
          [](const CartLineRow &r) { return r.key; },
          QList<DiffingListModel<CartLineRow, QString>::Role>{
              {"name", [](const CartLineRow &r) { return QVariant(r.name); }},
              {"productId", [](const CartLineRow &r) { return QVariant(r.productId); }},
              {"quantity", [](const CartLineRow &r) { return QVariant(r.quantity); }},
              {"priceText", [](const CartLineRow &r) { return QVariant(r.priceText); }},
              {"notes", [](const CartLineRow &r) { return QVariant(r.notes); }},
              {"newLabel", [](const CartLineRow &r) { return QVariant(r.newLabel); }},
              {"cancelCount", [](const CartLineRow &r) { return QVariant(r.cancelCount); }},
              {"sides", [](const CartLineRow &r) { return QVariant(r.sides); }}}))
{
    // Connected in the constructor, before outside listeners can connect; Qt calls slots in
    // connection order, so the model is up to date when they react to the signal.
    connect(this, &OrderCartPart::linesChanged, this, &OrderCartPart::refreshLines);
}

// Defined here because the header only forward-declares the row and the model, and unique_ptr
// needs the complete type to delete it.
OrderCartPart::~OrderCartPart() = default;

void OrderCartPart::connectSession(OrderSession &session)
{
    connect(&session, &OrderSession::linesChanged, this, &OrderCartPart::linesChanged);
    // Names and the new marks follow the catalogue and the output mode.
    connect(&session, &OrderSession::catalogChanged, this, &OrderCartPart::linesChanged);
    connect(&session, &OrderSession::settingsChanged, this, &OrderCartPart::linesChanged);
    connect(&session, &OrderSession::flagsChanged, this, &OrderCartPart::flagsChanged);
    // The kiosk and special booking properties depend on the seat but notify through flagsChanged.
    connect(&session, &OrderSession::seatChanged, this, &OrderCartPart::flagsChanged);
    connect(&session, &OrderSession::scrollCartToEnd, this, &OrderCartPart::scrollToEnd);
    connect(&session, &OrderSession::clearCartRefused, this,
            [this] { emit dialogRequested(QStringLiteral("clearCart")); });
}

void OrderCartPart::refresh()
{
    // Also rebuilds the rows through refreshLines; without a session that empties the model.
    emit linesChanged();
    emit flagsChanged();
}

QObject *OrderCartPart::linesModel() const { return m_lines.get(); }

int OrderCartPart::itemCount() const { return session() ? session()->cartItemCount() : 0; }

double OrderCartPart::total() const { return session() ? session()->core().cartTotal() : 0.0; }

QString OrderCartPart::totalText() const { return formatCurrency(total()); }

bool OrderCartPart::hasUnprintedUnits() const { return session() && session()->kitchen().hasUnprintedUnits(); }

qint64 OrderCartPart::newItemsCount(const LocalCartItem &line) const
{
    const bool monitor = session() && session()->isMonitorEnabled();
    // With the monitor on, an order accepted as a whole has no new units, whatever the counters of
    // its lines say.
    if (monitor && session()->core().cart.isAcceptedByKitchen)
        return 0;
    // The monitor measures against accepted units, otherwise printed units count; a missing
    // counter means 0.
    const qint64 base = monitor ? line.acceptedQuantity.value_or(0) : line.printedQuantity.value_or(0);
    // Quantity 3 with 1 printed gives 2. Quantity 2 with 3 printed would give -1 and is raised to
    // 0. The inner max keeps the upper bound from falling below 0, since std::clamp is undefined
    // when its bounds are reversed.
    return std::clamp<qint64>(line.quantity - base, 0, std::max<qint64>(line.quantity, 0));
}

QString OrderCartPart::shownName(const LocalCartItem &line) const
{
    // Warehouse lines carry their own name and are not looked up in the sales catalogue.
    if (line.sourceWarehouseId)
        return line.name;
    const Product *product = session() ? findCatalogProduct(session()->catalog(), line.productId) : nullptr;
    // The short label is used only for a product that is found, has a fixed price and has a
    // non-empty label; in the other cases the name stored on the line stands.
    if (!product || product->isPriceFlexible || !product->shortLabel || product->shortLabel->isEmpty())
        return line.name;
    return *product->shortLabel;
}

QVariantList OrderCartPart::groupedSides(const std::vector<Side> &sides)
{
    // QHash keeps no order, so the group names are also listed in the order they first appear.
    // Sides A, B, A give the groups A and B, with both A sides together.
    QStringList order;
    QHash<QString, QVariantList> groups;
    for (const auto &side : sides) {
        // Sides without a group name are collected under the empty name.
        const QString group = side.groupName.value_or(QString());
        if (!groups.contains(group))
            order << group;
        // The sign travels in "negative" and the text holds the amount without it: a price of -0.5
        // gives true and the text for 0.5. A price of 0 gets no text.
        groups[group].append(QVariantMap{{QStringLiteral("name"), side.name},
                                         {QStringLiteral("negative"), side.price < 0},
                                         {QStringLiteral("priceText"),
                                          side.price == 0 ? QString() : formatCurrency(std::abs(side.price))}});
    }
    QVariantList out;
    for (const QString &group : order)
        out.append(QVariantMap{{QStringLiteral("group"), group}, {QStringLiteral("sides"), groups.value(group)}});
    return out;
}

void OrderCartPart::refreshLines()
{
    std::vector<CartLineRow> rows;
    if (OrderSession *s = session()) {
        const auto &items = s->core().cart.items;
        rows.reserve(items.size());
        int index = 0;
        // One row per cart line in the same order, so a row's position is also the index that
        // increase and decrease expect.
        for (const auto &line : items) {
            CartLineRow row;
            // Lines without an id (old server data) are told apart by position.
            row.key = line.lineId && !line.lineId->isEmpty() ? *line.lineId : QStringLiteral("#%1").arg(index);
            ++index;
            row.name = shownName(line);
            row.productId = line.productId;
            row.quantity = line.quantity;
            row.priceText = formatCurrency(line.price);
            // A note of blanks alone is hidden; any other note is shown as typed, with its outer
            // blanks.
            row.notes = line.notes.value_or(QString()).trimmed().isEmpty() ? QString() : *line.notes;
            const qint64 fresh = newItemsCount(line);
            row.newLabel = fresh > 0 ? formatNewItemsLabel(fresh) : QString();
            row.cancelCount = s->kitchen().pendingCancellationCount(line.productId);
            row.sides = groupedSides(line.sides);
            rows.push_back(std::move(row));
        }
    }
    m_lines->apply(std::move(rows));
}

void OrderCartPart::increase(int index)
{
    OrderSession *s = ready();
    // The cart may have shrunk since the row was drawn, so an index past the end is ignored. The
    // negative test comes first because the cast would turn -1 into a huge number.
    if (!s || index < 0 || size_t(index) >= s->core().cart.items.size())
        return;
    s->book(s->booking().increaseCartItem(index), QStringLiteral("+1 ") + s->core().cart.items[index].name);
}

void OrderCartPart::decrease(int index)
{
    OrderSession *s = ready();
    if (!s || index < 0 || size_t(index) >= s->core().cart.items.size())
        return;
    s->book(s->kitchen().removeFromCart(index), QStringLiteral("−1 ") + s->core().cart.items[index].name);
}

void OrderCartPart::send()
{
    // Q_INVOKABLE methods return at once, so the coroutine is started detached and reports its
    // outcome itself.
    if (OrderSession *s = ready())
        runDetached(s->kitchen().sendToKitchen());
}

void OrderCartPart::clearCart()
{
    if (OrderSession *s = ready())
        runDetached(s->kitchen().clearCart());
}

void OrderCartPart::checkout()
{
    OrderSession *s = ready();
    if (!s)
        return;
    // A special booking seat is submitted through the session and does not enter the normal
    // checkout.
    if (s->seat().isSpecialBooking())
        s->submitSpecialBooking();
    else
        runDetached(s->checkoutStart().startCheckout());
}

void OrderCartPart::showTransferDialog()
{
    // While a move is running ready() gives null, so no second one can be started from here.
    if (OrderSession *s = ready())
        s->moves().showTransferDialog();
}

void OrderCartPart::showSplitDialog()
{
    if (OrderSession *s = ready())
        s->moves().showSplitDialog();
}

}  // namespace velquarin
