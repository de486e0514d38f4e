#include "services/qr_orders/qr_order_alerts.h"

#include "models/routes.h"
#include "error/domain_error.h"
#include "models/ids.h"
#include "network/api_error.h"
#include "services/cart/cart_service.h"
#include "services/printing/printer_provider.h"
#include "services/printing/device_printer_choice.h"
#include "utils/async.h"
#include "utils/json_reader.h"
#include "utils/kept_records.h"
#include "utils/logging.h"
#include "utils/preferences.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>

#include <QPointer>

#include <algorithm>
#include <map>

// The service's own lines.
VQ_LOGGER(lcQrAlerts, "QrOrderAlerts")
// The three outcomes of a QR ticket (no printer, printing failed, marking
// failed) keep the wording and prefix the table map has always logged them
// under, so whoever watches the till's log for them still finds them.
VQ_LOGGER(lcQrTicketOutcome, "TableMapScreen")

namespace velquarin {

namespace {

// An open claim as versions of the app before the claim cycle kept it: its
// phase "claiming" (the units wanted, with the cart's stamp before the
// claim) or "printing" (the units claimed, each with the printed count the
// claim gave its line), the claimed lines' copies as "units". Read as the
// claim it stands for, a till updated in the middle of a QR ticket settles
// it; the next write keeps it in the present form.
ClaimRecord claimOfEarlierVersion(const QJsonObject &stored)
{
    const JsonReader r(stored, QStringLiteral("Vormerkung"));
    ClaimRecord claim;
    // Those versions took every phase but "printing" for a claim without its answer.
    claim.phase = r.optString(QStringLiteral("phase")) == u"printing" ? ClaimPhase::Printing : ClaimPhase::Claiming;
    // The status is the cart's as the resume finds it: this one is never written.
    claim.cart = CountedCart{r.requireString(QStringLiteral("cartId")),
                             SeatId::from(r.requireString(QStringLiteral("seatId"))), QString(), {},
                             r.optString(QStringLiteral("stamp")).value_or(QString())};
    for (const QJsonValue &value : r.requireArray(QStringLiteral("units"))) {
        const CartItem unit = CartItem::fromJson(value.toObject());
        claim.cart.lines.push_back(unit);
        PrintedUnits record = printedUnitsOf(unit, unit.quantity);
        if (claim.phase == ClaimPhase::Printing)
            record.target = unit.printedQuantity.value_or(0);  // the count the claim made
        claim.records.push_back(std::move(record));
    }
    return claim;
}

// The claim a stored record stands for: its present form, or an earlier
// version's. Throws when it does not read.
ClaimRecord storedClaim(const QJsonObject &stored)
{
    if (!stored.contains(QStringLiteral("claim")))
        return claimOfEarlierVersion(stored);
    const QJsonValue claim = stored.value(QStringLiteral("claim"));
    if (!claim.isObject())
        throw JsonFormatError(QStringLiteral("Vormerkung: „claim“ ist kein Objekt"));
    return ClaimRecord::fromJson(claim.toObject());
}

}  // namespace

bool QrOrderAlerts::claimReads(const QString &, const QJsonValue &value)
{
    if (!value.isObject())
        return false;
    const QJsonObject stored = value.toObject();
    try {
        const JsonReader r(stored, QStringLiteral("Vormerkung"));
        if (BranchId::from(r.requireString(QStringLiteral("branchId"))).isEmpty())
            return false;
        r.requireString(QStringLiteral("seatName"));
        storedClaim(stored);
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

QrOrderAlerts::QrOrderAlerts(Uses uses, QObject *parent)
    : QObject(parent),
      m_uses(uses),
      m_journal(uses.preferences, kOpenClaimsPreference),
      m_claims(uses.carts),
      m_branchPrinter([](BranchId) { return readyTask(std::optional<PrinterService>()); })
{
}

QrOrderNotice QrOrderAlerts::noticeFor(const BranchId &branch, const NewQrOrderInfo &info)
{
    return {QStringLiteral("Neue QR-Bestellung - ") + info.seatName,
            QStringLiteral("%1 Artikel").arg(info.unitCount()),
            routes::order(branch, info.seatId)};
}

QList<NewQrOrderInfo> QrOrderAlerts::checkForNewQrOrders(const BranchId &branch, const MapData &data,
                                                         const std::function<bool()> &stillShown, const Notify &notify)
{
    // What a run left between claim and ticket: the last one, or this one
    // when a claim's answer never came.
    runDetached(resumeOpenClaims(branch, data.carts, stillShown, notify));
    auto &service = m_uses.notifications;
    const QList<NewQrOrderInfo> orders = service.checkForNewQrOrders(data.carts, data.seats, branch);
    if (orders.isEmpty())
        return orders;
    service.playNotificationSound();
    for (const NewQrOrderInfo &info : orders) {
        if (!stillShown())
            break;
        notify(info, noticeFor(branch, info));
        runDetached(printQrOrder(branch, info, data.carts));
    }
    return orders;
}

std::vector<PrintedUnits> QrOrderAlerts::wantedUnits(const NewQrOrderInfo &info)
{
    std::vector<PrintedUnits> wanted;
    for (const CartItem &line : info.newItems) {
        if (line.quantity > 0)
            wanted.push_back(printedUnitsOf(line, line.quantity));
    }
    return wanted;
}

QCoro::Task<std::optional<std::optional<PrinterInfo>>> QrOrderAlerts::ticketPrinter(BranchId branch)
{
    const std::optional<PrinterService> branchPrinter = co_await m_branchPrinter(branch);
    std::optional<PrinterInfo> printer;
    if (branchPrinter) {
        printer.emplace();
        printer->ipAddress = branchPrinter->ipAddress();
        printer->port = branchPrinter->port();
        printer->model = printerModelName(branchPrinter->printerModel());
    }
    DevicePrinterChoice &device = m_uses.printers.devicePrinterChoice();
    const bool localTicket = device.localHandlesKitchenAndBar() && co_await device.getUsbIfSelected();
    if (!printer && !localTicket) {
        qCInfo(lcQrTicketOutcome).noquote() << "No printer configured for QR order";
        co_return std::nullopt;
    }
    co_return printer;
}

ClaimCycle::Steps QrOrderAlerts::claimSteps(const Claim &claim, std::optional<PrinterInfo> printer)
{
    const QPointer<QrOrderAlerts> self(this);
    const QString id = claim.id;
    const QJsonObject where{{QStringLiteral("branchId"), claim.branch.toRoute()},
                            {QStringLiteral("seatName"), claim.seatName}};
    ClaimCycle::Steps steps;
    steps.journal.keep = [self, id, where](const ClaimRecord &record) {
        if (!self)
            return false;
        QJsonObject stored = where;
        stored.insert(QStringLiteral("claim"), record.toJson());
        return self->m_journal.keep(id, stored);
    };
    steps.journal.forget = [self, id] {
        if (self)
            self->m_journal.forget(id);
    };
    steps.rules.conflicts = kMarkAttempts;
    // A write whose answer was lost is sent once more; refused, it shows
    // whether the first one landed.
    steps.rules.failures = 2;
    const NewQrOrderInfo order{claim.record.cart.id, claim.seatId, claim.seatName, {}};
    steps.print = [self, order, printer](const ClaimRecord &claimed) -> QCoro::Task<std::vector<PrintedUnits>> {
        if (!self)
            co_return std::vector<PrintedUnits>{};
        NewQrOrderInfo ticket = order;
        ticket.newItems = claimedCopies(claimed.cart.lines, claimed.records);
        // The ticket service decides the device, as for every kitchen ticket.
        QCoro::Task<TicketPrinter::Outcome> job =
            self->m_uses.notifications.printQrOrder(std::move(ticket), self->m_uses.printers, printer);
        const TicketPrinter::Outcome outcome = co_await std::move(job);
        if (outcome == TicketPrinter::Outcome::NoPrinter)
            qCInfo(lcQrTicketOutcome).noquote() << "No printer configured for QR order";
        co_return outcome == TicketPrinter::Outcome::Printed ? claimed.records : std::vector<PrintedUnits>{};
    };
    return steps;
}

QCoro::Task<void> QrOrderAlerts::printQrOrder(BranchId branch, NewQrOrderInfo info, std::vector<Cart> carts)
{
    QPointer<QrOrderAlerts> self(this);
    std::optional<ClaimCycle::Outcome> outcome;
    try {
        const std::optional<std::optional<PrinterInfo>> printer = co_await ticketPrinter(branch);
        if (!self)
            co_return;
        // Nothing to print on: the units stay unprinted in the cart. Else
        // they are claimed before the ticket prints: another till that saw
        // the same order, or a waiter sending the table, prints only what is left.
        if (printer) {
            const auto found = std::find_if(carts.begin(), carts.end(), [&](const Cart &c) { return c.id == info.cartId; });
            if (found == carts.end())
                throw DomainError(QStringLiteral("Warenkorb %1 nicht gefunden").arg(info.cartId));
            const Claim claim{QUuid::createUuid().toString(QUuid::WithoutBraces), branch, info.seatId, info.seatName,
                              ClaimRecord{ClaimPhase::Claiming,
                                          CountedCart{found->id, found->seatId, found->status, found->items, found->updatedAt},
                                          wantedUnits(info)}};
            m_liveClaims.insert(claim.id);
            const ClaimCycle::Steps steps = claimSteps(claim, *printer);
            outcome = co_await m_claims.run(claim.record, steps);
            if (!self)
                co_return;
            // What the cycle kept (a claim or give-back without an answer)
            // is settled by the next check.
            m_liveClaims.remove(claim.id);
            // Its answer lost, the units shown printed: this claim's or
            // another till's ticket of the same order.
            // Named first, then forgotten: a crash between names it twice, never not at all.
            if (!outcome->unconfirmed.empty()) {
                if (m_uses.nameUnconfirmed)
                    m_uses.nameUnconfirmed(TicketSeat{branch, info.seatId, info.seatName, false},
                                           claimedCopies(outcome->claim->lines, outcome->unconfirmed),
                                           outcome->claim->cartId);
                m_journal.forget(claim.id);
            }
            if (outcome->error)
                qCWarning(lcQrTicketOutcome).noquote() << "Error marking QR items as printed:" << errorText(outcome->error);
        }
    } catch (...) {
        qCWarning(lcQrTicketOutcome).noquote() << "Error printing QR order:" << errorText(std::current_exception());
    }
    if (!self)
        co_return;
    const bool claimed = outcome && outcome->claim && outcome->claim->written;
    const bool printed = claimed && outcome->printStarted && outcome->notPrinted.empty();
    emit ticketFinished(info.cartId, printed);
    if (!claimed)
        co_return;
    const bool settled = outcome->notPrinted.empty() || (outcome->released && outcome->released->written);
    emit markFinished(info.cartId, settled);
}

QCoro::Task<void> QrOrderAlerts::resumeOpenClaims(BranchId branch, std::vector<Cart> carts,
                                                  std::function<bool()> stillShown, Notify notify)
{
    QPointer<QrOrderAlerts> self(this);
    // A claim that does not read (a cut text, a line without its price) is
    // set aside whole and named until seen: its units are neither printed
    // nor given back by the till itself, the waiter asks at the bar.
    QJsonObject all = readableRecords(m_uses.preferences, kOpenClaimsPreference, &claimReads);
    // Taken before the first wait, so the next check leaves them alone.
    for (auto it = all.begin(); it != all.end();) {
        if (m_liveClaims.contains(it.key()) ||
            BranchId::from(it.value().toObject().value(QStringLiteral("branchId")).toString()) != branch) {
            it = all.erase(it);
        } else {
            m_liveClaims.insert(it.key());
            ++it;
        }
    }
    for (auto it = all.begin(); it != all.end(); ++it) {
        const QJsonObject stored = it.value().toObject();
        Claim claim;
        claim.id = it.key();
        claim.branch = branch;
        claim.seatName = stored.value(QStringLiteral("seatName")).toString();
        try {
            claim.record = storedClaim(stored);
        } catch (const std::exception &e) {
            qCWarning(lcQrAlerts).noquote() << "Open QR claim not readable, set aside:" << e.what();
            const QJsonObject aside{{claim.id, stored}};
            setAsideUnreadable(m_uses.preferences, kOpenClaimsPreference,
                               {QString::fromUtf8(QJsonDocument(aside).toJson(QJsonDocument::Compact))});
            m_journal.forget(claim.id);
            m_liveClaims.remove(claim.id);
            continue;
        }
        claim.seatId = claim.record.cart.seatId;
        const auto found =
            std::find_if(carts.begin(), carts.end(), [&](const Cart &c) { return c.id == claim.record.cart.id; });
        if (found == carts.end() || claim.record.records.empty()) {
            // The table was paid or moved meanwhile: nothing is left to settle here.
            m_journal.forget(claim.id);
            m_liveClaims.remove(claim.id);
            continue;
        }
        const CountedCart now{found->id, found->seatId, found->status, found->items, found->updatedAt};
        const NewQrOrderInfo info{found->id, claim.seatId, claim.seatName,
                                  claimedCopies(claim.record.cart.lines, claim.record.records)};
        const ClaimPhase phase = claim.record.phase;
        if (phase == ClaimPhase::Printing || phase == ClaimPhase::Releasing) {
            // The ticket may have come out or not. Printing it again could
            // have the bar pour twice: the units are given back for the
            // order screen's next send and the waiter asks at the bar. A
            // give-back met twice lowers the lines once.
            const ClaimRecord back{ClaimPhase::Releasing, now, claim.record.records};
            const ClaimCycle::Steps steps = claimSteps(claim, std::nullopt);
            co_await m_claims.giveBack(back, steps);
            if (!self)
                co_return;
            m_liveClaims.remove(claim.id);
            if (phase == ClaimPhase::Releasing)
                continue;  // the ticket had failed: nothing to ask about
            qCWarning(lcQrAlerts).noquote() << "QR ticket unconfirmed at the last end for" << claim.seatName;
            if (stillShown())
                notify(info, {QStringLiteral("QR-Bestellung - %1: Druck nicht bestätigt").arg(claim.seatName),
                              QStringLiteral("%1 Artikel – bitte an der Theke nachfragen").arg(info.unitCount()),
                              noticeFor(branch, info).route});
            continue;
        }
        if (phase == ClaimPhase::Claiming) {
            // The claim's answer never came: the cart tells whether it landed.
            m_journal.forget(claim.id);
            m_liveClaims.remove(claim.id);
            // Units shown printed are what another till's ticket of the same
            // order leaves too: the bar may have them, or nobody printed them.
            if (ClaimCycle::landed(claim.record, *found) && m_uses.nameUnconfirmed) {
                qCWarning(lcQrAlerts).noquote() << "QR claim unconfirmed at the last end for" << claim.seatName;
                m_uses.nameUnconfirmed(TicketSeat{branch, claim.seatId, claim.seatName, false}, info.newItems, found->id);
            }
            continue;
        }
        const std::optional<std::optional<PrinterInfo>> printer = co_await ticketPrinter(branch);
        if (!self)
            co_return;
        const ClaimCycle::Steps steps = claimSteps(claim, printer ? *printer : std::nullopt);
        if (printer) {
            co_await m_claims.printAndSettle(claim.record, steps);
        } else {
            const ClaimRecord back{ClaimPhase::Releasing, claim.record.cart, claim.record.records};
            co_await m_claims.giveBack(back, steps);
        }
        if (!self)
            co_return;
        m_liveClaims.remove(claim.id);
    }
}

}  // namespace velquarin
