#pragma once
#include "models/ids.h"
#include "services/pre_orders/due_pre_orders.h"

#include <QString>

#include <QCoro/QCoroTask>

namespace velquarin {

class ApiClient;

// The server side of the automatic pre-order printing.
class PreOrderAutoPrintService {
public:
    explicit PreOrderAutoPrintService(ApiClient &api) : m_api(api) {}

    // GET /api/pos/pre-orders/due?branchId=/branch/<id> (the value
    // percent-encoded). Raises on a failed request, a body that is not an
    // object and an answer of the wrong shape.
    QCoro::Task<DueResponse> fetchDue(BranchId branch);

    // POST /api/pos/pre-orders/<id>/mark-printed with {"slot", "printerId"}
    // and, for a claim, its "idempotencyKey" (the same key when a claim is
    // asked again); <id> without a leading "/pre-order/", percent-encoded as
    // one path segment. Raises when the request fails (409: another till
    // marked the slot first); the answer is not read.
    QCoro::Task<void> markPrinted(QString preOrderId, QString printerId, PreOrderPrintSlot slot,
                                  QString idempotencyKey = {});

    static QString markPrintedPath(const QString &preOrderId);

private:
    ApiClient &m_api;
};

}  // namespace velquarin
