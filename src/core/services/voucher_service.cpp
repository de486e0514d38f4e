/*
 * Passes the checkout's two voucher requests to the shared ApiClient and hands back the whole
 * HttpResponse, without looking at its status or body.
 */
#include "services/voucher_service.h"

#include "network/api_client.h"

namespace velquarin {

QCoro::Task<HttpResponse> VoucherService::quickVouchers(BranchId branch)
{
    const QueryParameters query{qMakePair(QStringLiteral("branchId"), branch.toRoute())};
    co_return co_await m_api.get(QStringLiteral("/api/pos/voucher/quick"), query);
}

QCoro::Task<HttpResponse> VoucherService::validate(QJsonObject body)
{
    co_return co_await m_api.post(QStringLiteral("/api/pos/voucher/validate"), body);
}

}  // namespace velquarin
