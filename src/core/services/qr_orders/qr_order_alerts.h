#pragma once
#include "models/map_data.h"
#include "services/cart/cart_service.h"
#include "services/printing/printer_service.h"
#include "services/qr_orders/qr_order_notification_service.h"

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
    };
    // Claims whose ticket was not settled yet: id → {"phase" ("claiming" or
    // "printing"), "branchId", "cartId", "seatId", "seatName", "stamp" (the
    // cart's stamp the claim was sent with), "units"}.
    static inline const QString kOpenClaimsPreference = QStringLiteral("qr_open_claims");

    explicit QrOrderAlerts(Uses uses, QObject *parent = nullptr);

    // Where a branch's QR tickets print; none: not printed, nothing marked.
    void setBranchPrinter(BranchPrinter printer) { m_branchPrinter = std::move(printer); }

    // Called by the table map after each load of `data` of a branch that is
    // not a kiosk. Orders after the map stopped being shown (`stillShown`)
    // get neither notice nor ticket; they count as announced. Each call also
    // settles the stored claims of the branch no job of this run works on
    // (left by the last run, or whose answer never came): one that landed
    // prints; one whose ticket was under way is given back and named to the
    // waiter with a notice.
    QList<NewQrOrderInfo> checkForNewQrOrders(const BranchId &branch, const MapData &data,
                                              const std::function<bool()> &stillShown, const Notify &notify);

    static QrOrderNotice noticeFor(const BranchId &branch, const NewQrOrderInfo &info);

    // One order's units claimed as printed on the server cart (with the
    // cart's stamp; a newer cart of another till is adopted and only the
    // units still unprinted there are claimed), then the ticket of what was
    // claimed; a ticket that did not print gives its units back. Never throws.
    QCoro::Task<void> printQrOrder(BranchId branch, NewQrOrderInfo info, std::vector<Cart> carts);

    // `lines` with the units of `printed` added to the printed count of the
    // QR lines of the same product and sides, first lines first, each
    // capped at its quantity. Every other field stays as read.
    static std::vector<CartItem> withPrintedUnits(std::vector<CartItem> lines, const std::vector<CartItem> &printed);
    // `lines` with the units of `givenBack` taken off the printed count of
    // the QR lines of the same product and sides, last lines first, never
    // below 0.
    static std::vector<CartItem> withoutPrintedUnits(std::vector<CartItem> lines, const std::vector<CartItem> &givenBack);

signals:
    // Test and diagnostics hooks: the end of one order's ticket, and of its
    // printed-state writes (claim and, after a failed ticket, give-back);
    // `written`: the server's counts match what reached the printer.
    void ticketFinished(const QString &cartId, bool printed);
    void markFinished(const QString &cartId, bool written);

private:
    // The units one till claimed and the cart as it wrote them.
    struct Claim {
        QString id;  // in the store
        BranchId branch;
        SeatId seatId;
        QString seatName;
        std::vector<CartItem> units;
        CountedCart cart;
    };
    // Where the ticket prints (the branch printer; none: the till's own);
    // none when there is nothing to print on.
    QCoro::Task<std::optional<std::optional<PrinterInfo>>> ticketPrinter(BranchId branch);
    // None: nothing claimed (no cart, the write failed); logged.
    QCoro::Task<std::optional<Claim>> claimQrUnits(BranchId branch, NewQrOrderInfo info, std::vector<Cart> carts);
    // True when the ticket of the claimed units printed.
    QCoro::Task<bool> printClaimed(NewQrOrderInfo info, Claim claim, std::optional<PrinterInfo> printer);
    // Gives the units of a ticket that did not print back and forgets the
    // claim; false when the give-back failed.
    QCoro::Task<bool> settleClaim(Claim claim, bool printed);
    // True when the server took the give-back.
    QCoro::Task<bool> giveBackQrUnits(Claim claim);
    void keepClaim(const Claim &claim, const QString &phase);
    void forgetClaim(const QString &id);
    QCoro::Task<void> resumeOpenClaims(BranchId branch, std::vector<Cart> carts, std::function<bool()> stillShown,
                                       Notify notify);

    Uses m_uses;
    BranchPrinter m_branchPrinter;
    QSet<QString> m_liveClaims;  // stored claims a job of this run works on
};

}  // namespace velquarin
