#pragma once
#include "models/cart.h"
#include "models/map_data.h"
#include "services/printing/ticket_printer.h"
#include "services/printing/receipt_item.h"

#include <QHash>
#include <QJsonValue>
#include <QList>
#include <QSet>
#include <QString>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <memory>
#include <vector>

namespace velquarin {

class Haptics;
class Preferences;
class PrinterProviders;

// Units that guests ordered by QR code on one cart since the last check.
struct NewQrOrderInfo {
    QString cartId;
    SeatId seatId;
    QString seatName;
    // Copies of the cart's QR lines, each with `quantity` = its new units.
    std::vector<CartItem> newItems;

    qint64 unitCount() const;
};

// Notices QR lines that nobody at the till has seen yet. The units already
// announced are kept per line key in the preference "qr_notified_quantities"
// (a JSON object of integers), so a restart does not announce them again.
//
// Lines of one cart with the same product and sides share a key; they are
// counted together, so a second line of the same drink raises the count
// instead of making the two lines take turns in the stored value (which
// would announce and print them again at every check).
//
// Units already sent to kitchen or bar (`printedQuantity`) are never new:
// a QR line moved into another cart (a transfer or a split) or met again
// after the stored map was lost is not announced or printed a second time.
//
// The map holds the carts of the last check only (a cart last listed by
// another branch's map is kept), and it is written when it changed; the
// store writes it to disk in its own time, never while the check runs.
class QrOrderNotificationService {
public:
    static inline const QString kPreferenceKey = QStringLiteral("qr_notified_quantities");
    // Whether one stored quantity reads as written (a whole number, not below 0).
    static bool quantityReads(const QString &lineKey, const QJsonValue &quantity);

    QrOrderNotificationService(Preferences &prefs, Haptics &haptics);

    // "<cart id>_<product id>_<side ids joined by ','>".
    static QString lineKey(const QString &cartId, const CartItem &line);

    // Compares the QR lines of the open carts with the units announced so
    // far; one entry per cart with new units, in cart order. Stores the
    // counts after every check. A stored value that cannot be read counts
    // as empty and is overwritten; a store that cannot be written does not
    // hold the announcement back (the next check writes again).
    // `branch`: whose map listed the carts.
    QList<NewQrOrderInfo> checkForNewQrOrders(const std::vector<Cart> &carts, const std::vector<Seat> &seats,
                                              const BranchId &branch = {});

    // The kitchen ticket of the new units ("📱 QR-BESTELLUNG", staff
    // "QR-Code Gast", the seat name as table) through the ticket service,
    // for the branch printer `printer` (none: the branch has none). Never
    // throws.
    QCoro::Task<TicketPrinter::Outcome> printQrOrder(NewQrOrderInfo info, PrinterProviders &printers,
                                                     std::optional<PrinterInfo> printer);
    static QList<ReceiptItem> ticketLines(const NewQrOrderInfo &info);

    // Two heavy impacts 100 ms apart; a failure is only logged.
    void playNotificationSound();

    const QHash<QString, qint64> &notifiedQuantities() const { return m_notified; }

private:
    void loadState();
    void saveState();
    void forgetCartsGone(const std::vector<Cart> &carts, const BranchId &branch);

    Preferences &m_prefs;
    Haptics &m_haptics;
    QHash<QString, qint64> m_notified;
    bool m_loaded = false;
    bool m_unsaved = false;  // the map changed since it was last handed to the store
    bool m_saveFailureLogged = false;
    QHash<QString, BranchId> m_branchOfCart;  // which branch's map listed a cart last
    QSet<QString> m_lastCartIds;
    // The second impact of the signal; it goes with the service.
    QTimer m_secondImpact;
};

}  // namespace velquarin
