#include "services/cart/cart_service.h"

#include "models/ids.h"
#include "network/api_client.h"
#include "utils/json_reader.h"
#include "utils/logging.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>

#include <stdexcept>

VQ_LOGGER(lcCart, "CartService")

namespace velquarin {

namespace {

QString orNull(const std::optional<QString> &v) { return v ? *v : QStringLiteral("null"); }

// Carries the status, so a caller can tell a refusal (4xx) from a server
// that failed (5xx) and may answer a repeat.
[[noreturn]] void failWithStatus(const char *what, int status)
{
    throw HttpStatusError(QStringLiteral("%1: %2").arg(QLatin1String(what)).arg(status), status);
}

// The answer must be a JSON object; anything else is a malformed answer.
QJsonObject answerObject(const HttpResponse &response, const QString &what)
{
    if (!response.data.isObject())
        throw JsonFormatError(QStringLiteral("%1: Antwort ist kein JSON-Objekt").arg(what));
    return response.data.toObject();
}

// Local time without zone, milliseconds always written (QDateTime has no
// finer resolution, so the microsecond digits are never needed).
QString localTimestamp()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}

}  // namespace

// ---- CartConflictException -------------------------------------------------

const QString CartConflictException::defaultMessage =
    QStringLiteral("Cart wurde von einem anderen Schreiber verändert.");

CartConflictException::CartConflictException(std::optional<QString> expectedUpdatedAt,
                                             std::optional<QString> currentUpdatedAt,
                                             std::optional<QJsonObject> currentCart,
                                             std::optional<QString> message)
    : m_expected(std::move(expectedUpdatedAt)),
      m_current(std::move(currentUpdatedAt)),
      m_currentCart(std::move(currentCart)),
      m_message(message ? *message : defaultMessage),
      m_what(toString().toStdString())
{
}

QString CartConflictException::toString() const
{
    return QStringLiteral("CartConflictException(expected=%1, current=%2): %3")
        .arg(orNull(m_expected), orNull(m_current), m_message);
}

