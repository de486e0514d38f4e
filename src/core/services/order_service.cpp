/*
 * Books a payment by turning a CheckoutRequest into JSON, posting it and sorting the outcome: a
 * status of 200 returns the order, other outcomes leave checkout() as exceptions. checkoutBody()
 * and checkoutRequest() are two directions of one mapping, so a field added to one must be added
 * to the other or it is lost when a kept body is read back. refusedForGood() then tells from the
 * exception whether a resend has any point. The idempotency key links a resend to its first
 * attempt, so it must stay the same across both.
 */
#include "services/order_service.h"

#include "network/api_error.h"
#include "network/api_client.h"
#include "utils/async.h"
#include "utils/json_reader.h"
#include "utils/log_redaction.h"
#include "utils/logging.h"

#include <QJsonDocument>
#include <QUuid>

VQ_LOGGER(lcOrder, "OrderService")

namespace velquarin {

// An absent optional leaves its key out. Empty split lists, payment details, staff id and voucher
// code are left out too, whereas amounts are tested for presence alone, so a tip of 0 is sent.
QJsonObject OrderService::checkoutBody(const CheckoutRequest &r)
{
    QJsonObject body{{QStringLiteral("seat"), r.seat}, {QStringLiteral("payment"), r.payment}};
    if (r.cartId)
        body.insert(QStringLiteral("cartId"), *r.cartId);
    if (r.customerId)
        body.insert(QStringLiteral("customerId"), *r.customerId);
    if (r.splitItems && !r.splitItems->isEmpty())
        body.insert(QStringLiteral("splitItems"), *r.splitItems);
    if (r.transactionCode)
        body.insert(QStringLiteral("transactionCode"), *r.transactionCode);
    if (r.tipAmount)
        body.insert(QStringLiteral("tipAmount"), *r.tipAmount);
    if (r.paymentSplits && !r.paymentSplits->empty()) {
        QJsonArray splits;
        for (const auto &s : *r.paymentSplits)
            splits.append(QJsonObject{{QStringLiteral("paymentId"), s.paymentId}, {QStringLiteral("amount"), s.amount}});
        body.insert(QStringLiteral("paymentSplits"), splits);
    }
    if (r.checkoutStaffId && !r.checkoutStaffId->isEmpty())
        body.insert(QStringLiteral("checkoutStaffId"), *r.checkoutStaffId);
    if (r.voucherCode && !r.voucherCode->isEmpty())
        body.insert(QStringLiteral("voucherCode"), *r.voucherCode);
    if (r.manualDiscount)
        body.insert(QStringLiteral("manualDiscount"),
                    QJsonObject{{QStringLiteral("kind"), r.manualDiscount->kind},
                                {QStringLiteral("value"), r.manualDiscount->value}});
    if (r.paymentDetails && !r.paymentDetails->isEmpty())
        body.insert(QStringLiteral("paymentDetails"), *r.paymentDetails);
    if (r.chargedAmount)
        body.insert(QStringLiteral("chargedAmount"), *r.chargedAmount);
    if (r.valueVoucherAmount)
        body.insert(QStringLiteral("valueVoucherAmount"), *r.valueVoucherAmount);
    // Written even when empty. checkout() fills an empty key in its own copy, so a caller that
    // keeps this body for a resend has to set the key beforehand.
    body.insert(QStringLiteral("idempotencyKey"), r.idempotencyKey);
    return body;
}

// Inverse of checkoutBody(), except that an empty list or text it left out comes back as absent.
// Seat, payment and idempotency key are not optional: missing or of another kind, they become
// empty strings.
CheckoutRequest OrderService::checkoutRequest(const QJsonObject &b)
{
    // An empty string counts as present here; a missing key or a value of another kind gives
    // nullopt.
    auto text = [&b](const char *key) -> std::optional<QString> {
        const QJsonValue v = b.value(QLatin1String(key));
        return v.isString() ? std::optional(v.toString()) : std::nullopt;
    };
    CheckoutRequest r;
    r.seat = b.value(QStringLiteral("seat")).toString();
    r.payment = b.value(QStringLiteral("payment")).toString();
    r.cartId = text("cartId");
    r.customerId = text("customerId");
    r.checkoutStaffId = text("checkoutStaffId");
    r.transactionCode = text("transactionCode");
    r.voucherCode = text("voucherCode");
    if (b.value(QStringLiteral("splitItems")).isArray())
        r.splitItems = b.value(QStringLiteral("splitItems")).toArray();
    if (b.value(QStringLiteral("tipAmount")).isDouble())
        r.tipAmount = b.value(QStringLiteral("tipAmount")).toDouble();
    if (b.value(QStringLiteral("paymentSplits")).isArray()) {
        std::vector<PaymentSplit> splits;
        // An entry that is no object is not skipped: it becomes a split with an empty id and
        // amount 0, so the number of splits stays that of the array.
        for (const QJsonValue &v : b.value(QStringLiteral("paymentSplits")).toArray()) {
            const QJsonObject s = v.toObject();
            splits.push_back(PaymentSplit{s.value(QStringLiteral("paymentId")).toString(),
                                          s.value(QStringLiteral("amount")).toDouble()});
        }
        r.paymentSplits = std::move(splits);
    }
    if (b.value(QStringLiteral("manualDiscount")).isObject()) {
        const QJsonObject d = b.value(QStringLiteral("manualDiscount")).toObject();
        r.manualDiscount = ManualDiscount{d.value(QStringLiteral("kind")).toString(), d.value(QStringLiteral("value")).toDouble()};
    }
    if (b.value(QStringLiteral("paymentDetails")).isObject())
        r.paymentDetails = b.value(QStringLiteral("paymentDetails")).toObject();
    if (b.value(QStringLiteral("chargedAmount")).isDouble())
        r.chargedAmount = b.value(QStringLiteral("chargedAmount")).toDouble();
    if (b.value(QStringLiteral("valueVoucherAmount")).isDouble())
        r.valueVoucherAmount = b.value(QStringLiteral("valueVoucherAmount")).toDouble();
    r.idempotencyKey = b.value(QStringLiteral("idempotencyKey")).toString();
    return r;
}

// `error` must hold an exception, since rethrowing a null pointer is undefined. `reason` is filled
// whatever the result, so callers can show it for a passing failure too.
bool OrderService::refusedForGood(std::exception_ptr error, QString &reason)
{
    reason = errorText(error);
    std::optional<int> status;
    try {
        // Rethrowing is the way to reach the exception's type. Anything but an ApiError leaves
        // `status` empty, and the result is then false: the outcome is unknown and a resend may
        // still succeed.
        std::rethrow_exception(error);
    } catch (const ApiError &e) {
        status = e.status();
        if (const QString text = e.response() ? e.response()->object().value(QStringLiteral("error")).toString()
                                              : QString();
            !text.isEmpty())
            reason = text;
    } catch (...) {
    }
    // The four exceptions can pass with a new login or with time. So 409 or 422 gives true, while
    // 401, 429 and 500 give false.
    return status && *status >= 400 && *status < 500 && *status != 401 && *status != 403 && *status != 408 &&
           *status != 429;
}

namespace {

// The answer in the log; the server echoes the voucher code and the
// terminal's details, so the body is redacted.
QString loggedAnswer(const HttpResponse &answer)
{
    // The redacted text is also returned, so that refuse() puts it into the log and the
    // exception's message instead of the raw body.
    const QString text = redactedBodyForLog(answer.body);
    qCInfo(lcOrder).noquote() << QStringLiteral("Response status: %1").arg(answer.status);
    qCDebug(lcOrder).noquote() << QStringLiteral("Response body: ") + text;
    return text;
}

// A refused booking names the status and the server's answer.
[[noreturn]] void refuse(const HttpResponse &answer, const QString &text)
{
    qCInfo(lcOrder).noquote() << QStringLiteral("Checkout failed: %1 - %2").arg(answer.status).arg(text);
    throw ApiError::badStatus(answer, text);
}

}  // namespace

// The request is taken by value because the coroutine changes it and still needs it after the
// caller has moved on.
QCoro::Task<QJsonObject> OrderService::checkout(CheckoutRequest request)
{
    // A key made here is not handed back to the caller. Whoever may have to resend must pass its
    // own, or the second attempt carries a different key.
    if (request.idempotencyKey.isEmpty())
        request.idempotencyKey = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QJsonObject body = checkoutBody(request);
    const QString path = QStringLiteral("/api/cart/checkout");
    // Serves the log lines below; the booking itself goes out through m_api.post() with the same
    // body.
    const HttpRequest req = serverRequest("POST", path, {}, QJsonDocument(body).toJson(QJsonDocument::Compact));
    // Same test as in checkoutBody(), so the log says "true" exactly when the body carries
    // splitItems.
    const bool split = request.splitItems && !request.splitItems->isEmpty();

    qCInfo(lcOrder).noquote() << QStringLiteral("Processing checkout for seat: %1 with payment: %2")
                                     .arg(request.seat, request.payment);
    qCInfo(lcOrder).noquote() << QStringLiteral("Request URL: ") + req.url.toString();
    qCInfo(lcOrder).noquote() << QStringLiteral("Split checkout: ") + (split ? QStringLiteral("true") : QStringLiteral("false"));
    if (split)
        qCInfo(lcOrder).noquote() << QStringLiteral("Split items: %1 items").arg(request.splitItems->size());
    qCDebug(lcOrder).noquote() << QStringLiteral("Request body: ") + redactedBodyForLog(req.body);

    try {
        const QJsonValue payload(body);
        std::optional<HttpResponse> answer;
        try {
            // The result stays empty when the time limit passes first, which is turned into a
            // ReceiveTimeout below.
            answer = co_await withTimeLimit(m_api.post(path, payload), m_timeLimit);
        } catch (const ApiError &e) {
            // Without a response there is nothing to report from the server, so the error goes on
            // as it is. With one, it takes the same path as a bad status found below.
            if (!e.response())
                throw;
            // refuse() never returns. If it did, the still empty `answer` would be reported as a
            // time-out.
            refuse(*e.response(), loggedAnswer(*e.response()));
        }
        if (!answer)
            throw ApiError(ApiError::Kind::ReceiveTimeout,
                           QStringLiteral("Zeitüberschreitung: keine Antwort des Servers auf die Buchung"));
        const QString text = loggedAnswer(*answer);
        // Exactly 200 counts as booked; a 201 or 204 is thrown as well.
        if (answer->status != 200)
            refuse(*answer, text);
        QJsonObject order = parseJsonObject(answer->body, QStringLiteral("checkout answer"));
        // Through toVariant() a numeric id is logged too; QJsonValue::toString() would give an
        // empty string for it.
        qCInfo(lcOrder).noquote() << QStringLiteral("Checkout successful: ") +
                                         order.value(QStringLiteral("id")).toVariant().toString();
        co_return order;
    } catch (...) {
        // Refusals and time-outs thrown above pass here as well. The bare throw keeps the
        // exception's type, which refusedForGood() needs to find the status.
        qCInfo(lcOrder).noquote() << QStringLiteral("Checkout exception: ") + errorText(std::current_exception());
        throw;
    }
}

}  // namespace velquarin
