#pragma once
#include <QJsonObject>

#include <QCoro/QCoroTask>

#include <optional>

namespace velquarin {

class ApiClient;

// Sells a voucher at the till (POST /api/pos/voucher/sell). The body carries
// its idempotency key, so a repeat after a lost answer sells once.
class VoucherSaleService {
public:
    explicit VoucherSaleService(ApiClient &api) : m_api(api) {}

    // The sold voucher as the server answers it (its "code" among others).
    // Raises ApiError when the server refuses, cannot be reached or answers
    // with something other than an object.
    QCoro::Task<QJsonObject> sell(QJsonObject body);
    // The sale made under an idempotency key (its answer), or none when the
    // key sold nothing. Raises ApiError when the server cannot tell.
    QCoro::Task<std::optional<QJsonObject>> findSale(QString idempotencyKey);

private:
    ApiClient &m_api;
};

}  // namespace velquarin
