#pragma once
#include "models/cart.h"
#include "models/catalog.h"
#include "models/pos_settings.h"
#include "services/printing/receipt_item.h"

#include <QLatin1String>
#include <QString>

#include <optional>
#include <vector>

namespace velquarin {

// How a branch's orders reach the kitchen: the kitchen monitor reads them
// from the server cart, the printers get kitchen and bar tickets, or both.
namespace OutputMode {
inline constexpr QLatin1String monitor{"monitor"};
inline constexpr QLatin1String monitorOnly{"monitor-only"};
inline constexpr QLatin1String both{"both"};
inline constexpr QLatin1String printerOnly{"printer-only"};
}  // namespace OutputMode

// The settings' mode, trimmed and lower-cased; without one, "monitor-only"
// when the monitor is on, else "printer-only". Any text that is not a known
// mode prints (a mode spelt with a blank instead of the hyphen included).
QString resolveOutputMode(const POSSettings &settings);
bool outputModeIsMonitorOnly(const QString &mode);
bool outputModeUsesMonitor(const QString &mode);
// Whether the cart panel shows the monitor's marks: missing settings (still
// loading, failed) count as printing only.
bool monitorEnabledFor(const std::optional<POSSettings> &settings);

// Kitchen tickets go to the kitchen printer, drinks (tax exactly 20 %) to
// the bar. The catalogue's tax of the product decides; a line the catalogue
// does not know (a warehouse article) decides by its own tax.
enum class Station { Kitchen, Bar };
const Product *catalogProduct(const CatalogData *catalog, const QString &productId);
Station stationOf(const CartItem &line, const CatalogData *catalog);
// "KÜCHE" / "THEKE", and the cancellation titles of the two stations.
QString stationTitle(Station station);
QString cancellationTitle(Station station);

// The table line of a ticket: the seat's name, else "Tisch <seat id>".
QString ticketTableName(const std::optional<QString> &seatName, const SeatId &seat);

// One ticket line of `count` units: name, count, unit price, sides as
// modifiers (name and price), notes. No tax: tickets print no prices.
ReceiptItem ticketLine(const CartItem &line, qint64 count);

// Units of a line not yet sent to kitchen or bar.
qint64 unprintedUnits(const CartItem &line);
// The lines with unprinted units, each with quantity = those units and
// printedQuantity = 0 (what a send puts on the tickets), in line order.
std::vector<CartItem> sendCopies(const std::vector<CartItem> &lines);
// The line's side ids as the line keys write them (sideIdsKey).
QString sideIdKey(const CartItem &line);

// Units that reached their station for one line. `target` is the line's
// printed count they make (the count before the print plus the units), so
// applying the same record twice changes nothing.
struct PrintedUnits {
    std::optional<QString> lineId;
    QString productId;
    QString sideKey;
    std::optional<QString> notes;
    qint64 target = 0;
    qint64 units = 0;  // the units this print put on paper
    bool guest = false;  // the line is a guest's QR line (lines without an id are told apart by it)

    bool operator==(const PrintedUnits &) const = default;
};

// The record for `units` units of `line` (as it was when they were printed).
PrintedUnits printedUnitsOf(const CartItem &line, qint64 units);

// Printed units that found no place on the cart: the line lost units while
// its ticket printed (a minus here, a removal at another till).
struct UnitsWithoutLine {
    PrintedUnits record;
    qint64 units = 0;
};

// Raises the printed counts of `lines` to the records' targets, never above
// a line's quantity and never lowering a count. A record names its line by
// line id; a record without one names the first line without an id that has
// the same product, side ids and notes. A record whose line is gone (taken
// off meanwhile, or deleted at another till) marks nothing: a unit that was
// not printed must never be marked.
// Answers the printed units beyond their line's quantity (all of a record's
// units when its line is gone): the kitchen made them, the guest no longer
// has them, so they are owed as STORNO.
std::vector<UnitsWithoutLine> applyPrintedUnits(std::vector<CartItem> &lines, const std::vector<PrintedUnits> &printed);

// A send claims its units on the server cart before it prints, so that a
// second till sending the same table at the same time prints only what no
// one claimed. Raises each record's line towards the record's target, never
// above the line's quantity, and answers what was claimed: one record per
// line that gained units, its `units` those units and its `target` the
// line's new printed count. A line already at or above the target (claimed
// by another till first) or gone gives nothing.
std::vector<PrintedUnits> claimUnits(std::vector<CartItem> &lines, const std::vector<PrintedUnits> &wanted);
// Gives claimed units back when their station did not print: lowers each
// record's line by its units, never below the count it had before the claim
// (the record's target less its units), so a give-back applied twice
// lowers it once.
void releaseUnits(std::vector<CartItem> &lines, const std::vector<PrintedUnits> &claimed);
// The two records name the same line.
bool sameLine(const PrintedUnits &a, const PrintedUnits &b);
// The record names `line`: by line id, or, without one, a line without an
// id of the same origin (a guest's QR line or not), product, side ids and notes.
bool namesLine(const PrintedUnits &record, const CartItem &line);
// Pairs each line of `ours` with the same line in `theirs` (the cart as
// another reader or writer holds it): by line id, or, for a line without
// one (written by another till, the back office or a seed), the lines
// without an id of the same product, side ids and notes, taken in order.
// Answers the index in `theirs` per line of `ours`, -1 for none.
std::vector<std::ptrdiff_t> pairLines(const std::vector<CartItem> &ours, const std::vector<CartItem> &theirs);
// The lines of claimed units as a ticket prints them: each claimed line with
// quantity = the claimed units and printedQuantity = 0.
std::vector<CartItem> claimedCopies(const std::vector<CartItem> &lines, const std::vector<PrintedUnits> &claimed);

}  // namespace velquarin
