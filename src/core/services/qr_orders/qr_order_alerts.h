#pragma once
#include "models/map_data.h"
#include "services/cart/cart_service.h"
#include "services/kitchen/claim_cycle.h"
#include "services/kitchen/station_journal.h"
#include "services/printing/printer_service.h"
#include "services/qr_orders/qr_order_notification_service.h"
#include "utils/preferences_journal.h"

#include <QObject>
#include <QSet>
#include <QString>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

namespace velquarin {

class Preferences;
class PrinterProviders;

// What the table map shows for one QR order: a green notice with the
// action "Anzeigen" leading to the seat's order screen.
struct QrOrderNotice {
    QString title;     // "Neue QR-Bestellung - <seat name>"
    QString subtitle;  // "<n> Artikel"
    QString route;     // "/order/<branch>/<seat>"
};

// The table map's side of the QR-order alerts: after every load of the map
// data it runs the check, signals the staff once, hands each new order to
// the map as a notice, claims its units as printed in the cart and prints
// them as a kitchen ticket on the branch printer (a ticket that fails gives
// them back). App-owned: a ticket and its printed-state writes finish even
// when the map closes meanwhile.
class QrOrderAlerts : public QObject {
    Q_OBJECT
public:
    using BranchPrinter = std::function<QCoro::Task<std::optional<PrinterService>>(BranchId branch)>;
    using Notify = std::function<void(const NewQrOrderInfo &, const QrOrderNotice &)>;

    // Printed-state writes refused by another till's newer cart are
    // re-applied on that cart this many times in all.
    static constexpr int kMarkAttempts = 3;

    // The check and sound of new orders, the printers for their tickets and
    // the server carts for the printed-state writes.
    struct Uses {
        QrOrderNotificationService &notifications;
        PrinterProviders &printers;
        CartService &carts;
        // Keeps a claim until its ticket is settled, across a quit or crash.
        Preferences &preferences;
        // A claim whose answer never came, met with its units shown printed
        // (by it or another till): named to the waiter, never printed by itself.
        std::function<void(const TicketSeat &, std::vector<CartItem>, const QString &cartId)> nameUnconfirmed = {};
    };
    // Claims whose ticket was not settled yet: id → {"branchId",
    // "seatName", "claim" (the claim cycle's record)}.
    static inline const QString kOpenClaimsPreference = QStringLiteral("qr_open_claims");
    // Whether one stored claim reads as written (its claim, or an earlier
    // version's form, and where it is shown).
    static bool claimReads(const QString &id, const QJsonValue &record);

    explicit QrOrderAlerts(Uses uses, QObject *parent = nullptr);

    // Where a branch's QR tickets print; none: not printed, nothing marked.
    void setBranchPrinter(BranchPrinter printer) { m_branchPrinter = std::move(printer); }

    // Called by the table map after each load of `data` of a branch that is
    // not a kiosk. Orders after the map stopped being shown (`stillShown`)
    // get neither notice nor ticket; they count as announced. Each call also
    // settles the stored claims of the branch no job of this run works on
    // (left by the last run, or whose answer never came): one whose units
    // the cart shows printed is named to the waiter (another till may have
    // printed them), never printed by itself; one whose ticket was under
    // way is given back and named to the waiter with a notice.
    QList<NewQrOrderInfo> checkForNewQrOrders(const BranchId &branch, const MapData &data,
                                              const std::function<bool()> &stillShown, const Notify &notify);

    static QrOrderNotice noticeFor(const BranchId &branch, const NewQrOrderInfo &info);

    // One order's units claimed as printed on the server cart (with the
    // cart's stamp; a newer cart of another till is adopted and only the
    // units still unprinted there are claimed), then the ticket of what was
    // claimed; a ticket that did not print gives its units back. Never throws.
    QCoro::Task<void> printQrOrder(BranchId branch, NewQrOrderInfo info, std::vector<Cart> carts);

    // What a check's new units ask to claim: one record per new line,
    // named as every ticket names its line, raising its printed count by
    // the line's new units.
    static std::vector<PrintedUnits> wantedUnits(const NewQrOrderInfo &info);

signals:
    // Test and diagnostics hooks: the end of one order's ticket, and of its
    // printed-state writes (claim and, after a failed ticket, give-back);
    // `written`: the server's counts match what reached the printer.
    void ticketFinished(const QString &cartId, bool printed);
    void markFinished(const QString &cartId, bool written);

private:
    // One order's claim and where it is shown.
    struct Claim {
        QString id;  // in the journal
        BranchId branch;
        SeatId seatId;
        QString seatName;
        ClaimRecord record;
    };
    // Where the ticket prints (the branch printer; none: the till's own);
    // none when there is nothing to print on.
    QCoro::Task<std::optional<std::optional<PrinterInfo>>> ticketPrinter(BranchId branch);
    // The claim cycle's steps for `claim`: kept in the journal, printed as
    // the QR ticket on `printer`.
    ClaimCycle::Steps claimSteps(const Claim &claim, std::optional<PrinterInfo> printer);
    QCoro::Task<void> resumeOpenClaims(BranchId branch, std::vector<Cart> carts, std::function<bool()> stillShown,
                                       Notify notify);

    Uses m_uses;
    PreferencesJournal m_journal;
    ClaimCycle m_claims;
    BranchPrinter m_branchPrinter;
    QSet<QString> m_liveClaims;  // stored claims a job of this run works on
};

}  // namespace velquarin
