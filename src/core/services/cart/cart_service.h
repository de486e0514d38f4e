#pragma once
#include "models/cart.h"
#include "network/api_client.h"

#include <QJsonObject>
#include <QObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <exception>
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

    // The seat's open cart, or none. `seatId` is sent unchanged ("/seat/<id>").
    QCoro::Task<std::optional<Cart>> getCart(QString seatId);
    // Opens a cart and gives its id.
    QCoro::Task<QString> createCart(QString branchId, QString seatId, std::optional<QString> staffId,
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
    // Clears every cart of the seat ("12" and "/seat/12" name the same seat).
    // With `expectedUpdatedAt` the server clears only that version of the
    // seat's cart and answers a newer one with a conflict.
    QCoro::Task<void> clearSeat(QString seatId, std::optional<QString> expectedUpdatedAt = std::nullopt);

    // The PUT body of updateCart (also used by the speed figures).
    static QJsonObject updateBody(const QString &cartId, const std::vector<CartItem> &items,
                                  const std::optional<QString> &status,
                                  const std::optional<QString> &expectedUpdatedAt);

signals:
    void stampMoved(const QString &cartId, const QString &from, const QString &to);

private:
    // A write whose 409 answer is the conflict with the server's newer cart.
    QCoro::Task<HttpResponse> versionedWrite(QByteArray method, QString path, QJsonObject body);

    ApiClient m_api;
};

}  // namespace velquarin
