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
    body.insert(QStringLiteral("idempotencyKey"), r.idempotencyKey);
    return body;
}

namespace {

// The answer in the log; the server echoes the voucher code and the
// terminal's details, so the body is redacted.
QString loggedAnswer(const HttpResponse &answer)
{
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

QCoro::Task<QJsonObject> OrderService::checkout(CheckoutRequest request)
{
    if (request.idempotencyKey.isEmpty())
        request.idempotencyKey = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QJsonObject body = checkoutBody(request);
    const QString path = QStringLiteral("/api/cart/checkout");
    const HttpRequest req = serverRequest("POST", path, {}, QJsonDocument(body).toJson(QJsonDocument::Compact));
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
            answer = co_await withTimeLimit(m_api.post(path, payload), m_timeLimit);
        } catch (const ApiError &e) {
            if (!e.response())
                throw;
            refuse(*e.response(), loggedAnswer(*e.response()));
        }
        if (!answer)
            throw ApiError(ApiError::Kind::ReceiveTimeout,
                           QStringLiteral("Zeitüberschreitung: keine Antwort des Servers auf die Buchung"));
        const QString text = loggedAnswer(*answer);
        if (answer->status != 200)
            refuse(*answer, text);
        QJsonObject order = parseJsonObject(answer->body, QStringLiteral("checkout answer"));
        qCInfo(lcOrder).noquote() << QStringLiteral("Checkout successful: ") +
                                         order.value(QStringLiteral("id")).toVariant().toString();
        co_return order;
    } catch (...) {
        qCInfo(lcOrder).noquote() << QStringLiteral("Checkout exception: ") + errorText(std::current_exception());
        throw;
    }
}

}  // namespace velquarin
