#pragma once
// Kitchen and bar tickets and cancellations of the order screen.
//
// The screen decides what to send and when; the app-owned kitchen
// dispatcher prints, records the printed units on the server and keeps the
// seat's cancellation queue, so that closing the screen cuts nothing off.
#include "order/presentation/order_screen_core.h"

#include "services/kitchen/kitchen_dispatcher.h"

#include <QObject>

#include <QCoro/QCoroTask>

namespace velquarin {

class CartSync;

class KitchenAndCancellations : public QObject {
    Q_OBJECT
public:
    KitchenAndCancellations(OrderScreenCore &core, CartSync &sync, QObject *parent = nullptr);

    // "Absenden": saves with status "checkout", hands the unprinted units
    // to kitchen and bar (or the kitchen monitor) and leaves the screen.
    QCoro::Task<void> sendToKitchen();
    // Back to the table map, saving first when the lines changed or
    // cancellations are queued; the tickets of a changed cart print in the
    // background. A failed save keeps the screen open.
    QCoro::Task<void> navigateBackToMap();
    // The minus of a line: one unit less (the line goes at 1), its deposit
    // line one less too; printed and accepted counters are capped. Printed
    // units that disappear are owed to their station once a cart write
    // holding the smaller line lands (settleCancellations).
    QCoro::Task<void> removeFromCart(int index);
    // The server holds `lines` of the seat's cart now, whichever write put
    // them there (a tap's, a retry, the save at "Absenden" or "Bezahlen",
    // the printed-state write, another till's read back). Each line the
    // minus took printed units off whose station holds more units than the
    // server now keeps gets a STORNO for the difference, once, queued for
    // the station's tickets.
    void settleCancellations(const std::vector<CartItem> &lines);
    // "Stornieren" confirmed: clears the seat on the server, then prints the
    // full cancellation ticket and returns to the map. A refused clear keeps
    // the lines and says why; a cart changed meanwhile is shown and the
    // waiter asked again.
    QCoro::Task<void> clearCart();
    // Starts the tickets of the seat's queued cancellations (a screen that
    // is left without a send: a move to another table, the switch to direct
    // sale).
    QCoro::Task<void> printQueuedCancellations();
    // To the staff choice when the device locks after each order, else to the map.
    QCoro::Task<void> redirectAfterOrder();

    // The lines differ from the loaded snapshot (count, or a line whose
    // partner by product and time added is missing or differs in quantity,
    // note or number of sides).
    bool hasCartChanged() const;
    // Units of the product queued for cancellation at this seat, and units
    // taken off whose write was not seen landing yet.
    qint64 pendingCancellationCount(const QString &productId) const;
    bool hasPendingCancellations() const;
    bool hasUnprintedUnits() const;

    // The seat as the tickets name it.
    TicketSeat ticketSeat() const;
    // The working lines as the server holds them, with every field the
    // screen keeps, and the cart's stamp.
    CartSnapshot snapshot() const;

    static inline const QString kPrintFailed = QStringLiteral("Druck fehlgeschlagen – bitte erneut senden");
    // "Absenden" found every unit at its station already (sent before, by
    // another till or with a guest's QR ticket).
    static inline const QString kNothingToSend =
        QStringLiteral("Nichts zu senden – alle Artikel sind bereits an Küche und Theke gegangen");

    // Sending names the staff member (else the signed-in user); tickets
    // printed on the way and cancellations use "POS User" as the last resort.
    QCoro::Task<QString> staffName(bool forSend);
    // Takes the printed counts and stamp of a printed-state write onto the
    // working lines (raised by a claim, lowered by a station's give-back).
    // A write that met another till's newer cart was made on that cart's
    // lines: when they differ from the screen's, the screen takes them
    // (told to the waiter) and this answers true, so that nothing is saved
    // or paid on a stamp whose lines the screen never showed.
    bool takePrintedCounts(const PrintedStateResult &written);
    // The screen ends: units whose minus it did not see settled are handed
    // to the dispatcher, which settles them while the till runs.
    void release();

signals:
    // The clear was refused because the cart changed meanwhile: the lines
    // now show the server's cart and the confirmation is asked again.
    void clearCartRefused();

private:
    // A line the minus took printed units off: what its station holds of it
    // until the server's cart shows how many of them are cancelled.
    struct AtStation {
        CartItem line;  // as it was before the first unit went
        qint64 units = 0;
    };
    std::vector<CartItem> linesAtStation() const;
    // Keeps m_atStation in the till's journal (before a write leaves), so a
    // crash cannot lose the STORNO it stands for.
    void keepAtStation(bool store = true);
    // A line the minus took printed units off whose write did not land, and
    // that the waiter raised again ("+", the tile): the station still holds
    // those units, so they count as printed again instead of printing twice.
    void restoreStationUnits();
    // The count of the working line paired with `line` (0: it is gone).
    qint64 workingQuantity(const CartItem &line) const;
    // The printed lines shown, with what their stations hold of lines whose
    // cancellation is not settled yet (the full cancellation ticket).
    std::vector<CartItem> withStationUnits(std::vector<CartItem> lines) const;

    OrderScreenCore &m_core;
    CartSync &m_sync;
    bool m_clearing = false;
    std::vector<AtStation> m_atStation;
};

}  // namespace velquarin
