/*
 * Sends three cart actions to the server: moving a table, splitting lines off to another seat and
 * loading a pre-order. Transfer and split go to one endpoint and share operationBody, each adding
 * its own extras before the post; idempotencyKey ties a request to one state of the source cart.
 * Both log a failure and rethrow it, whereas loadPreOrder lets it pass to the caller unlogged. No
 * local cart is changed here: callers get only what the answer says.
 */
#include "services/cart/cart_operations_service.h"

#include "network/api_client.h"
#include "utils/json_reader.h"
#include "utils/log_redaction.h"
#include "utils/logging.h"

#include <QJsonArray>

VQ_LOGGER(lcOps, "CartOperationsService")

namespace velquarin {

namespace {

// Holds the fields both operations need. sourceCartId is written as null when there is none, so
// the field is present in the body either way, unlike idempotencyKey, which the callers then leave
// out.
QJsonObject operationBody(const char *operation, const std::optional<QString> &sourceCartId, const SeatId &source,
                          const SeatId &target, const QString &staffId, const QString &branchId)
{
    return {
        {QStringLiteral("operation"), QLatin1String(operation)},
        {QStringLiteral("sourceCartId"), toJsonOrNull(sourceCartId)},
        {QStringLiteral("sourceSeatId"), source.toServer()},
        {QStringLiteral("targetSeatId"), target.toServer()},
        {QStringLiteral("staffId"), staffId},
        {QStringLiteral("branchId"), branchId},
    };
}

// Notes and sides are left out when empty rather than sent as empty values, while a missing
// printed quantity is sent as 0.
QJsonObject splitEntry(const CartItem &item)
{
    QJsonObject entry{
        {QStringLiteral("productId"), item.productId},
        {QStringLiteral("productName"), item.productName},
        {QStringLiteral("quantity"), item.quantity},
        {QStringLiteral("price"), item.price},
        {QStringLiteral("tax"), item.tax},
        {QStringLiteral("printedQuantity"), item.printedQuantity.value_or(0)},
    };
    if (item.notes && !item.notes->isEmpty())
        entry.insert(QStringLiteral("notes"), *item.notes);
    if (item.sides && !item.sides->empty()) {
        // Group and sub-options stay with the source line; the server matches by side id.
        QJsonArray sides;
        for (const auto &side : *item.sides)
            sides.append(QJsonObject{{QStringLiteral("id"), side.id},
                                     {QStringLiteral("name"), side.name},
                                     {QStringLiteral("price"), side.price}});
        entry.insert(QStringLiteral("sides"), sides);
    }
    return entry;
}

// Logs a failed operation; the caller rethrows it unchanged. C++ exceptions
// carry no stack, so the trace line names the operation that failed.
void logFailure(const char *what, const char *where)
{
    // current_exception is only set while a handler runs, so this has to be called from inside a
    // catch block.
    qCWarning(lcOps).noquote() << QStringLiteral("Error %1: %2")
                                      .arg(QLatin1String(what), errorText(std::current_exception()));
    qCWarning(lcOps).noquote() << QStringLiteral("Stack trace: %1").arg(QLatin1String(where));
}

}  // namespace

// The same cart at the same updatedAt gives the same key, so a repeated request can be recognised:
// cart "c7" at "t1" gives "c7_t1". Once updatedAt moves on, the key differs. With either part
// missing there is none, because half a key would not identify a state.
std::optional<QString> CartOperationsService::idempotencyKey(const std::optional<QString> &cartId,
                                                             const std::optional<QString> &updatedAt)
{
    if (!cartId || !updatedAt)
        return std::nullopt;
    return *cartId + u'_' + *updatedAt;
}

// Takes its parameters by value, so they stay valid in the coroutine while the request is pending,
// whatever the caller does with its own.
QCoro::Task<void> CartOperationsService::transferTable(QString branchId, std::optional<QString> sourceCartId,
                                                       std::optional<QString> updatedAt, SeatId source,
                                                       QString staffId, SeatId target)
{
    try {
        qCInfo(lcOps).noquote()
            << QStringLiteral("Transferring table from %1 to %2").arg(source.toServer(), target.toServer());
        QJsonObject body = operationBody("transfer", sourceCartId, source, target, staffId, branchId);
        if (const auto key = idempotencyKey(sourceCartId, updatedAt))
            body.insert(QStringLiteral("idempotencyKey"), *key);
        const HttpResponse response = co_await m_api.post(QStringLiteral("/api/pos/cart-operations"), body);
        qCInfo(lcOps).noquote() << "Transfer successful";
        qCDebug(lcOps).noquote() << QStringLiteral("Transfer answer: ") + redactedBodyForLog(response.body);
    } catch (...) {
        logFailure("transferring table", Q_FUNC_INFO);
        // A bare throw passes the original exception on with its type, so callers can still tell
        // errors apart.
        throw;
    }
}

QCoro::Task<std::optional<QString>> CartOperationsService::splitToSeat(
    BranchId branch, std::optional<QString> sourceCartId, std::optional<QString> updatedAt, SeatId source,
    std::vector<CartItem> items, QString staffId, SeatId target)
{
    try {
        qCInfo(lcOps).noquote() << QStringLiteral("Splitting %1 items from %2 to %3")
                                       .arg(items.size())
                                       .arg(source.toServer(), target.toServer());
        QJsonObject body = operationBody("split", sourceCartId, source, target, staffId, branch.toServer());
        QJsonArray splitItems;
        for (const auto &item : items)
            splitItems.append(splitEntry(item));
        body.insert(QStringLiteral("splitItems"), splitItems);
        if (const auto key = idempotencyKey(sourceCartId, updatedAt))
            body.insert(QStringLiteral("idempotencyKey"), *key);
        const HttpResponse response = co_await m_api.post(QStringLiteral("/api/pos/cart-operations"), body);
        qCInfo(lcOps).noquote() << "Split successful";
        qCDebug(lcOps).noquote() << QStringLiteral("Split answer: ") + redactedBodyForLog(response.body);
        const QJsonValue data = response.data.toObject().value(QStringLiteral("data"));
        // The post has returned without throwing by now, so an answer without a "data" object is
        // no failure: the caller just gets no new updatedAt.
        if (!response.data.isObject() || !data.isObject())
            co_return std::nullopt;
        co_return JsonReader(data.toObject(), QStringLiteral("SplitResult")).optString(QStringLiteral("updatedAt"));
    } catch (...) {
        logFailure("splitting to seat", Q_FUNC_INFO);
        throw;
    }
}

QCoro::Task<PreOrderLoad> CartOperationsService::loadPreOrder(QString preOrderId, BranchId branch)
{
    const QJsonObject body{{QStringLiteral("preOrderId"), preOrderId}, {QStringLiteral("branchId"), branch.key()}};
    const HttpResponse response = co_await m_api.post(QStringLiteral("/api/pos/pre-orders/load-to-cart"), body);
    // Read leniently: the lines are in the cart whatever else the answer says.
    const QJsonObject answer = response.object();
    PreOrderLoad load;
    // A missing or non-numeric count becomes 0, so the text "3" also reads as 0.
    load.itemsAdded = answer.value(QStringLiteral("itemsAdded")).toInt(0);
    const QJsonValue seat = answer.value(QStringLiteral("seatId"));
    // Without a seat text, load.seatId keeps its default value.
    if (seat.isString())
        load.seatId = SeatId::from(seat.toString());
    co_return load;
}

}  // namespace velquarin
