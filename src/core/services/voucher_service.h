#pragma once
#include "models/ids.h"
#include "network/http_client.h"

#include <QJsonObject>
#include <QString>

#include <QCoro/QCoroTask>

namespace velquarin {

class ApiClient;

// The checkout's voucher questions to the back office: the branch's quick
// vouchers (GET /api/pos/voucher/quick) and the check of a typed or scanned
// code (POST /api/pos/voucher/validate). The answers come back as they are;
// the checkout reads them. Failures raise ApiError.
class VoucherService {
public:
    explicit VoucherService(ApiClient &api) : m_api(api) {}

    // Asks with the branch's route key ("branchId=1").
    QCoro::Task<HttpResponse> quickVouchers(BranchId branch);
    QCoro::Task<HttpResponse> validate(QJsonObject body);

private:
    ApiClient &m_api;
};

}  // namespace velquarin