CartConflictException CartConflictException::fromResponseBody(const QByteArray &body)
{
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(body, &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject())
        return CartConflictException(std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    const JsonReader r(doc.object(), QStringLiteral("CartConflict"));
    return CartConflictException(r.optString(QStringLiteral("expectedUpdatedAt")),
                                 r.optString(QStringLiteral("currentUpdatedAt")),
                                 r.optObject(QStringLiteral("currentCart")), r.optString(QStringLiteral("message")));
}

// ---- CartService -------------------------------------------------------------

CartService::CartService(QNetworkAccessManager &network, HttpLimits limits) : m_http(network, limits) {}

QCoro::Task<HttpResponse> CartService::send(QByteArray method, QString path, QJsonObject body,
                                            QList<QPair<QString, QString>> query)
{
    const QByteArray payload = method == "GET" ? QByteArray() : QJsonDocument(body).toJson(QJsonDocument::Compact);
    co_return co_await m_http.send(serverRequest(std::move(method), path, query, payload));
}

QCoro::Task<std::optional<Cart>> CartService::getCart(QString seatId)
{
    const QList<QPair<QString, QString>> query{{QStringLiteral("seatId"), seatId}};
    const HttpResponse response = co_await send("GET", QStringLiteral("/api/pos/cart"), QJsonObject(), query);
    if (response.status != 200)
        failWithStatus("Failed to load cart", response.status);
    const QJsonObject answer = answerObject(response, QStringLiteral("Warenkorb"));
    const QJsonValue cartValue = answer.value(QStringLiteral("cart"));
    if (cartValue.isUndefined() || cartValue.isNull())
        co_return std::nullopt;
    if (!cartValue.isObject())
        throw JsonFormatError(QStringLiteral("Warenkorb: \"cart\" ist kein JSON-Objekt"));
    QJsonObject cart = cartValue.toObject();
    for (const QLatin1String key : {QLatin1String("createdAt"), QLatin1String("updatedAt")}) {
        if (!cart.contains(key))
            cart.insert(key, localTimestamp());
    }
    co_return Cart::fromJson(cart);
}

QCoro::Task<QString> CartService::createCart(QString branchId, QString seatId, std::optional<QString> staffId,
                                             std::optional<QString> staffName)
{
    const QJsonObject body{
        {QStringLiteral("seatId"), seatId},
        {QStringLiteral("branchId"), branchId},
        {QStringLiteral("staffId"), toJsonOrNull(staffId)},
        {QStringLiteral("staffName"), toJsonOrNull(staffName)},
    };
    const HttpResponse response = co_await send("POST", QStringLiteral("/api/pos/cart"), body);
    if (response.status != 200)
        failWithStatus("Failed to create cart", response.status);
    const JsonReader r(answerObject(response, QStringLiteral("Neuer Warenkorb")), QStringLiteral("CreateCart"));
    co_return r.requireString(QStringLiteral("cartId"));
}

QJsonObject CartService::updateBody(const QString &cartId, const std::vector<CartItem> &items,
                                    const std::optional<QString> &status,
                                    const std::optional<QString> &expectedUpdatedAt)
{
    QJsonObject body{{QStringLiteral("cartId"), cartId}, {QStringLiteral("items"), toJsonArray(items)}};
    if (status)
        body.insert(QStringLiteral("status"), *status);
    if (expectedUpdatedAt)
        body.insert(QStringLiteral("expectedUpdatedAt"), *expectedUpdatedAt);
    return body;
}

QCoro::Task<std::optional<QString>> CartService::updateCart(QString cartId, std::vector<CartItem> items,
                                                            std::optional<QString> status,
                                                            std::optional<QString> expectedUpdatedAt)
{
    const QJsonObject body = updateBody(cartId, items, status, expectedUpdatedAt);
    const HttpResponse response = co_await send("PUT", QStringLiteral("/api/pos/cart"), body);
    if (response.status == 409)
        throw CartConflictException::fromResponseBody(response.body);
    if (response.status != 200)
        failWithStatus("Failed to update cart", response.status);
    const JsonReader r(answerObject(response, QStringLiteral("Warenkorb speichern")), QStringLiteral("UpdateCart"));
    co_return r.optString(QStringLiteral("updatedAt"));
}

QCoro::Task<void> CartService::updateCartStatus(QString cartId)
{
    const QJsonObject body{{QStringLiteral("cartId"), cartId}, {QStringLiteral("status"), CartStatus::active}};
    const HttpResponse response = co_await send("PATCH", QStringLiteral("/api/pos/cart/status"), body);
    if (response.status != 200)
        failWithStatus("Failed to update cart status", response.status);
}

QCoro::Task<void> CartService::clearSeat(QString seatId, std::optional<QString> expectedUpdatedAt)
{
    seatId = SeatId::from(seatId).toServer();
    QJsonObject body{{QStringLiteral("seatId"), seatId}};
    if (expectedUpdatedAt)
        body.insert(QStringLiteral("expectedUpdatedAt"), *expectedUpdatedAt);
    const HttpResponse response = co_await send("POST", QStringLiteral("/api/pos/cart/clear-seat"), body);
    if (response.status == 409)
        throw CartConflictException::fromResponseBody(response.body);
    if (response.status != 200)
        failWithStatus("Failed to clear seat", response.status);
    const QJsonValue count = answerObject(response, QStringLiteral("Platz leeren")).value(QStringLiteral("count"));
    const QString countText = count.isDouble() ? QString::number(count.toDouble())
                              : count.isString() ? count.toString()
                                                 : QStringLiteral("null");
    qCInfo(lcCart).noquote() << QStringLiteral("clearSeat: cleared %1 carts for %2").arg(countText, seatId);
}

}  // namespace velquarin
