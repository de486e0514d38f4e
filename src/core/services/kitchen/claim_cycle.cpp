/*
 * Takes printed units through claim, print and give-back, and turns the records of that progress
 * into JSON and back. runAll writes the claim to the cart and, once units are claimed, hands over
 * to printThenSettle, which prints and sends whatever did not print on to giveBackUnits. The three
 * share no members: the claim record passed along carries the cart and its units, and the journal
 * holds the last phase kept. A phase goes to the journal before its network call or ticket starts,
 * and the record is forgotten only once nothing is left to settle.
 */
#include "services/kitchen/claim_cycle.h"

#include "error/domain_error.h"
#include "network/api_error.h"
#include "utils/async.h"
#include "utils/json_reader.h"
#include "utils/logging.h"

#include <QDateTime>
#include <QJsonArray>

VQ_LOGGER(lcClaim, "ClaimCycle")

namespace velquarin {

namespace {

// Indexed by the numeric value of ClaimPhase in both directions, so the order must match the enum.
// These words are stored in journals: changing one makes records kept earlier unreadable.
const char *const kPhaseNames[] = {"claiming", "claimed", "printing", "releasing"};

}  // namespace

QJsonObject printedUnitsToJson(const PrintedUnits &p)
{
    QJsonObject json{{QStringLiteral("productId"), p.productId},
                     {QStringLiteral("sideKey"), p.sideKey},
                     {QStringLiteral("target"), p.target},
                     {QStringLiteral("units"), p.units}};
    insertIfPresent(json, QStringLiteral("lineId"), p.lineId);
    insertIfPresent(json, QStringLiteral("notes"), p.notes);
    // Written only when true; the reader takes a missing entry as false.
    if (p.guest)
        json.insert(QStringLiteral("guest"), true);
    return json;
}

PrintedUnits printedUnitsFromJson(const QJsonObject &json)
{
    const JsonReader r(json, QStringLiteral("Gedruckte Menge"));
    return PrintedUnits{r.optString(QStringLiteral("lineId")), r.requireString(QStringLiteral("productId")),
                        r.requireString(QStringLiteral("sideKey")), r.optString(QStringLiteral("notes")),
                        r.requireInt(QStringLiteral("target")), r.requireInt(QStringLiteral("units")),
                        r.optBool(QStringLiteral("guest")).value_or(false)};
}

QJsonObject ClaimRecord::toJson() const
{
    QJsonArray units;
    for (const PrintedUnits &p : records)
        units.append(printedUnitsToJson(p));
    QJsonObject json{{QStringLiteral("phase"), QLatin1String(kPhaseNames[int(phase)])},
                     {QStringLiteral("cartId"), cart.id},
                     {QStringLiteral("seatId"), cart.seatId.toServer()},
                     {QStringLiteral("status"), cart.status},
                     {QStringLiteral("lines"), toJsonArray(cart.lines)},
                     {QStringLiteral("records"), units}};
    insertIfPresent(json, QStringLiteral("updatedAt"), cart.updatedAt);
    return json;
}

ClaimRecord ClaimRecord::fromJson(const QJsonObject &json)
{
    const JsonReader r(json, QStringLiteral("Vormerkung"));
    ClaimRecord record;
    const QString phase = r.requireString(QStringLiteral("phase"));
    const auto known = std::find(std::begin(kPhaseNames), std::end(kPhaseNames), phase);
    // A phase word not in the table is refused rather than mapped to some default, since the phase
    // decides whether units print or go back.
    if (known == std::end(kPhaseNames))
        throw DomainError(QStringLiteral("unbekannter Stand: %1").arg(phase));
    // The position found is the enum value: "printing" sits at index 2, which is
    // ClaimPhase::Printing.
    record.phase = ClaimPhase(known - std::begin(kPhaseNames));
    record.cart.id = r.requireString(QStringLiteral("cartId"));
    record.cart.seatId = SeatId::from(r.requireString(QStringLiteral("seatId")));
    record.cart.status = r.requireString(QStringLiteral("status"));
    record.cart.updatedAt = r.optString(QStringLiteral("updatedAt"));
    for (const QJsonValue &line : r.requireArray(QStringLiteral("lines")))
        record.cart.lines.push_back(CartItem::fromJson(line.toObject()));
    for (const QJsonValue &p : r.requireArray(QStringLiteral("records")))
        record.records.push_back(printedUnitsFromJson(p.toObject()));
    return record;
}

bool ClaimCycle::mayLandLater(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const CartConflictException &) {
        return false;
    } catch (const ApiError &e) {
        const int status = e.status().value_or(0);
        // An error without a status counts as 0 and so may still land, as does a 503; a 404 is a
        // refusal and ends it.
        return status < 400 || status >= 500;
    } catch (...) {
        return false;
    }
}

bool ClaimCycle::landed(const ClaimRecord &claiming, const std::optional<Cart> &server)
{
    if (!server || server->id != claiming.cart.id || server->updatedAt == claiming.cart.updatedAt)
        return false;
    // claimUnits changes the lines it is given, so the test claims on a copy. Nothing left to
    // claim means the cart already holds all these units as printed.
    std::vector<CartItem> lines = server->items;
    return claimUnits(lines, claiming.records).empty();
}

