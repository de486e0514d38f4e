/*
 * Turns card lookups and top-ups into requests and their JSON answers into typed structs. lookup()
 * and topUp() log the masked body, post it, log the masked answer, and parse it only when it is an
 * object. findTopUp() asks by idempotency key for a top-up made earlier, so a caller whose topUp()
 * ended without a readable answer can learn its fate.
 */
#include "services/customer_card_service.h"

#include "network/api_client.h"
#include "network/api_error.h"
#include "utils/json_reader.h"
#include "utils/log_redaction.h"
#include "utils/logging.h"

#include <QJsonDocument>

VQ_LOGGER(lcCard, "CustomerCardService")

namespace velquarin {

namespace {
QString forLog(const QJsonObject &body)
{
    return redactedVoucherBodyForLog(QJsonDocument(body).toJson(QJsonDocument::Compact));
}
}  // namespace

CardLookupAnswer CardLookupAnswer::fromJson(const QJsonObject &json)
{
    const JsonReader r(json, QStringLiteral("CardLookupAnswer"));
    CardLookupAnswer a;
    // Comparing with a JSON true lets a missing key, a null, 1 or "true" count as not found
    // instead of throwing. isVoided is read the same way.
    a.found = json.value(QStringLiteral("found")) == QJsonValue(true);
    a.voucherId = r.optString(QStringLiteral("voucherId"));
    a.code = r.optString(QStringLiteral("code"));
    a.remainingValue = r.doubleOr(QStringLiteral("remainingValue"), 0);
    a.guestType = r.stringOr(QStringLiteral("guestType"), QStringLiteral("standard"));
    a.customerName = r.optString(QStringLiteral("customerName"));
    a.isVoided = json.value(QStringLiteral("isVoided")) == QJsonValue(true);
    return a;
}

QJsonObject CardTopUpRequest::toJson() const
{
    QJsonObject o{{QStringLiteral("cardNumber"), cardNumber},
                  {QStringLiteral("paidAmount"), paidAmount},
                  {QStringLiteral("guestType"), guestType},
                  {QStringLiteral("paymentId"), paymentId},
                  {QStringLiteral("branchId"), branchId},
                  {QStringLiteral("staffId"), staffId},
                  {QStringLiteral("staffName"), staffName},
                  {QStringLiteral("idempotencyKey"), idempotencyKey}};
    // An absent name and an empty one both leave the key out, so the server sees no difference
    // between them.
    if (customerName && !customerName->isEmpty())
        o.insert(QStringLiteral("customerName"), *customerName);
    return o;
}

CardTopUpAnswer CardTopUpAnswer::fromJson(const QJsonObject &json)
{
    const JsonReader r(json, QStringLiteral("CardTopUpAnswer"));
    CardTopUpAnswer a;
    // Both amounts are required, since a default of 0 would pass off an incomplete answer as a
    // real credit.
    a.creditedAmount = r.requireDouble(QStringLiteral("creditedAmount"));
    a.newRemainingValue = r.requireDouble(QStringLiteral("newRemainingValue"));
    a.voucherId = r.optString(QStringLiteral("voucherId"));
    a.code = r.optString(QStringLiteral("code"));
    return a;
}

QCoro::Task<CardLookupAnswer> CustomerCardService::lookup(QString cardNumber)
{
    const QJsonObject body{{QStringLiteral("cardNumber"), cardNumber}};
    qCDebug(lcCard).noquote() << "Lookup:" << forLog(body);
    const HttpResponse response = co_await m_api.post(QStringLiteral("/api/pos/voucher/card/lookup"), body);
    // Logged before the shape check, so an answer that is then refused is in the debug log too.
    qCDebug(lcCard).noquote() << "Lookup answer:" << redactedVoucherBodyForLog(response.body);
    if (!response.data.isObject())
        throw JsonFormatError(QStringLiteral("Antwort der Kartenabfrage ist kein Objekt"));
    co_return CardLookupAnswer::fromJson(response.data.toObject());
}

QCoro::Task<CardTopUpAnswer> CustomerCardService::topUp(CardTopUpRequest request)
{
    const QJsonObject body = request.toJson();
    qCDebug(lcCard).noquote() << "Top-up:" << forLog(body);
    const HttpResponse response = co_await m_api.post(QStringLiteral("/api/pos/voucher/card/topup"), body);
    qCDebug(lcCard).noquote() << "Top-up answer:" << redactedVoucherBodyForLog(response.body);
    // Throwing here does not mean that nothing was credited: the server may have booked the top-up
    // and answered in another shape. The request's idempotencyKey still finds it through
    // findTopUp().
    if (!response.data.isObject())
        throw JsonFormatError(QStringLiteral("Antwort der Aufladung ist kein Objekt"));
    co_return CardTopUpAnswer::fromJson(response.data.toObject());
}

QCoro::Task<std::optional<CardTopUpAnswer>> CustomerCardService::findTopUp(QString idempotencyKey)
{
    std::optional<CardTopUpAnswer> credited;
    try {
        const QueryParameters query{{QStringLiteral("idempotencyKey"), idempotencyKey}};
        const HttpResponse response = co_await m_api.get(QStringLiteral("/api/pos/voucher/card/topup"), query);
        // No object check is needed: toObject() gives an empty object for anything else, and
        // fromJson() then throws over the missing amounts.
        credited = CardTopUpAnswer::fromJson(response.data.toObject());
    } catch (const ApiError &e) {
        // Only a 404 means that the key credited nothing. A failure without a response, or with
        // another status such as 500, leaves that open and is passed on; giving none for it would
        // report a possibly credited top-up as not made.
        if (!e.response() || e.response()->status != 404)
            throw;
    }
    co_return credited;
}

}  // namespace velquarin
