/*
 * Sells a voucher and looks a sale up again, over the same route with POST and GET. When the
 * answer to sell is lost, findSale with the key from that body tells whether the sale took place.
 */
#include "services/voucher_sale_service.h"

#include "network/api_client.h"
#include "network/api_error.h"

namespace velquarin {

QCoro::Task<QJsonObject> VoucherSaleService::sell(QJsonObject body)
{
    const HttpResponse response = co_await m_api.post(QStringLiteral("/api/pos/voucher/sell"), body);
    const std::optional<QJsonObject> sold = ApiClient::okObject(response);
    // The error carries the response, so the caller can still see what the server sent.
    if (!sold)
        throw ApiError(ApiError::Kind::BadResponse, QStringLiteral("Ungültige Antwort des Servers auf den Gutscheinverkauf"),
                       response);
    co_return *sold;
}

QCoro::Task<std::optional<QJsonObject>> VoucherSaleService::findSale(QString idempotencyKey)
{
    std::optional<QJsonObject> sold;
    try {
        const QueryParameters query{{QStringLiteral("idempotencyKey"), idempotencyKey}};
        const HttpResponse response = co_await m_api.get(QStringLiteral("/api/pos/voucher/sell"), query);
        if (!response.data.isObject())
            throw ApiError(ApiError::Kind::BadResponse, QStringLiteral("Ungültige Antwort des Servers auf die Verkaufsabfrage"),
                           response);
        sold = response.data.toObject();
    } catch (const ApiError &e) {
        // Only a 404 means that nothing was sold. An error without a response leaves the question
        // open and must reach the caller, who might otherwise sell again.
        if (!e.response() || e.response()->status != 404)
            throw;
    }
    co_return sold;
}

}  // namespace velquarin
