/*
 * Talks to the server about carts in JSON and turns answers into values or typed exceptions. Both
 * ways of reading a cart end in cartOfAnswer, while writes that may carry the last seen stamp go
 * through versionedWrite, which makes a 409 a CartConflictException with the server's newer cart.
 * writePrintedCounts builds on these: it loops over updateCart, and after a refusal
 * cartAfterConflict supplies the lines and stamp for the next round. The stamp ties the calls
 * together: updateCart hands back the one the next write has to send.
 */
#include "services/cart/cart_service.h"

#include "services/cart/cart_line_merge.h"

#include "models/ids.h"
#include "network/api_client.h"
#include "utils/async.h"
#include "utils/json_reader.h"
#include "utils/logging.h"
#include "utils/money.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QRegularExpression>

#include <cmath>

VQ_LOGGER(lcCart, "CartService")

namespace velquarin {

namespace {

QString orNull(const std::optional<QString> &v) { return v ? *v : QStringLiteral("null"); }

// A counter seat ("kiosk", "direct-sale") holds one open cart per branch:
// a request about it names the branch, when the caller knows it.
bool namesBranch(const SeatId &seat, const std::optional<BranchId> &branch)
{
    // An empty branch id counts as unknown. For other kinds of seat a given branch is dropped
    // here, so getCart and clearSeat may be handed one without asking about the kind first.
    return branch && !branch->isEmpty() && (seat.kind() == SeatKind::Kiosk || seat.kind() == SeatKind::DirectSale);
}

// The answer must be a 200 with a JSON object; anything else is a refusal
// (ApiError) or a malformed answer.
QJsonObject answerObject(const HttpResponse &response, const QString &what)
{
    // Status before body: a refusal may have no JSON object, and checking the body first would
    // report it as a malformed answer and hide the status.
    ApiClient::requireOk(response);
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

// m_what is built by toString(), which reads m_expected, m_current and m_message. Members are
// initialised in the order the class declares them, so m_what has to stay declared after those
// three. With the text stored, what() only hands out a pointer and can be noexcept.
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
    // An empty body is a parse error too, so a 409 without content still becomes a conflict, with
    // no stamps, no cart and the default message. cartAfterConflict then reads the cart from the
    // server.
    if (err.error != QJsonParseError::NoError || !doc.isObject())
        return CartConflictException(std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    const JsonReader r(doc.object(), QStringLiteral("CartConflict"));
    return CartConflictException(r.optString(QStringLiteral("expectedUpdatedAt")),
                                 r.optString(QStringLiteral("currentUpdatedAt")),
                                 r.optObject(QStringLiteral("currentCart")), r.optString(QStringLiteral("message")));
}

// ---- CartService -------------------------------------------------------------

CartService::CartService(QNetworkAccessManager &network, HttpLimits limits, QObject *parent)
    : QObject(parent), m_api(network)
{
    m_api.setLimits(limits);
}

QCoro::Task<HttpResponse> CartService::versionedWrite(QByteArray method, QString path, QJsonObject body)
{
    try {
        const QJsonValue payload(body);
        if (method == "PUT")
            co_return co_await m_api.put(path, payload);
        co_return co_await m_api.post(path, payload);
    } catch (const ApiError &e) {
        if (e.status() == 409) {
            CartConflictException conflict = CartConflictException::fromResponseBody(e.response()->body);
            // The resend is known from the response, not from its body; writePrintedCounts counts
            // such a refusal as a retry as well as a conflict.
            conflict.setAfterResend(e.response()->resent);
            throw conflict;
        }
        throw;
    }
}

namespace {

// What the waiter reads for a cart that does not read: the first line whose
// quantity is no number of units, by its product and the value it holds
// (only a short word of it: no answer's raw text reaches the screen).
QString unreadableCartText(const QJsonObject &cart)
{
    // At most 12 letters, digits or the signs _ . , + -: "2,5" is shown as it is, while "2 kg" has
    // a space and is shown as "Text".
    static const QRegularExpression shortWord(QStringLiteral(R"(^[\w.,+-]{1,12}$)"));
    for (const QJsonValue &item : cart.value(QStringLiteral("items")).toArray()) {
        const QJsonObject line = item.toObject();
        const QJsonValue q = line.value(QStringLiteral("quantity"));
        const double d = q.toDouble();
        if (q.isDouble() && std::isfinite(d) && std::floor(d) == d && d >= 0 && d <= kMaxMoney)
            continue;
        const QString value = q.isDouble()                                      ? QString::number(d)
                              : q.isString() && shortWord.match(q.toString()).hasMatch() ? q.toString()
                              : q.isString()                                    ? QStringLiteral("Text")
                              : q.isUndefined()                                 ? QStringLiteral("keine")
                                                                                : QStringLiteral("leer");
        const QJsonValue name = line.value(QStringLiteral("productName"));
        const QString product =
            name.isString() && !name.toString().trimmed().isEmpty() ? name.toString().left(60) : QStringLiteral("einer Position");
        return QStringLiteral("%1: Menge „%2“ bei „%3“ ist keine Stückzahl").arg(CartService::kUnreadable, value, product);
    }
    return CartService::kUnreadable;
}

}  // namespace

QCoro::Task<std::optional<Cart>> CartService::getCart(SeatId seat, std::optional<BranchId> branch)
{
    QueryParameters query{{QStringLiteral("seatId"), seat.toServer()}};
    if (namesBranch(seat, branch))
        query.append({QStringLiteral("branchId"), branch->toServer()});
    const HttpResponse response = co_await m_api.get(QStringLiteral("/api/pos/cart"), query);
    co_return cartOfAnswer(response);
}

QCoro::Task<std::optional<Cart>> CartService::getCartById(QString cartId)
{
    const QueryParameters query{{QStringLiteral("cartId"), cartId}};
    const HttpResponse response = co_await m_api.get(QStringLiteral("/api/pos/cart"), query);
    co_return cartOfAnswer(response);
}

std::optional<Cart> CartService::cartOfAnswer(const HttpResponse &response)
{
    const QJsonObject answer = answerObject(response, QStringLiteral("Warenkorb"));
    const QJsonValue cartValue = answer.value(QStringLiteral("cart"));
    if (cartValue.isUndefined() || cartValue.isNull())
        return std::nullopt;
    if (!cartValue.isObject())
        throw JsonFormatError(QStringLiteral("Warenkorb: \"cart\" ist kein JSON-Objekt"));
    QJsonObject cart = cartValue.toObject();
    // Only a missing key is filled in. One that is there with null or a wrong kind goes on to
    // Cart::fromJson unchanged.
    for (const QLatin1String key : {QLatin1String("createdAt"), QLatin1String("updatedAt")}) {
        if (!cart.contains(key))
            cart.insert(key, localTimestamp());
    }
    try {
        return Cart::fromJson(cart);
    } catch (const JsonFormatError &e) {
        qCWarning(lcCart).noquote() << "Warenkorb nicht lesbar:" << e.message();
        throw JsonFormatError(e.message(), unreadableCartText(cart));
    }
}

QCoro::Task<QString> CartService::createCart(BranchId branch, SeatId seat, std::optional<QString> staffId,
                                             std::optional<QString> staffName)
{
    const QJsonObject body{
        {QStringLiteral("seatId"), seat.toServer()},
        {QStringLiteral("branchId"), branch.key()},
        {QStringLiteral("staffId"), toJsonOrNull(staffId)},
        {QStringLiteral("staffName"), toJsonOrNull(staffName)},
    };
    const QJsonValue payload(body);
    const HttpResponse response = co_await m_api.post(QStringLiteral("/api/pos/cart"), payload);
    const JsonReader r(answerObject(response, QStringLiteral("Neuer Warenkorb")), QStringLiteral("CreateCart"));
    co_return r.requireString(QStringLiteral("cartId"));
}

QJsonObject CartService::updateBody(const QString &cartId, const std::vector<CartItem> &items,
                                    const std::optional<QString> &status,
                                    const std::optional<QString> &expectedUpdatedAt)
{
    // The items stand for all lines of the cart, so a line missing from them is erased at the
    // server. Without expectedUpdatedAt the body names no version for the server to compare.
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
    const HttpResponse response = co_await versionedWrite("PUT", QStringLiteral("/api/pos/cart"), body);
    const JsonReader r(answerObject(response, QStringLiteral("Warenkorb speichern")), QStringLiteral("UpdateCart"));
    co_return r.optString(QStringLiteral("updatedAt"));
}

QCoro::Task<std::optional<QString>> CartService::updateCartStatus(QString cartId, std::optional<Cart> known)
{
    const QJsonObject body{{QStringLiteral("cartId"), cartId}, {QStringLiteral("status"), CartStatus::active}};
    const QJsonValue payload(body);
    // The service may be deleted while a request is out, so after each wait it is reached through
    // self only.
    QPointer<CartService> self(this);
    const HttpResponse response = co_await m_api.patch(QStringLiteral("/api/pos/cart/status"), payload);
    ApiClient::requireOk(response);
    // Any 200 succeeds; only a stamp given as text is passed on.
    const QJsonValue answer = response.data.toObject().value(QLatin1String("updatedAt"));
    if (!answer.isString())
        co_return std::nullopt;
    const QString stamp = answer.toString();
    if (!self || !known || known->id != cartId || known->updatedAt == stamp)
        co_return stamp;
    // The status write carries no stamp of its own, so the server would take
    // it over another till's lines too: pass the stamp on only when the
    // seat's cart is, line for line, the one the caller knew.
    try {
        const std::optional<Cart> now = co_await self->getCart(known->seatId);
        // self is asked again after the second wait. With known at stamp A and the status answer
        // giving B, a cart read back at B with the same lines emits A to B; one read back at C was
        // written by someone in between, and no signal goes out.
        if (self && now && now->id == cartId && now->updatedAt == stamp &&
            normalizeCartLines(now->items) == normalizeCartLines(known->items))
            emit self->stampMoved(cartId, known->updatedAt, stamp);
    } catch (const std::exception &e) {
        // The status write has already succeeded, so a failed read back costs only the signal and
        // the caller still gets the stamp.
        qCInfo(lcCart).noquote() << "updateCartStatus: cart not read back:" << e.what();
    }
    co_return stamp;
}

QCoro::Task<CountWriteResult> CartService::writePrintedCounts(CountedCart cart, CountChange change, CountWriteRules rules)
{
    CountWriteResult result;
    int failures = 0;
    while (true) {
        // change works on a copy and cart.lines stays as read, so a repeat starts from the same
        // counts: a change adding 2 to a count of 1 writes 3 each time, not 5 on the second try.
        std::vector<CartItem> lines = cart.lines;
        change(lines);
        // A handler may not contain co_await, so these two carry the outcome out of the catch
        // blocks, and the waiting and reading again happen after them.
        bool refused = false;
        std::optional<QJsonObject> current;
        try {
            const QString status = rules.status.value_or(cart.status);
            const std::optional<QString> stamp = co_await updateCart(cart.id, lines, status, cart.updatedAt);
            result.written = true;
            result.cartId = cart.id;
            result.lines = std::move(lines);
            result.updatedAt = stamp;
            co_return result;
        } catch (const CartConflictException &e) {
            qCInfo(lcCart).noquote() << "Print-Status-Update übersprungen wegen Conflict:" << e.message();
            if (e.afterResend())
                ++result.retries;
            // With conflicts = 3 two refused writes are tried again and the third refusal is
            // thrown; the default of 1 throws the first.
            if (++result.conflicts >= rules.conflicts)
                throw;
            refused = true;
            current = e.currentCart();
        } catch (...) {
            // A failure that is not transient is thrown at once, whatever is left of the limit.
            // failures and conflicts are counted apart, and neither goes back to 0 between rounds.
            if (!isTransientFailure(std::current_exception()) || ++failures >= rules.failures)
                throw;
            ++result.retries;
            qCInfo(lcCart).noquote() << "Druckmengen: neuer Versuch nach" << errorText(std::current_exception());
        }
        if (!refused) {
            // With a pause of 200 ms the first repeat waits 200 ms and the second 400 ms. cart is
            // untouched, so the repeat carries the same stamp as the write that failed.
            co_await sleepFor(rules.pause * failures);
            continue;
        }
        // Outside the try block: an error while reading the cart again goes straight to the caller
        // and is not retried.
        std::optional<Cart> fresh = co_await cartAfterConflict(cart, std::move(current));
        if (!fresh && rules.whenClosed)
            fresh = co_await rules.whenClosed();
        if (!fresh) {
            qCInfo(lcCart).noquote() << "Warenkorb inzwischen geschlossen — keine Druckmengen zu speichern";
            co_return result;
        }
        // Lines and stamp must come from the same cart: new lines with the old stamp would be
        // refused again. An empty seat keeps the former one, because a later conflict may have to
        // read the cart by seat.
        cart = CountedCart{fresh->id, fresh->seatId.isEmpty() ? cart.seatId : fresh->seatId, fresh->status,
                           std::move(fresh->items), fresh->updatedAt};
    }
}

QCoro::Task<std::optional<Cart>> CartService::cartAfterConflict(CountedCart cart, std::optional<QJsonObject> current)
{
    std::optional<Cart> server;
    // The refusal's own cart saves a request, but only with an items array: taking a missing one
    // for an empty cart would write no lines and erase the cart.
    if (current && current->value(QStringLiteral("items")).isArray()) {
        const QJsonObject &json = *current;
        Cart c;
        // A missing id falls back to the cart just written, so it passes the id check below; a
        // missing status likewise counts as active.
        c.id = json.value(QStringLiteral("id")).toString(cart.id);
        const QJsonValue seat = json.value(QStringLiteral("seatId"));
        c.seatId = seat.isString() ? SeatId::from(seat.toString()) : cart.seatId;
        c.status = json.value(QStringLiteral("status")).toString(QString(CartStatus::active));
        c.updatedAt = json.value(QStringLiteral("updatedAt")).toString();
        // A line that does not read is not dropped silently: the write would
        // erase it at the server. Give up instead.
        for (const QJsonValue &item : json.value(QStringLiteral("items")).toArray())
            c.items.push_back(CartItem::fromJson(item.toObject()));
        server = std::move(c);
    } else {
        server = co_await getCart(cart.seatId);
    }
    // Another id means the seat now holds a different cart, whose lines these counts were not made
    // for. A cart in checkout still takes them; with other statuses writePrintedCounts asks
    // whenClosed, if it is set.
    if (!server || server->id != cart.id ||
        (server->status != CartStatus::active && server->status != CartStatus::checkout))
        co_return std::nullopt;
    co_return server;
}

QCoro::Task<CartService::ClearedCarts> CartService::clearSeat(SeatId seat, std::optional<QString> expectedUpdatedAt,
                                                             std::optional<BranchId> branch)
{
    const QString onServer = seat.toServer();
    QJsonObject body{{QStringLiteral("seatId"), onServer}};
    if (expectedUpdatedAt)
        body.insert(QStringLiteral("expectedUpdatedAt"), *expectedUpdatedAt);
    if (namesBranch(seat, branch))
        body.insert(QStringLiteral("branchId"), branch->toServer());
    const HttpResponse response = co_await versionedWrite("POST", QStringLiteral("/api/pos/cart/clear-seat"), body);
    const QJsonValue count = answerObject(response, QStringLiteral("Platz leeren")).value(QStringLiteral("count"));
    const QString countText = count.isDouble() ? QString::number(count.toDouble())
                              : count.isString() ? count.toString()
                                                 : QStringLiteral("null");
    qCInfo(lcCart).noquote() << QStringLiteral("clearSeat: cleared %1 carts for %2").arg(countText, onServer);
    // A fraction, a negative number or the text "2" leaves count at none; 0 is kept, since it says
    // that nothing was cleared.
    ClearedCarts cleared;
    cleared.resent = response.resent;
    // Only a whole number says how many: anything else says nothing.
    if (const qint64 n = count.toInteger(-1); n >= 0)
        cleared.count = n;
    co_return cleared;
}

}  // namespace velquarin
