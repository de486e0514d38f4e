/*
 * Posts the expense body unchanged and drops the content of the answer.
 */
#include "services/expense_service.h"

#include "network/api_client.h"

namespace velquarin {

QCoro::Task<void> ExpenseService::add(QJsonObject body)
{
    co_await m_api.post(QStringLiteral("/api/expenses/add"), body);
}

}  // namespace velquarin
