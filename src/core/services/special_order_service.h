#pragma once
#include <QJsonObject>

#include <QCoro/QCoroTask>

namespace velquarin {

class ApiClient;

// Books the lines of a special seat (own consumption, staff meal, breakage,
// sample, gift, deposit) as a special order instead of a sale
// (POST /api/pos/special-order). The body carries its idempotency key, so a
// repeat after a lost answer books once.
class SpecialOrderService {
public:
    explicit SpecialOrderService(ApiClient &api) : m_api(api) {}

    // Raises ApiError when the server refuses, cannot be reached or answers
    // with a status other than 200.
    QCoro::Task<void> submit(QJsonObject body);

private:
    ApiClient &m_api;
};

}  // namespace velquarin
