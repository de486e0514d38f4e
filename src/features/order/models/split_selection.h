#pragma once
// The units of a seat's cart lines chosen for a split, and what follows from
// them: the figures of the split dialog, the lines a move sends, and the
// lines that stay at the table afterwards.
#include "order/models/local_cart_item.h"

#include <QString>

#include <vector>

namespace velquarin {

// Chosen units per line, in the order lines were first picked. A line is
// named by its merge key, not its position: the lines the dialog shows may
// be replaced by another till's change while it is open, and the choice then
// follows its lines (a line that went is no longer chosen, one that shrank
// offers at most its quantity).
class SplitSelection {
public:
    struct Entry {
        QString key;
        qint64 count = 0;
    };
    // A chosen line as it is now and the units taken from it.
    struct Pick {
        LocalCartItem line;
        qint64 count = 0;

        // The part taken, as a cart line: the line with the chosen units and
        // the printed and accepted units that go with them (the part takes
        // those first). It is what a move sends and what a part paid on its
        // own is booked from.
        CartItem part() const;
    };

    // One unit more of the line, up to its quantity; a new entry goes last.
    void add(const LocalCartItem &line);
    // One unit less; an entry at 0 is dropped.
    void remove(const LocalCartItem &line);
    // The units of the line that are chosen (never more than it has).
    qint64 chosen(const LocalCartItem &line) const;
    bool isEmpty() const { return m_entries.empty(); }
    const std::vector<Entry> &entries() const { return m_entries; }

    // The chosen lines in selection order. `complete` is false when a chosen
    // line is gone or holds fewer units than were chosen (those are left out
    // or cut down).
    std::vector<Pick> resolve(const std::vector<LocalCartItem> &lines, bool *complete = nullptr) const;

private:
    std::vector<Entry> m_entries;
};

// The line's price plus the prices of its sides.
double splitUnitPrice(const LocalCartItem &line);

struct SplitFigures {
    double splitAmount = 0;
    double remainingAmount = 0;
    qint64 chosenUnits = 0;
    qint64 remainingUnits = 0;
};
SplitFigures splitFigures(const std::vector<LocalCartItem> &lines, const SplitSelection &selection);

// The lines left at the table after `picks` moved away: a line loses its
// chosen units (and goes at 0); the printed and accepted units that went
// with the moved part are taken off it, so no unit counts as printed on
// both sides.
std::vector<LocalCartItem> linesAfterSplit(const std::vector<LocalCartItem> &lines,
                                           const std::vector<SplitSelection::Pick> &picks);

}  // namespace velquarin
