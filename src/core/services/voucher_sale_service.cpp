#include "services/voucher_sale_service.h"

#include "network/api_client.h"
#include "network/api_error.h"

namespace velquarin {

QCoro::Task<QJsonObject> VoucherSaleService::sell(QJsonObject body)
{
    const HttpResponse response = co_await m_api.post(QStringLiteral("/api/pos/voucher/sell"), body);
    if (response.status != 200 || !response.data.isObject())
        throw ApiError(ApiError::Kind::BadResponse, QStringLiteral("Ungültige Antwort des Servers auf den Gutscheinverkauf"),
                       response);
    co_return response.data.toObject();
}

}  // namespace velquarin
