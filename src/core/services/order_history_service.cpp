/*
 * Wraps the back office's order routes: each method builds one request, awaits it through the
 * shared ApiClient and lets a failure pass to the caller as an exception. orders() and
 * invoiceList() send the same GET and part ways only in reading the answer. The three posting
 * methods drop the answer, so a normal return is the whole sign of success and new state has to be
 * fetched again.
 */
#include "services/order_history_service.h"

#include "network/api_client.h"
#include "utils/json_reader.h"
#include "utils/money.h"

namespace velquarin {

QCoro::Task<std::vector<Order>> OrderHistoryService::orders(BranchId branch, bool all)
{
    QueryParameters query;
    if (all)
        query.append({QStringLiteral("all"), QStringLiteral("1")});
    const HttpResponse resp = co_await m_api.get(QStringLiteral("/api/pos/orders/") + branch.toRoute(), query);
    const JsonReader r(resp.object(), QStringLiteral("orders answer"));
    co_return r.requireList<Order>(QStringLiteral("orders"), &Order::fromJson);
}

QCoro::Task<InvoiceList> OrderHistoryService::invoiceList(BranchId branch, bool all)
{
    QueryParameters query;
    if (all)
        query.append({QStringLiteral("all"), QStringLiteral("1")});
    const HttpResponse resp = co_await m_api.get(QStringLiteral("/api/pos/orders/") + branch.toRoute(), query);
    const JsonReader r(resp.object(), QStringLiteral("orders answer"));
    InvoiceList list;
    // A bad entry goes to list.unreadable under the lambda's text, built from the raw JSON because
    // no Order exists for it: prefix "R-" and number "1001" give "Rechnung R-1001 nicht lesbar".
    list.orders = readEach(
        r.requireArray(QStringLiteral("orders")), &Order::fromJson,
        [](qsizetype i, const QJsonObject &raw) {
            const QString number = recordText(raw, "invoicePrefix") + recordText(raw, "invoiceNumber");
            return QStringLiteral("Rechnung %1 nicht lesbar")
                .arg(recordName(raw, i, number));
        },
        list.unreadable);
    co_return list;
}

QCoro::Task<QJsonObject> OrderHistoryService::invoice(QString orderId)
{
    const HttpResponse resp = co_await m_api.get(QStringLiteral("/api/pos/order/") + orderId);
    // toObject() turns any other kind into an empty object. AfterBookingSteps::invoiceCancelled()
    // would read that as an invoice not cancelled and go on to correct it; the exception makes it
    // try again later instead.
    if (!resp.data.isObject())
        throw JsonFormatError(QStringLiteral("invoice: the answer is no object"));
    co_return resp.data.toObject();
}

QCoro::Task<void> OrderHistoryService::cancel(QString orderId, QString reason)
{
    const QJsonObject body{{QStringLiteral("orderId"), orderId}, {QStringLiteral("reason"), reason}};
    co_await m_api.post(QStringLiteral("/api/pos/orders/cancel"), body);
}

QCoro::Task<void> OrderHistoryService::changePaymentMethod(QString orderId, QString methodName)
{
    const QJsonObject body{{QStringLiteral("orderId"), orderId}, {QStringLiteral("paymentMethod"), methodName}};
    co_await m_api.post(QStringLiteral("/api/pos/orders/change-payment"), body);
}

QCoro::Task<void> OrderHistoryService::restore(QString orderId, std::optional<double> unpaidAmount)
{
    QJsonObject body{{QStringLiteral("orderId"), orderId}};
    // Presence is tested, not value: an amount of 0 is still sent, while an absent one leaves the
    // key out.
    if (unpaidAmount)
        body.insert(QStringLiteral("unpaidAmount"), roundMoney(*unpaidAmount));
    co_await m_api.post(QStringLiteral("/api/pos/orders/restore"), body);
}

}  // namespace velquarin
