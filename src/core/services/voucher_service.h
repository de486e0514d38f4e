#pragma once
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

    // `branchId` as the branch's route key ("1").
    QCoro::Task<HttpResponse> quickVouchers(QString branchId);
    QCoro::Task<HttpResponse> validate(QJsonObject body);

private:
    ApiClient &m_api;
};

}  // namespace velquarin