// The arguments are taken by value because the coroutine outlives the call that started it; only
// `carts` is a reference and must live until the end.
QCoro::Task<ClaimCycle::Outcome> ClaimCycle::runAll(CartService &carts, ClaimRecord wanted, Steps steps)
{
    Outcome out;
    wanted.phase = ClaimPhase::Claiming;
    // Kept before it is sent: a till ended before the answer looks at its
    // next start whether the claim landed. Unkept, a claim cut short would
    // leave its units claimed and never printed: nothing is sent.
    if (!steps.journal.keep(wanted)) {
        steps.journal.forget();
        out.kept = false;
        co_return out;
    }
    std::vector<PrintedUnits> claimed;
    const std::vector<PrintedUnits> records = wanted.records;
    // `claimed` is assigned, not appended to, so if the change runs again on a newer cart, only
    // the units of the last run count.
    const CartService::CountChange claim = [&claimed, records](std::vector<CartItem> &lines) {
        claimed = claimUnits(lines, records);
    };
    try {
        CountedCart cart = wanted.cart;
        out.claim = co_await carts.writePrintedCounts(std::move(cart), claim, steps.rules);
    } catch (...) {
        out.error = std::current_exception();
        out.mayLandLater = mayLandLater(out.error);
        qCWarning(lcClaim).noquote() << "Positionen nicht vorgemerkt — nichts gedruckt:" << errorText(out.error);
        // After a refusal such as a conflict nothing can land and the record goes. After a lost
        // answer or a 5xx it stays as Claiming.
        if (!out.mayLandLater)
            steps.journal.forget();
        co_return out;
    }
    const CountWriteResult written = *out.claim;
    // With no retries, an empty claim simply means the units were taken before this till's first
    // write, and nothing is in doubt.
    if (written.written && claimed.empty() && written.retries > 0) {
        // An answer was lost and the cart now holds these units printed:
        // this till's own first write, or another till's claim that landed
        // first with this one refused, leave the cart just the same.
        qCWarning(lcClaim).noquote() << "Vormerkung ohne Antwort — Positionen möglicherweise von einer anderen Kasse gedruckt";
        out.unconfirmed = records;
    }
    out.claimed = claimed;
    if (!written.written || claimed.empty()) {
        // Another till claimed every unit first, or the cart was closed.
        qCInfo(lcClaim).noquote() << "Nichts mehr zu drucken — die Positionen sind bereits gesendet";
        // Units whose fate is unknown stay kept until their owner has named
        // them: a crash in between names them at the next start.
        if (out.unconfirmed.empty())
            steps.journal.forget();
        // Told even though nothing prints, so the owner still learns the cart as written.
        if (written.written && steps.claimed)
            steps.claimed(written);
        co_return out;
    }
    // Carries only what was really claimed: if two of three wanted records were claimed, the third
    // neither prints nor is given back later.
    const ClaimRecord landedClaim{
        ClaimPhase::Claimed,
        CountedCart{written.cartId, wanted.cart.seatId, steps.rules.status.value_or(wanted.cart.status), written.lines,
                    written.updatedAt.value_or(QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs))},
        claimed};
    // The answer is not checked here, because printThenSettle keeps the record again as Printing
    // and prints nothing if that is refused.
    steps.journal.keep(landedClaim);
    if (steps.claimed)
        steps.claimed(written);
    Outcome printed = co_await printThenSettle(carts, landedClaim, steps);
    // printThenSettle starts a fresh Outcome, so the claim's result is copied over. `unconfirmed`
    // needs no copy: it is filled only when nothing was claimed.
    printed.claim = out.claim;
    co_return printed;
}

QCoro::Task<ClaimCycle::Outcome> ClaimCycle::printThenSettle(CartService &carts, ClaimRecord claimed, Steps steps)
{
    Outcome out;
    out.claimed = claimed.records;
    claimed.phase = ClaimPhase::Printing;
    std::vector<PrintedUnits> printed;
    // A ticket under way whose phase the store did not take would be
    // printed again after a crash: it does not print, its units go back.
    if (steps.journal.keep(claimed)) {
        out.printStarted = true;
        printed = co_await steps.print(claimed);
        // Leaves before notPrinted is filled, so an empty notPrinted does not by itself mean that
        // everything printed.
        if (steps.ending && steps.ending())
            co_return out;  // kept as printing: the next start looks at each station's ticket
    }
    // A record counts as printed or not as a whole, matched by its line and not by units. If the
    // print never started, `printed` is empty and every record goes back.
    for (const PrintedUnits &record : claimed.records) {
        if (std::none_of(printed.begin(), printed.end(), [&](const PrintedUnits &p) { return sameLine(p, record); }))
            out.notPrinted.push_back(record);
    }
    // Comes before the empty check because it may shrink the list; if it removes the last record,
    // no give-back is written.
    if (steps.unprinted)
        steps.unprinted(out.notPrinted);
    if (out.notPrinted.empty()) {
        steps.journal.forget();
        co_return out;
    }
    const ClaimRecord unprinted{ClaimPhase::Releasing, claimed.cart, out.notPrinted};
    const GiveBack back = co_await giveBackUnits(carts, unprinted, steps);
    out.released = back.written;
    out.releaseGivenUp = back.givenUp;
    co_return out;
}

QCoro::Task<ClaimCycle::GiveBack> ClaimCycle::giveBackUnits(CartService &carts, ClaimRecord record, Steps steps)
{
    GiveBack out;
    record.phase = ClaimPhase::Releasing;
    steps.journal.keep(record);
    const std::vector<PrintedUnits> records = record.records;
    const CartService::CountChange release = [records](std::vector<CartItem> &lines) { releaseUnits(lines, records); };
    try {
        CountedCart cart = record.cart;
        out.written = co_await carts.writePrintedCounts(std::move(cart), release, steps.rules);
        steps.journal.forget();
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        qCWarning(lcClaim).noquote() << "Nicht gedruckte Positionen nicht freigegeben:" << errorText(error);
        // A refusal sets givenUp and drops the record. Otherwise it stays kept as Releasing, and
        // the caller sees neither `written` nor `givenUp`: the give-back is still open.
        if (!mayLandLater(error)) {
            out.givenUp = true;
            steps.journal.forget();
        }
    }
    co_return out;
}

}  // namespace velquarin
