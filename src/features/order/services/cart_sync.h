#pragma once
#include "order/presentation/order_screen_core.h"

#include <QObject>
#include <QSet>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

namespace velquarin {

class CartConflictException;

// Keeps the screen's working lines in step with the seat's server cart while
// other tills edit it too:
//  - the first load of the cart;
//  - the save chain: saves run one after another in call order, never
//    overlapping, each carrying the last known stamp as expectedUpdatedAt;
//  - a refused write (409) adopts the server's lines, tells the waiter, and
//    fails the save so the caller abandons its action;
//  - the poll (every second while presence says others are on the seat)
//    takes over changes made elsewhere, comparing cheap text keys first and
//    staying quiet for a while after each own write; unsaved lines of direct
//    sale (booked without a save) are never replaced by it;
//  - a cart that another till moved to another seat or closed is never
//    written or adopted here: the screen learns it has lost its seat. A
//    cart closed by this till's own payment (PaymentController) is no loss:
//    the checkout over the screen leads on.
class CartSync : public QObject {
    Q_OBJECT
public:
    explicit CartSync(OrderScreenCore &core, QObject *parent = nullptr);

    // Never fails; errors are logged and the screen starts empty, except
    // for a cart that does not read: that is kept in the cart's loadError,
    // and no save runs until a read (this one again, or a poll) succeeds.
    QCoro::Task<void> loadExistingCart();
    // Reads the cart again after it did not read.
    void retryLoad();
    // Queues one save behind the running ones; fails with this save's error
    // (a CartConflictException included). The chain goes on after a failure.
    QCoro::Task<void> saveCart(std::optional<QString> status = std::nullopt);
    // Takes over the lines of a conflict answer (when it has them) and shows
    // the orange snack bar.
    void applyServerCartFromConflict(const CartConflictException &conflict);
    // A write of this screen (a claim of printed units) met another till's
    // newer cart and was made on that cart's lines: those lines, with the
    // stamp they were written with, are the table now. Shown to the waiter
    // as a refused save is, and saves queued before fail the same way.
    void adoptWrittenLines(const std::vector<CartItem> &lines, const std::optional<QString> &stamp);
    // One poll tick.
    QCoro::Task<void> syncCartFromBackend();

    // Every poll interval while other devices are on the seat (`on`), else
    // at the slower alone interval.
    void setPolling(bool on);
    bool isPolling() const { return m_fast && m_pollTimer.isActive(); }
    void stop()
    {
        m_fast = false;
        m_pollTimer.stop();
    }
    // No save is running or waiting in the chain.
    bool isIdle() const { return m_doneTicket == m_lastTicket; }
    // A write of the lines went out and no answer told whether it landed
    // (an error status, a lost answer, the till's limit passed): it may
    // still land until the cart is seen with another stamp than the one it
    // was written against.
    bool writesInDoubt() const { return !m_inDoubt.isEmpty(); }
    // The stamps such writes, and one still on its way, were written against.
    QSet<QString> stampsInDoubt() const;
    // The table's cart was paid, closed or moved away elsewhere: the screen leaves it.
    bool isSeatLost() const { return m_seatLost; }

    // Runs as a save is asked for and again right before its lines are
    // written: the screen's own counts that must travel with every write
    // (units a failed minus took off that are back on the line) are put on
    // the lines there, whichever tap or button asked for the save.
    void setBeforeWrite(std::function<void()> prepare) { m_beforeWrite = std::move(prepare); }

    static inline const QString kConflictMessage =
        QStringLiteral("Der Tisch wurde inzwischen aktualisiert. Aktueller Stand wurde geladen — bitte prüfen.");
    static inline const QString kSignInAgain = QStringLiteral("Bitte erneut anmelden");
    // A write refused because the table's cart was closed elsewhere.
    static inline const QString kPaidElsewhere =
        QStringLiteral("Tisch wurde inzwischen an einer anderen Kasse bezahlt – nichts mehr gebucht");
    static inline const QString kClosedElsewhere =
        QStringLiteral("Tisch wurde inzwischen an einer anderen Kasse abgeschlossen – nichts mehr gebucht");

signals:
    void saveFinished();
    // The server holds these lines of the seat's cart now: a write of this
    // screen landed, or the cart was read back with a new stamp (a refused
    // write's answer, the poll). Whatever carried a change there, what it
    // owes the stations follows from this.
    void serverHolds(const std::vector<CartItem> &lines);
    // The seat's cart went elsewhere ("Tisch wurde umgebucht") or was closed
    // ("Tisch wurde abgeschlossen") by another till; the screen must leave.
    void seatLost(const QString &message);

private:
    QCoro::Task<void> saveCartUnlocked(std::optional<QString> status);
    bool recentlySaved() const;
    // Takes the printed and accepted counts of the server's lines by line id.
    bool adoptCounters(const std::vector<CartItem> &server);
    // Replaces the lines by ones taken from the server (merged) and snapshots them.
    void adoptLines(std::vector<LocalCartItem> lines);
    // The same with the server cart's stamp and kitchen flag, told to the waiter.
    void adoptServerLines(const Cart &server);
    // No cart, no line and no save yet: lines written elsewhere may be taken as they are.
    bool isOpenedEmpty() const;
    // The seat no longer holds this screen's cart: finds out where it went.
    QCoro::Task<void> reportLostSeat();
    void loseSeat(const QString &message);  // once
    bool isOtherSeat(const SeatId &seat) const;
    // The cart was seen with `stamp`: writes sent against another stamp
    // have landed or never will.
    void seen(const std::vector<CartItem> &lines, const std::optional<QString> &stamp);

    OrderScreenCore &m_core;
    QTimer m_pollTimer;
    bool m_fast = false;
    quint64 m_lastTicket = 0;  // tickets handed out to saves
    quint64 m_doneTicket = 0;  // the last save that has finished
    // Counts the times the server's lines replaced the working ones. A save
    // queued before such a replacement would write lines that no longer hold
    // the change it was asked to store; it fails instead of reporting success.
    quint64 m_adoptions = 0;
    bool m_seatLost = false;
    // The stamps unanswered writes were sent against.
    QSet<QString> m_inDoubt;
    std::function<void()> m_beforeWrite;
};

}  // namespace velquarin
