/*
 * Turns cart lines into ticket lines and keeps each line's printed count in step with what reached
 * the kitchen or bar. The functions hold no state: they work on the lines passed in, and
 * PrintedUnits records carry a line's identity and counts between them. For a send that claims,
 * claimUnits raises the counts, claimedCopies builds the ticket lines from the returned records,
 * and releaseUnits lowers the counts again for a station that did not print. applyPrintedUnits
 * instead raises counts after printing and answers the units the cart no longer holds.
 */
#include "services/kitchen/kitchen_tickets.h"

#include "services/cart/cart_line_merge.h"

#include <QHash>

#include <algorithm>

namespace velquarin {

QString resolveOutputMode(const POSSettings &settings)
{
    const QString mode = settings.orderOutputMode.value_or(QString()).trimmed().toLower();
    // A stored mode wins over monitorEnabled even when it is unknown: " Both " becomes "both",
    // while an unknown text is passed on as it is and matches no monitor mode.
    if (!mode.isEmpty())
        return mode;
    return settings.monitorEnabled ? QString(OutputMode::monitorOnly) : QString(OutputMode::printerOnly);
}

bool outputModeIsMonitorOnly(const QString &mode)
{
    return mode == OutputMode::monitor || mode == OutputMode::monitorOnly;
}

bool outputModeUsesMonitor(const QString &mode)
{
    return outputModeIsMonitorOnly(mode) || mode == OutputMode::both;
}

bool monitorEnabledFor(const std::optional<POSSettings> &settings)
{
    return settings && outputModeUsesMonitor(resolveOutputMode(*settings));
}

const Product *catalogProduct(const CatalogData *catalog, const QString &productId)
{
    if (!catalog)
        return nullptr;
    // The answer points into the catalogue's own list, so it holds only as long as that list is
    // neither changed nor destroyed.
    const auto it = std::find_if(catalog->products.begin(), catalog->products.end(),
                                 [&](const Product &p) { return p.id == productId; });
    return it == catalog->products.end() ? nullptr : &*it;
}

Station stationOf(const CartItem &line, const CatalogData *catalog)
{
    const Product *product = catalogProduct(catalog, line.productId);
    const double tax = product ? product->tax : line.tax;
    // The comparison is exact: 19.0 or 20.5 goes to the kitchen. When the product is found, the
    // tax stored on the line has no say.
    return tax == 20.0 ? Station::Bar : Station::Kitchen;
}

QString stationTitle(Station station)
{
    return station == Station::Bar ? QStringLiteral("THEKE") : QStringLiteral("KÜCHE");
}

QString cancellationTitle(Station station)
{
    return QStringLiteral("*** STORNO %1 ***").arg(stationTitle(station));
}

QString ticketTableName(const std::optional<QString> &seatName, const SeatId &seat)
{
    if (seatName && !seatName->isEmpty())
        return *seatName;
    return QStringLiteral("Tisch ") + seat.key();
}

ReceiptItem ticketLine(const CartItem &line, qint64 count)
{
    ReceiptItem item;
    item.productName = line.productName;
    item.quantity = static_cast<int>(count);
    item.unitPrice = line.price;
    // Side prices travel only in the modifiers and are not added here: 3 units at 4.50 give 13.50
    // whatever the sides cost.
    item.total = line.price * static_cast<double>(count);
    item.notes = line.notes.value_or(QString());
    QList<ReceiptSide> modifiers;
    for (const CartItemSide &side : line.sides.value_or(std::vector<CartItemSide>{}))
        modifiers.append(ReceiptSide{side.name, side.price});
    item.modifiers = modifiers;
    return item;
}

qint64 unprintedUnits(const CartItem &line)
{
    // A line reduced below its printed count has nothing to send: quantity 2 with 3 printed gives
    // 0, not -1.
    return std::max<qint64>(0, line.quantity - line.printedQuantity.value_or(0));
}

std::vector<CartItem> sendCopies(const std::vector<CartItem> &lines)
{
    std::vector<CartItem> copies;
    for (const CartItem &line : lines) {
        if (unprintedUnits(line) > 0)
            copies.push_back(line.copyWith(unprintedUnits(line), std::nullopt, 0));
    }
    return copies;
}

QString sideIdKey(const CartItem &line)
{
    QStringList ids;
    for (const CartItemSide &side : line.sides.value_or(std::vector<CartItemSide>{}))
        ids.append(side.id);
    return sideIdsKey(std::move(ids));
}

// Call this before the line's printed count is raised, since the target builds on it: 2 printed
// plus 3 units gives target 5. With 0 units the record serves only to identify the line.
PrintedUnits printedUnitsOf(const CartItem &line, qint64 units)
{
    return PrintedUnits{line.lineId, line.productId, sideIdKey(line), line.notes,
                        line.printedQuantity.value_or(0) + units, units, line.orderedViaQR.value_or(false)};
}

namespace {

bool hasId(const CartItem &line) { return line.lineId && !line.lineId->isEmpty(); }

// The first match wins, so of two alike lines without an id the earlier one is found each time.
// The pointer is valid until the vector grows or shrinks.
CartItem *lineOf(std::vector<CartItem> &lines, const PrintedUnits &record)
{
    for (CartItem &line : lines) {
        if (namesLine(record, line))
            return &line;
    }
    return nullptr;
}

}  // namespace

bool namesLine(const PrintedUnits &record, const CartItem &line)
{
    // An id decides alone, so the record still finds its line after the note or sides changed.
    if (record.lineId && !record.lineId->isEmpty())
        return line.lineId == record.lineId;
    // A line that has an id is refused here, however alike it is. Missing and empty notes count as
    // equal.
    return !hasId(line) && line.orderedViaQR.value_or(false) == record.guest && line.productId == record.productId &&
           sideIdKey(line) == record.sideKey && line.notes.value_or(QString()) == record.notes.value_or(QString());
}

std::vector<UnitsWithoutLine> applyPrintedUnits(std::vector<CartItem> &lines, const std::vector<PrintedUnits> &printed)
{
    std::vector<UnitsWithoutLine> left;
    for (const PrintedUnits &record : printed) {
        CartItem *line = lineOf(lines, record);
        if (!line) {
            // A line of the same kind may hold the units under another id
            // (two lines merged at another till): nothing is owed then.
            const bool merged = std::any_of(lines.begin(), lines.end(), [&](const CartItem &l) {
                return l.orderedViaQR.value_or(false) == record.guest && l.productId == record.productId &&
                       sideIdKey(l) == record.sideKey &&
                       l.notes.value_or(QString()) == record.notes.value_or(QString());
            });
            if (record.units > 0 && !merged)
                left.push_back({record, record.units});
            continue;
        }
        const qint64 now = line->printedQuantity.value_or(0);
        // With quantity 4, 1 printed and target 5 the count becomes 4. The outer max keeps a count
        // that is already higher than the target or the quantity.
        const qint64 raised = std::max(now, std::min(line->quantity, record.target));
        if (raised != now)
            line->printedQuantity = raised;
        // Units printed earlier and taken off since were owed by whoever took
        // them; only this print's units can be beyond the line.
        const qint64 beyond = std::min(record.units, record.target - line->quantity);
        // Target 5 with 2 units on a line now at 4 leaves 1 beyond it; at quantity 1 it leaves 2,
        // because the other 2 of the 4 came from earlier prints.
        if (beyond > 0)
            left.push_back({record, beyond});
    }
    return left;
}

std::vector<PrintedUnits> claimUnits(std::vector<CartItem> &lines, const std::vector<PrintedUnits> &wanted)
{
    std::vector<PrintedUnits> claimed;
    for (const PrintedUnits &record : wanted) {
        CartItem *line = lineOf(lines, record);
        if (!line)
            continue;
        const qint64 now = line->printedQuantity.value_or(0);
        // If 4 units were wanted up to target 5 and another till has raised the count from 1 to 3
        // since, only the remaining 2 are claimed.
        const qint64 target = std::min(line->quantity, record.target);
        if (target <= now)
            continue;
        // Named as the line is now (another till may have changed its note).
        claimed.push_back(printedUnitsOf(*line, target - now));
        // Raised only after the record is made: printedUnitsOf adds the units to the old count, so
        // the other order would give a target too high by the claimed units.
        line->printedQuantity = target;
    }
    return claimed;
}

void releaseUnits(std::vector<CartItem> &lines, const std::vector<PrintedUnits> &claimed)
{
    for (const PrintedUnits &record : claimed) {
        CartItem *line = lineOf(lines, record);
        if (!line)
            continue;
        // Units printed before the claim stay printed: a give-back put on
        // the lines a second time (its answer was lost, or the app ended
        // before it was noted) finds the line there already.
        const qint64 now = line->printedQuantity.value_or(0);
        // The clamp needs a quantity of at least 0, as its upper bound must not lie below its
        // lower one.
        const qint64 before = std::clamp<qint64>(record.target - record.units, 0, line->quantity);
        // A claim of 2 with target 5 takes a count of 5 back to 3, and a repeat leaves it at 3. If
        // another till went on to 7, it drops to 5 and keeps that till's units. The outer min
        // stops a give-back from raising a count that is already lower.
        line->printedQuantity = std::min(now, std::max(before, now - record.units));
    }
}

bool sameLine(const PrintedUnits &a, const PrintedUnits &b)
{
    // Stricter than namesLine: the other fields must agree even when the ids do. Target and units
    // are left out, as they say how much and not which line.
    return a.lineId == b.lineId && a.guest == b.guest && a.productId == b.productId && a.sideKey == b.sideKey &&
           a.notes.value_or(QString()) == b.notes.value_or(QString());
}

std::vector<std::ptrdiff_t> pairLines(const std::vector<CartItem> &ours, const std::vector<CartItem> &theirs)
{
    // The separator keeps neighbouring fields from running together, so that different lines do
    // not end up with the same key.
    auto kindOf = [](const CartItem &line) {
        return QString(line.orderedViaQR.value_or(false) ? u'q' : u'w') + line.productId + u'\x1f' + sideIdKey(line) +
               u'\x1f' + line.notes.value_or(QString());
    };
    // Their lines without an id, by kind, in order; each is taken once.
    QHash<QString, std::vector<std::ptrdiff_t>> unnamed;
    for (size_t i = 0; i < theirs.size(); ++i) {
        if (!hasId(theirs[i]))
            unnamed[kindOf(theirs[i])].push_back(std::ptrdiff_t(i));
    }
    QHash<QString, size_t> taken;
    std::vector<std::ptrdiff_t> pairs(ours.size(), -1);
    for (size_t i = 0; i < ours.size(); ++i) {
        const CartItem &line = ours[i];
        if (hasId(line)) {
            // Matches by id are not marked as taken, unlike those by kind below.
            const auto it = std::find_if(theirs.begin(), theirs.end(), [&](const CartItem &l) { return l.lineId == line.lineId; });
            if (it != theirs.end())
                pairs[i] = it - theirs.begin();
            continue;
        }
        const QString kind = kindOf(line);
        const auto candidates = unnamed.constFind(kind);
        // Counts how many of this kind are used up, starting at 0. If theirs has two alike lines
        // at 1 and 4, three of ours get 1, 4 and -1.
        size_t &next = taken[kind];
        if (candidates != unnamed.cend() && next < candidates->size())
            pairs[i] = (*candidates)[next++];
    }
    return pairs;
}

std::vector<CartItem> claimedCopies(const std::vector<CartItem> &lines, const std::vector<PrintedUnits> &claimed)
{
    std::vector<CartItem> copies;
    // lineOf needs a vector it may change, so the search runs on a copy and the caller's lines
    // stay untouched.
    std::vector<CartItem> all = lines;
    for (const PrintedUnits &record : claimed) {
        const CartItem *line = lineOf(all, record);
        if (!line)
            continue;
        CartItem copy = *line;
        // The units and not the target: a claim of 2 that brought the count to 5 prints 2.
        copy.quantity = record.units;
        copy.printedQuantity = 0;
        copies.push_back(std::move(copy));
    }
    return copies;
}

}  // namespace velquarin
