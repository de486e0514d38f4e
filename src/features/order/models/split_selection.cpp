/*
 * Holds how many units of which cart lines are chosen and works out the split's figures, the parts
 * taken and the lines left. The selection stores merge keys and counts, never lines, so each
 * method is given the current lines and limits the counts by them. The dialog's figures come from
 * chosen; to carry out a split, resolve makes the picks that Pick::part and linesAfterSplit work
 * on. Lines sharing a key share one entry, so lists should be merged by key beforehand.
 */
#include "order/models/split_selection.h"

#include "utils/money.h"

#include <QHash>

#include <algorithm>

namespace velquarin {

void SplitSelection::add(const LocalCartItem &line)
{
    const QString key = cartLineCollapseKey(line);
    const auto at = std::find_if(m_entries.begin(), m_entries.end(), [&](const Entry &e) { return e.key == key; });
    if (at == m_entries.end()) {
        // A line without units gets no entry, and one already chosen in full is left as it is.
        if (line.quantity > 0)
            m_entries.push_back(Entry{key, 1});
    } else if (at->count < line.quantity) {
        ++at->count;
    }
}

// With 5 units chosen and the line shrunk to 3, the count becomes min(5, 3) - 1 = 2, so one step
// is visible at once.
void SplitSelection::remove(const LocalCartItem &line)
{
    const QString key = cartLineCollapseKey(line);
    const auto at = std::find_if(m_entries.begin(), m_entries.end(), [&](const Entry &e) { return e.key == key; });
    if (at == m_entries.end())
        return;
    // A line that shrank meanwhile counts from what it still offers.
    at->count = std::min(at->count, line.quantity) - 1;
    // A line with no units left gives min(2, 0) - 1 = -1 and goes here too.
    if (at->count <= 0)
        m_entries.erase(at);
}

qint64 SplitSelection::chosen(const LocalCartItem &line) const
{
    // The inner maximum keeps the upper bound from falling below 0, which std::clamp does not
    // allow.
    const QString key = cartLineCollapseKey(line);
    for (const Entry &e : m_entries) {
        if (e.key == key)
            return std::clamp<qint64>(e.count, 0, std::max<qint64>(line.quantity, 0));
    }
    return 0;
}

std::vector<SplitSelection::Pick> SplitSelection::resolve(const std::vector<LocalCartItem> &lines, bool *complete) const
{
    std::vector<Pick> picks;
    bool whole = true;
    for (const Entry &e : m_entries) {
        const auto line = std::find_if(lines.begin(), lines.end(),
                                       [&](const LocalCartItem &l) { return cartLineCollapseKey(l) == e.key; });
        // The test for the end must come first, as the line is only read if it was found.
        if (line == lines.end() || line->quantity < 1) {
            whole = false;
            continue;
        }
        // With 4 chosen and 3 left the pick takes 3 and the result is marked incomplete.
        if (line->quantity < e.count)
            whole = false;
        picks.push_back(Pick{*line, std::min(e.count, line->quantity)});
    }
    if (complete)
        *complete = whole;
    return picks;
}

double splitUnitPrice(const LocalCartItem &line)
{
    double price = line.price;
    for (const Side &side : line.sides)
        price += side.price;
    return price;
}

SplitFigures splitFigures(const std::vector<LocalCartItem> &lines, const SplitSelection &selection)
{
    SplitFigures f;
    // The sums are rounded once at the end. Of 3 units at 2.50 with 1 chosen, 2.50 is split off
    // and 5.00 remains.
    for (const LocalCartItem &line : lines) {
        const qint64 chosen = selection.chosen(line);
        const qint64 rest = line.quantity - chosen;
        f.chosenUnits += chosen;
        f.remainingUnits += rest;
        f.splitAmount += splitUnitPrice(line) * double(chosen);
        f.remainingAmount += splitUnitPrice(line) * double(rest);
    }
    f.splitAmount = roundMoney(f.splitAmount);
    f.remainingAmount = roundMoney(f.remainingAmount);
    return f;
}

CartItem SplitSelection::Pick::part() const
{
    CartItem out = line.toCartItem();
    out.quantity = count;
    // Taking 2 of 5 units with 3 printed gives the part 2 printed ones. An absent printed counter
    // becomes 0, while an absent accepted one stays absent.
    out.printedQuantity = std::min(count, line.printedQuantity.value_or(0));
    if (line.acceptedQuantity)
        out.acceptedQuantity = std::min(count, *line.acceptedQuantity);
    return out;
}

std::vector<LocalCartItem> linesAfterSplit(const std::vector<LocalCartItem> &lines,
                                           const std::vector<SplitSelection::Pick> &picks)
{
    // Counts are summed per merge key, so several picks of one line are taken off together.
    QHash<QString, qint64> moved;
    for (const auto &pick : picks)
        moved[cartLineCollapseKey(pick.line)] += pick.count;
    std::vector<LocalCartItem> out;
    out.reserve(lines.size());
    for (const LocalCartItem &line : lines) {
        const qint64 c = moved.value(cartLineCollapseKey(line), 0);
        if (c == 0) {
            out.push_back(line);
            continue;
        }
        const qint64 rest = line.quantity - c;
        if (rest < 1)
            continue;
        // The moved part took min(c, counter) of each counter with it.
        auto remaining = [&](const std::optional<qint64> &counter) {
            // With 5 units, 3 printed and 2 moved, 3 - 2 = 1 stays printed. The clamp to the rest
            // matters when a counter exceeds the quantity: 6 printed would leave 4, cut to the 3
            // units that remain.
            const qint64 all = counter.value_or(0);
            return std::clamp<qint64>(all - std::min(c, all), 0, rest);
        };
        LocalCartItem kept = line.copyWith(rest);
        kept.printedQuantity = remaining(line.printedQuantity);
        kept.acceptedQuantity = remaining(line.acceptedQuantity);
        out.push_back(std::move(kept));
    }
    return out;
}

}  // namespace velquarin
