#pragma once
// The values the kitchen dispatcher and its parts hand each other and their
// callers: a seat's cart, a round's outcome, a send's result, a queued
// STORNO, what the dispatcher works with and a counted job.
#include "models/cart.h"
#include "services/kitchen/kitchen_tickets.h"

#include <QPointer>
#include <QString>

#include <optional>
#include <vector>

namespace velquarin {

class ApiClient;
class CartService;
class KitchenDispatcher;
class MapService;
class POSSettingsService;
class Preferences;
class PrinterProviders;
struct CatalogData;
template <typename T>
class AsyncValue;

// A seat's cart lines with the version stamp they were read or written with.
struct CartSnapshot {
    std::vector<CartItem> lines;
    std::optional<QString> updatedAt;
};

// A station whose ticket did not print.
struct StationFailure {
    Station station = Station::Kitchen;
    bool noPrinter = false;  // none configured (else: it did not print)
    std::vector<PrintedUnits> units;  // what its ticket held
    // Its bytes went out and its printer did not confirm them: kept named
    // for the waiter's word, its units not given back.
    bool atPrinter = false;
};
// "Druck fehlgeschlagen (THEKE) – bitte erneut senden", one part per station.
QString stationFailureText(const std::vector<StationFailure> &failed);

// The outcome of one round of kitchen and bar tickets.
struct KitchenPrintResult {
    bool ok = false;  // every station job printed (also when there was no job)
    // Units that reached their station, or need no ticket (deposit lines, a
    // station the kitchen monitor shows). A failed station's units are not here.
    std::vector<PrintedUnits> printed;
    std::vector<StationFailure> failed;
};

struct PrintedStateResult {
    bool written = false;
    QString cartId;  // the cart written: another one when the lines were moved meanwhile
    // The lines and stamp as written; after a conflict, the server's lines
    // with the printed counts put on them again.
    CartSnapshot cart;
    int conflicts = 0;
    int retries = 0;  // writes repeated after a server error or a time-out (the first may have landed)
};

struct SendResult {
    enum class Outcome {
        Monitor,      // the kitchen monitor reads the order; nothing printed
        Printed,      // every ticket printed
        PrintFailed,  // a ticket failed or the settings could not be read
        NothingLeft,  // every unit had reached its station already (another till sent it first)
        Named,        // the claim's answer was lost and whose claim won is unknown: named on the map, not printed
    };
    Outcome outcome = Outcome::PrintFailed;
    QString failureText;  // the stations that failed, for the waiter
    // The printed-state write, when one was made.
    std::optional<PrintedStateResult> marked;
};

// Printed units that left a cart and still have to reach their station as
// a cancellation ("STORNO").
struct CancellationEntry {
    CartItem line;          // the line as it was before the units were taken off
    qint64 quantity = 0;    // cancelled printed units
};

// What the dispatcher works with: the branch settings, the catalogue (a
// line's station), the server carts and map (printed-state writes, lines
// moved to another table), the printers and the store that keeps
// unfinished work across a quit.
struct KitchenUses {
    POSSettingsService &settings;
    AsyncValue<CatalogData> &catalog;
    CartService &carts;
    MapService &maps;
    PrinterProviders &printers;
    Preferences &preferences;
    ApiClient &api;  // the invoices of a table paid while an entry of it is named
};

// Keeps the app from ending while it lives (a send the screen runs, a
// ticket that prints): the quit waits for every counted job.
class KitchenJob {
public:
    explicit KitchenJob(KitchenDispatcher &dispatcher);
    KitchenJob(KitchenJob &&other) noexcept;
    KitchenJob(const KitchenJob &) = delete;
    KitchenJob &operator=(const KitchenJob &) = delete;
    KitchenJob &operator=(KitchenJob &&) = delete;
    ~KitchenJob();

private:
    QPointer<KitchenDispatcher> m_dispatcher;
};

}  // namespace velquarin
