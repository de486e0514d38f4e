/*
 * Turns two pre-order calls into requests on the shared ApiClient: fetchDue reads a branch's due
 * list, and markPrinted posts which slot was printed on which printer. Errors are not caught here,
 * so they reach whoever awaits the task.
 */
#include "services/pre_orders/pre_order_auto_print_service.h"

#include "models/ids.h"
#include "network/api_client.h"
#include "utils/json_reader.h"

#include <QUrl>

namespace velquarin {

QCoro::Task<DueResponse> PreOrderAutoPrintService::fetchDue(BranchId branch)
{
    const QString id = branch.toServer();
    // Built before the co_await: g++ 12 refuses a braced list inside it.
    const QueryParameters query{{QStringLiteral("branchId"), id}};
    const auto resp = co_await m_api.get(QStringLiteral("/api/pos/pre-orders/due"), query);
    if (!resp.data.isObject())
        throw JsonFormatError(QStringLiteral("DueResponse: the answer is not an object"));
    co_return DueResponse::fromJson(resp.data.toObject());
}

QString PreOrderAutoPrintService::markPrintedPath(const QString &preOrderId)
{
    // "/pre-order/42" and "42" give the same path. Left in place, the prefix would have its
    // slashes encoded as %2F and become part of the id.
    QString id = preOrderId;
    const QString prefix = QStringLiteral("/pre-order/");
    if (id.startsWith(prefix))
        id = id.mid(prefix.size());
    return QStringLiteral("/api/pos/pre-orders/%1/mark-printed").arg(QString::fromLatin1(QUrl::toPercentEncoding(id)));
}

// The strings are taken by value so that the coroutine owns them.
QCoro::Task<void> PreOrderAutoPrintService::markPrinted(QString preOrderId, QString printerId, PreOrderPrintSlot slot,
                                                       QString idempotencyKey)
{
    QJsonObject body{{QStringLiteral("slot"), preOrderPrintSlotName(slot)}, {QStringLiteral("printerId"), printerId}};
    if (!idempotencyKey.isEmpty())
        body.insert(QStringLiteral("idempotencyKey"), idempotencyKey);
    const QString path = markPrintedPath(preOrderId);
    co_await m_api.post(path, body);
}

}  // namespace velquarin
