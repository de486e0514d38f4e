#pragma once
#include "models/map_data.h"
#include "services/printing/printer_service.h"
#include "services/qr_orders/qr_order_notification_service.h"

#include <QObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

namespace velquarin {

class CartService;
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
// the map as a notice, prints its kitchen ticket on the branch printer and
// records the printed units in the cart. App-owned: a ticket and its
// printed-state write finish even when the map closes meanwhile.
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
    };

    explicit QrOrderAlerts(Uses uses, QObject *parent = nullptr);

    // Where a branch's QR tickets print; none: not printed, nothing marked.
    void setBranchPrinter(BranchPrinter printer) { m_branchPrinter = std::move(printer); }

    // Called by the table map after each load of `data` of a branch that is
    // not a kiosk. Orders after the map stopped being shown (`stillShown`)
    // get neither notice nor ticket; they count as announced.
    QList<NewQrOrderInfo> checkForNewQrOrders(const BranchId &branch, const MapData &data,
                                              const std::function<bool()> &stillShown, const Notify &notify);

    static QrOrderNotice noticeFor(const BranchId &branch, const NewQrOrderInfo &info);

    // The ticket of one order, then the printed-state write. Never throws.
    QCoro::Task<void> printQrOrder(BranchId branch, NewQrOrderInfo info, std::vector<Cart> carts);
    // Raises `printedQuantity` of the cart's QR lines by the printed units
    // (never above a line's quantity) and writes the cart with its stamp and
    // status; a newer cart of another till is adopted and the units applied
    // again, a cart closed meanwhile is left alone. Never throws; failures
    // are logged.
    QCoro::Task<void> markQrItemsAsPrinted(NewQrOrderInfo info, std::vector<Cart> carts);

    // `lines` with the units of `printed` added to the printed count of the
    // QR lines of the same product and sides, first lines first, each
    // capped at its quantity. Every other field stays as read.
    static std::vector<CartItem> withPrintedUnits(std::vector<CartItem> lines, const std::vector<CartItem> &printed);

signals:
    // Test and diagnostics hooks: the end of one order's ticket and write.
    void ticketFinished(const QString &cartId, bool printed);
    void markFinished(const QString &cartId, bool written);

private:
    Uses m_uses;
    BranchPrinter m_branchPrinter;
};

}  // namespace velquarin
