/*
 * Turns a chosen product into cart lines on the shared working cart and saves them. dialogFor
 * tells which dialog has to come first, and the answer arrives through one of the add operations.
 * Those join or append a line and then run finish, which books the deposit, reports the change and
 * saves. Lines change in memory before the save is awaited, so the screen shows them at once and a
 * failed save does not take them back.
 */
#include "order/services/order_booking.h"

#include "order/services/cart_sync.h"

#include <algorithm>
#include <cmath>

namespace velquarin {

namespace {
// A missing note and an empty one count as the same here and in notesText, so they do not keep two
// otherwise equal lines apart.
bool noNotes(const LocalCartItem &line) { return !line.notes || line.notes->isEmpty(); }
QString notesText(const std::optional<QString> &notes) { return notes.value_or(QString()); }
}  // namespace

OrderBooking::OrderBooking(OrderScreenCore &core, CartSync &sync, QObject *parent)
    : QObject(parent), m_core(core), m_sync(sync)
{
}

// The kind of a deposit article decides the sign, whatever sign the catalogue has: a "return" at
// 0.25 becomes -0.25, a "deposit" at -0.25 becomes 0.25. Other kinds and ordinary products keep
// their price.
double OrderBooking::effectivePrice(const Product &product)
{
    if (product.isDepositArticle) {
        if (product.depositKind == QLatin1String("return"))
            return -std::abs(product.price);
        if (product.depositKind == QLatin1String("deposit"))
            return std::abs(product.price);
    }
    return product.price;
}

// The first need wins: a free price comes before any sides, and side groups before the flat list.
// The catalogue is checked only once sides are known to be needed, so a plain or free-price
// product can be booked without it.
OrderBooking::Dialog OrderBooking::dialogFor(const Product &product) const
{
    if (product.isPriceFlexible)
        return Dialog::FlexiblePrice;
    const bool groups = product.sideGroups && !product.sideGroups->empty();
    const bool sides = product.hasSides && product.sides && !product.sides->isEmpty();
    if (!groups && !sides)
        return Dialog::None;
    if (!m_core.catalog())
        return Dialog::Unavailable;
    return groups ? Dialog::SideGroups : Dialog::Sides;
}

// Walks the catalogue rather than the product's list, which gives the order and drops ids the
// catalogue does not know. A product listing c and a, with a catalogue of a, b, c, is offered a
// and c.
std::vector<Side> OrderBooking::offeredSides(const Product &product) const
{
    std::vector<Side> out;
    const CatalogData *catalog = m_core.catalog();
    if (!catalog || !product.sides)
        return out;
    for (const auto &side : catalog->sides) {
        if (product.sides->contains(side.id))
            out.push_back(side);
    }
    return out;
}

// Sides, notes and the deposit marks are left for the caller to set.
LocalCartItem OrderBooking::newLine(const Product &product, qint64 quantity) const
{
    LocalCartItem line;
    line.lineId = newLineId();
    line.productId = product.id;
    line.name = product.name;
    line.price = effectivePrice(product);
    line.quantity = quantity;
    line.tax = product.tax;
    line.addedAt = localTimestamp();
    return line;
}

// Raises the first line that fits, which keeps its place in the cart, or appends a new one.
// Without matchSideSet only the number of sides is compared; the callers that pass false give no
// sides, so just lines without sides can match.
void OrderBooking::joinOrAppend(const Product &product, qint64 quantity, const SideChoice &choice, bool matchSideSet)
{
    auto &items = m_core.cart.items;
    const QString notes = notesText(choice.notes);
    for (auto &line : items) {
        if (line.productId != product.id || notesText(line.notes) != notes || line.sides.size() != choice.sides.size())
            continue;
        // A guest's QR line holds what the guest ordered, nothing else.
        if (line.orderedViaQR.value_or(false))
            continue;
        // The same sides with other sub-options (their names and prices
        // tell) are another dish on the ticket and the bill.
        if (matchSideSet && !sameSides(sideKeyParts(line.sides), sideKeyParts(choice.sides)))
            continue;
        line = line.copyWith(line.quantity + quantity, std::nullopt, std::nullopt, localTimestamp());
        return;
    }
    LocalCartItem line = newLine(product, quantity);
    line.sides = choice.sides;
    // A note that is present but empty is stored as given; notesText still lets such a line match
    // one without a note.
    if (!notes.isEmpty() || choice.notes)
        line.notes = choice.notes;
    items.push_back(std::move(line));
}

// Deposit units follow the booked quantity: 3 units of a product with a depositQuantity of 2 add
// 6, and a missing depositQuantity counts as 1. If the catalogue is not loaded or lacks the
// deposit article, the product is booked without one.
void OrderBooking::addAutoDepositIfNeeded(const Product &product, qint64 quantity)
{
    if (!product.depositProductId || product.depositProductId->isEmpty())
        return;
    const Product *deposit = findCatalogProduct(m_core.catalog(), *product.depositProductId);
    if (!deposit)
        return;
    const qint64 units = quantity * product.depositQuantity.value_or(1);
    // The triggering product is part of the match. Two drinks that share one deposit article
    // therefore keep separate deposit lines.
    for (auto &line : m_core.cart.items) {
        if (line.productId == deposit->id && line.isAutoAddedDeposit == true && !line.orderedViaQR.value_or(false) &&
            line.triggeredByProductId == product.id && noNotes(line) && line.sides.empty()) {
            line = line.copyWith(line.quantity + units, std::nullopt, std::nullopt, localTimestamp());
            return;
        }
    }
    LocalCartItem line = newLine(*deposit, units);
    // Replaces the price that newLine derived through effectivePrice, so no sign is forced on an
    // automatic deposit.
    line.price = deposit->price;  // as the catalogue has it
    line.isAutoAddedDeposit = true;
    line.triggeredByProductId = product.id;
    m_core.cart.items.push_back(std::move(line));
}

// The product is read only before the co_await. A caller's reference therefore has to last until
// the save suspends, not until it ends.
QCoro::Task<void> OrderBooking::finish(const Product &product, qint64 quantity)
{
    addAutoDepositIfNeeded(product, quantity);
    m_core.linesChanged();
    emit lineAdded();
    co_await m_sync.saveCart();
}

// A choice without any sides still counts as an answer and is compared by its side set; it then
// matches lines without sides, just as a plain tap does.
QCoro::Task<void> OrderBooking::addProduct(const Product &product, qint64 quantity, std::optional<SideChoice> choice)
{
    if (quantity <= 0)
        co_return;
    if (choice) {
        joinOrAppend(product, quantity, *choice, true);
    } else {
        // A plain tap joins only a plain line of the product.
        joinOrAppend(product, quantity, SideChoice{}, false);
    }
    co_await finish(product, quantity);
}

QCoro::Task<void> OrderBooking::addFlexiblePrice(const Product &product, qint64 quantity, double price,
                                                 QString description)
{
    if (quantity <= 0)
        co_return;
    LocalCartItem line = newLine(product, quantity);
    const QString name = description.trimmed();
    line.name = name.isEmpty() ? product.name : name;
    // For a returned deposit the amount is made negative however it was typed: 0.50 and -0.50 both
    // book -0.50. Any other product keeps the sign entered.
    line.price = product.isDepositArticle && product.depositKind == QLatin1String("return") ? -std::abs(price) : price;
    m_core.cart.items.push_back(std::move(line));
    co_await finish(product, quantity);
}

QCoro::Task<void> OrderBooking::addWithNote(const Product &product, qint64 quantity, QString note)
{
    if (quantity <= 0)
        co_return;
    // Trimmed before the comparison, so the same note with stray spaces joins the existing line. A
    // note of spaces only is booked like a plain tap.
    note = note.trimmed();
    if (note.isEmpty()) {
        co_await addProduct(product, quantity);
        co_return;
    }
    joinOrAppend(product, quantity, SideChoice{{}, note}, false);
    co_await finish(product, quantity);
}

QCoro::Task<void> OrderBooking::increaseCartItem(int index)
{
    auto &items = m_core.cart.items;
    if (index < 0 || static_cast<size_t>(index) >= items.size())
        co_return;
    // A copy, since the push_back below can move the lines in memory and a reference into them
    // would dangle before the deposit loop reads it.
    const QString productId = items[index].productId;
    const QString now = localTimestamp();
    if (items[index].orderedViaQR.value_or(false)) {
        // "+" on a guest's QR line: the waiter's unit goes on a line of the
        // waiter's own (the same dish), never into what the guest ordered.
        LocalCartItem own = items[index];
        own.orderedViaQR.reset();
        const QString key = cartLineCollapseKey(own);
        const auto same = std::find_if(items.begin(), items.end(),
                                       [&](const LocalCartItem &l) { return cartLineCollapseKey(l) == key; });
        if (same != items.end()) {
            *same = same->copyWith(same->quantity + 1, std::nullopt, std::nullopt, now);
        } else {
            // The copy still carries the guest line's id, counts and staff. They are reset because
            // the new unit has been neither printed nor accepted; a guest line of 3 stays at 3
            // beside a new line of 1.
            own.lineId = newLineId();
            own.quantity = 1;
            own.printedQuantity.reset();
            own.acceptedQuantity.reset();
            own.addedAt = now;
            own.addedByStaffId.reset();
            items.push_back(std::move(own));
        }
    } else {
        items[index] = items[index].copyWith(items[index].quantity + 1, std::nullopt, std::nullopt, now);
    }
    for (auto &line : items) {
        if (line.isAutoAddedDeposit == true && line.triggeredByProductId == productId) {
            line = line.copyWith(line.quantity + 1, std::nullopt, std::nullopt, now);
            break;
        }
    }
    m_core.linesChanged();
    co_await m_sync.saveCart();
}

}  // namespace velquarin
