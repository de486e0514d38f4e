#pragma once
#include "models/cart.h"
#include "services/cart/cart_service.h"
#include "services/kitchen/kitchen_tickets.h"

#include <QJsonObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <exception>
#include <functional>
#include <optional>
#include <vector>

namespace velquarin {

// How far one claim got. Each phase is kept before its step is taken, so a
// quit or crash in between is cleared up at the next start:
//  - Claiming: the claim was sent, its answer not seen; the server's cart
//    tells whether it may have landed (its units named to the waiter then,
//    since another till's send looks the same; else dropped);
//  - Claimed: landed, its ticket not begun: printed at the next start;
//  - Printing: the ticket was under way and may have come out: not printed
//    again; its units are given back and the waiter asks at the station;
//  - Releasing: a give-back under way: written again (it never lowers a
//    line below the count it had before the claim, so twice is once).
enum class ClaimPhase { Claiming, Claimed, Printing, Releasing };

// One claim as a journal keeps it.
struct ClaimRecord {
    ClaimPhase phase = ClaimPhase::Claiming;
    CountedCart cart;                   // claimed on; once claimed, as written
    std::vector<PrintedUnits> records;  // wanted, claimed or to give back, by phase

    QJsonObject toJson() const;
    // Throws JsonFormatError or DomainError when it does not read.
    static ClaimRecord fromJson(const QJsonObject &json);
};

QJsonObject printedUnitsToJson(const PrintedUnits &units);
PrintedUnits printedUnitsFromJson(const QJsonObject &json);

// The one way a ticket that must reach its station once goes out (kitchen
// and bar orders, guests' QR orders): its units are claimed as printed on
// the server cart with the cart's stamp, so that another till sending the
// same table meets the conflict and prints only what nobody claimed; the
// ticket of what was claimed prints; units whose station did not print are
// given back, never below the count the line had before the claim. A line
// is named by its line id, or, without one, by product, sorted side ids
// and notes (PrintedUnits).
class ClaimCycle {
public:
    // Where the owner keeps the claim's phases (a PreferencesJournal
    // record): `keep` answers false when the store did not take it.
    struct Journal {
        std::function<bool(const ClaimRecord &)> keep;
        std::function<void()> forget;
    };
    // Prints the ticket of a claim (its lines with their claimed units,
    // `claimedCopies`) and answers the records whose units reached their
    // station.
    using Print = std::function<QCoro::Task<std::vector<PrintedUnits>>(const ClaimRecord &claimed)>;
    // Told what was claimed (the cart as written), before the ticket prints.
    using Claimed = std::function<void(const CountWriteResult &)>;
    // Told the records whose units did not print, before they are given
    // back; may take units off them (units cancelled meanwhile).
    using Unprinted = std::function<void(std::vector<PrintedUnits> &)>;

    struct Outcome {
        bool kept = true;  // false: the store did not take the claim, nothing was sent
        std::optional<CountWriteResult> claim;  // none: the claim failed (`error`)
        std::exception_ptr error;
        bool mayLandLater = false;  // the failed claim may still land: kept as Claiming
        std::vector<PrintedUnits> claimed;
        // An answer was lost and the cart then showed these units printed:
        // this claim's, or another till's that landed first, cannot be
        // told. Not printed; the owner names them to the waiter, then
        // forgets the claim (still kept until then).
        std::vector<PrintedUnits> unconfirmed;
        bool printStarted = false;
        std::vector<PrintedUnits> notPrinted;
        std::optional<CountWriteResult> released;  // the give-back, when one landed
        bool releaseGivenUp = false;  // refused for good: the units stay claimed
    };

    struct Steps {
        Journal journal;
        Print print;
        CountWriteRules rules;
        Claimed claimed;
        Unprinted unprinted;
        // The app is ending: a print it cut short is settled at the next
        // start, not given back now.
        std::function<bool()> ending;
    };

    explicit ClaimCycle(CartService &carts) : m_carts(carts) {}

    // The whole cycle from a claim of `wanted` (phase Claiming) on. A claim
    // whose answer was lost (repeated by this till or by the network layer)
    // and whose units the cart then holds as printed may be this till's or
    // another till's: it is not printed (`unconfirmed`), since printed twice
    // the kitchen cooks twice, and the waiter asks at the station. Never throws.
    QCoro::Task<Outcome> run(ClaimRecord wanted, Steps steps) { return runAll(m_carts, std::move(wanted), std::move(steps)); }
    // From a landed claim (phase Claimed) on: print, then settle.
    QCoro::Task<Outcome> printAndSettle(ClaimRecord claimed, Steps steps)
    {
        return printThenSettle(m_carts, std::move(claimed), std::move(steps));
    }
    // Gives `record`'s units back (phase Releasing kept first) and forgets
    // the claim once written or refused for good.
    struct GiveBack {
        std::optional<CountWriteResult> written;  // none: it failed
        bool givenUp = false;  // refused for good: forgotten, the units stay claimed
    };
    QCoro::Task<GiveBack> giveBack(ClaimRecord record, Steps steps)
    {
        return giveBackUnits(m_carts, std::move(record), std::move(steps));
    }

    // Whether a claim whose answer never came may have landed: the seat's
    // cart is still the one claimed on, has a newer stamp, and holds every
    // claimed unit as printed. Another till's send of the same units leaves
    // the cart just so: true never tells whose claim it was.
    static bool landed(const ClaimRecord &claiming, const std::optional<Cart> &server);
    // Whether a failed claim or give-back may still land or be met at the
    // next start: only a server that answered and refused it ends it.
    static bool mayLandLater(std::exception_ptr error);

private:
    // The steps run on after the cycle's owner is gone (an order screen
    // closed, the app ending): they use only what they were given.
    static QCoro::Task<Outcome> runAll(CartService &carts, ClaimRecord wanted, Steps steps);
    static QCoro::Task<Outcome> printThenSettle(CartService &carts, ClaimRecord claimed, Steps steps);
    static QCoro::Task<GiveBack> giveBackUnits(CartService &carts, ClaimRecord record, Steps steps);

    CartService &m_carts;
};

}  // namespace velquarin
