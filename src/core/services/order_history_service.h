#pragma once
#include "models/ids.h"
#include "models/order.h"

#include <QJsonObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <vector>

namespace velquarin {

class ApiClient;

// The invoice history's requests: the branch's invoices, one invoice as the
// back office keeps it (for a reprint), and cancelling, changing the payment
// method of and restoring an invoice. Failures raise ApiError; an answer that
// does not read raises JsonFormatError.
class OrderHistoryService {
public:
    explicit OrderHistoryService(ApiClient &api) : m_api(api) {}

    // `all`: every invoice of the branch, not only today's.
    QCoro::Task<std::vector<Order>> orders(BranchId branch, bool all);
    QCoro::Task<QJsonObject> invoice(QString orderId);
    QCoro::Task<void> cancel(QString orderId, QString reason);
    QCoro::Task<void> changePaymentMethod(QString orderId, QString methodName);
    QCoro::Task<void> restore(QString orderId);

private:
    ApiClient &m_api;
};

}  // namespace velquarin
