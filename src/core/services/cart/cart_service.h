#pragma once
#include "models/cart.h"
#include "network/api_client.h"

#include <QJsonObject>
#include <QObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velquarin {

// A cart write that lost against another writer (HTTP 409). `currentCart`
// is the server's cart as raw JSON; the writer adopts its lines and stamp.
class CartConflictException : public std::exception {
public:
    static const QString defaultMessage;

    CartConflictException(std::optional<QString> expectedUpdatedAt, std::optional<QString> currentUpdatedAt,
                          std::optional<QJsonObject> currentCart, std::optional<QString> message);

    const std::optional<QString> &expectedUpdatedAt() const { return m_expected; }
    const std::optional<QString> &currentUpdatedAt() const { return m_current; }
    const std::optional<QJsonObject> &currentCart() const { return m_currentCart; }
    const QString &message() const { return m_message; }
    // The refused write was sent again by the network layer after its
    // connection dropped: the newer cart may be this till's own first send.
    bool afterResend() const { return m_afterResend; }
    void setAfterResend(bool resent) { m_afterResend = resent; }

    // "CartConflictException(expected=<stamp|null>, current=<stamp|null>): <message>"
    QString toString() const;
    const char *what() const noexcept override { return m_what.c_str(); }

    // Reads a 409 answer body. A body that is not a JSON object gives the
    // default conflict; a key of the wrong kind throws JsonFormatError.
    static CartConflictException fromResponseBody(const QByteArray &body);

private:
    std::optional<QString> m_expected;
    std::optional<QString> m_current;
    std::optional<QJsonObject> m_currentCart;
    QString m_message;
    std::string m_what;
    bool m_afterResend = false;
};

// The cart a write of printed counts starts from.
struct CountedCart {
    QString id;
    SeatId seatId;  // read again when a refusal carries no cart
    QString status;
    std::vector<CartItem> lines;
    std::optional<QString> updatedAt;
};

// How a write of printed counts goes on when it does not land at once.
struct CountWriteRules {
    int conflicts = 1;  // writes refused by a newer cart before it gives up
    int failures = 1;   // writes without an answer or with a server error before it gives up
    std::chrono::milliseconds pause{0};  // before the n-th repeat after a failure: n times this
    std::optional<QString> status;       // the status written; none: the cart's own
    // The cart was closed meanwhile: the cart its lines went to (a move onto
    // an occupied table), or none, and the write ends unwritten.
    std::function<QCoro::Task<std::optional<Cart>>()> whenClosed;
};

struct CountWriteResult {
    bool written = false;
    QString cartId;  // the cart written: another one when the lines were moved meanwhile
    std::vector<CartItem> lines;       // as written
    std::optional<QString> updatedAt;  // the answer's stamp
    int conflicts = 0;
    // Writes repeated after a failure, by this service or by the network
    // layer after a dropped connection: the first may have landed.
    int retries = 0;
};

// Reads, opens and writes the open cart of a seat through ApiClient (the
// server URL in force at each request, so a server change never sends carts
// to the old server). Only 200 counts: any other status and a failed
// request raise ApiError, a refused versioned write (409)
// CartConflictException, a malformed answer JsonFormatError.
class CartService : public QObject {
    Q_OBJECT
public:
    explicit CartService(QNetworkAccessManager &network, HttpLimits limits = {}, QObject *parent = nullptr);

    // What the waiter is told of a cart the till cannot read (shownErrorText).
    static inline const QString kUnreadable = QStringLiteral("Warenkorb nicht lesbar");

    // The seat's open cart, or none. The seat goes as "/seat/<id>". A counter
    // seat ("kiosk", "direct-sale") holds one open cart per branch, so its
    // reader names the branch; a back office that does not know the
    // parameter ignores it.
    QCoro::Task<std::optional<Cart>> getCart(SeatId seat, std::optional<BranchId> branch = std::nullopt);
    // The cart with `cartId` whatever its state (open, "paid", or
    // "completed": cleared or moved away); none when the server knows no
    // such cart. A named ticket asks it what became of its table.
    QCoro::Task<std::optional<Cart>> getCartById(QString cartId);
    // Opens a cart and gives its id. The seat goes as "/seat/<id>", the
    // branch bare, as the order screen has always sent it.
    QCoro::Task<QString> createCart(BranchId branch, SeatId seat, std::optional<QString> staffId,
                                    std::optional<QString> staffName);
    // Writes all lines; gives the new stamp (none when the answer has none).
    // With `expectedUpdatedAt` a newer server cart refuses the write with
    // CartConflictException.
    QCoro::Task<std::optional<QString>> updateCart(QString cartId, std::vector<CartItem> items,
                                                   std::optional<QString> status = std::nullopt,
                                                   std::optional<QString> expectedUpdatedAt = std::nullopt);
    // Sets the cart back to "active" and gives the new stamp (none when the
    // answer has none). `known` is the cart as the caller last read it: when
    // the seat's cart is still that one with only its status changed,
    // stampMoved tells a screen holding the old stamp that this till's own
    // write moved it, so its next save is not refused as another till's
    // change. A change by another till in between is never covered this way.
    QCoro::Task<std::optional<QString>> updateCartStatus(QString cartId, std::optional<Cart> known = std::nullopt);
    // Clears every cart of the seat (sent as "/seat/<id>"). With
    // `expectedUpdatedAt` the server clears only that version of the seat's
    // cart and answers a newer one with a conflict. A counter seat holds a
    // cart per branch: `branch` names whose is cleared, as getCart does.
    // The answer: how many carts the server cleared (none when it does not
    // say), and whether the network layer sent the request twice (the
    // first may have cleared what the second then did not find).
    struct ClearedCarts {
        std::optional<qint64> count;
        bool resent = false;
    };
    QCoro::Task<ClearedCarts> clearSeat(SeatId seat, std::optional<QString> expectedUpdatedAt = std::nullopt,
                                        std::optional<BranchId> branch = std::nullopt);

    // Changes the printed counts of a cart: `change` is put on its lines and
    // the cart written with its stamp. Printed units the server does not
    // hold would print again with the next send, so a write refused by a
    // newer cart (another till wrote first) takes that cart's lines, from
    // the refusal or read again, and puts `change` on them again; a write
    // that failed without an answer or with a server error is repeated on
    // the same lines, so one that did land after all is met as a refusal.
    // Throws the last error once `rules` give up.
    using CountChange = std::function<void(std::vector<CartItem> &)>;
    QCoro::Task<CountWriteResult> writePrintedCounts(CountedCart cart, CountChange change, CountWriteRules rules = {});

    // The PUT body of updateCart (also used by the speed figures).
    static QJsonObject updateBody(const QString &cartId, const std::vector<CartItem> &items,
                                  const std::optional<QString> &status,
                                  const std::optional<QString> &expectedUpdatedAt);

signals:
    void stampMoved(const QString &cartId, const QString &from, const QString &to);

private:
    static std::optional<Cart> cartOfAnswer(const HttpResponse &response);
    // A write whose 409 answer is the conflict with the server's newer cart.
    QCoro::Task<HttpResponse> versionedWrite(QByteArray method, QString path, QJsonObject body);
    // The server's cart after a refused write: the refusal's, else read
    // again; none when the seat holds another cart now or it is closed.
    QCoro::Task<std::optional<Cart>> cartAfterConflict(CountedCart cart, std::optional<QJsonObject> current);

    ApiClient m_api;
};

}  // namespace velquarin
