/*
 * Fetches a branch's floor data and turns the JSON answer into MapData in two ways. getMapData()
 * converts the answer the client has already decoded; loadMapData() takes the raw bytes, compares
 * them with the branch's last answer in m_last and has parseOnWorker() read only a changed body.
 * On both ways, records the map leaves out are logged, and a failure is logged and thrown on.
 */
#include "services/map_service.h"

#include "error/domain_error.h"
#include "network/api_client.h"
#include "utils/json_reader.h"
#include "utils/logging.h"

#include <QCoro/QCoroFuture>
#include <QJsonDocument>
#include <QPromise>
#include <QThreadPool>

#include <typeinfo>

VQ_LOGGER(lcMap, "MapService")

namespace velquarin {

namespace {

// typeid on the reference names the class actually thrown, not std::exception, in the compiler's
// own spelling.
void logFailure(const std::exception &e)
{
    qCWarning(lcMap).noquote() << QStringLiteral("❌ Error fetching map data: ") + QString::fromUtf8(e.what());
    qCWarning(lcMap).noquote() << QStringLiteral("Stack trace: ") + QString::fromLatin1(typeid(e).name());
}

// The records the map leaves out, with what was wrong with each.
MapData logged(MapData data)
{
    for (const UnreadableRecord &record : data.unreadable)
        qCWarning(lcMap).noquote() << QStringLiteral("⚠️ %1 (%2)").arg(record.text, record.finding);
    return data;
}

// A QPromise cannot be copied, so a shared pointer lets the job own it until it ends. An exception
// from parse() travels through the future to whoever awaits it, and finish() runs on both paths,
// as the waiting side depends on it.
QFuture<MapDataRef> parseOnWorker(QByteArray body)
{
    auto promise = std::make_shared<QPromise<MapDataRef>>();
    QFuture<MapDataRef> future = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start([promise, body = std::move(body)] {
        try {
            promise->addResult(std::make_shared<const MapData>(MapService::parse(body)));
        } catch (...) {
            promise->setException(std::current_exception());
        }
        promise->finish();
    });
    return future;
}

}  // namespace

MapData MapService::parse(const QByteArray &body)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    if (!doc.isObject())
        throw JsonFormatError(QStringLiteral("map data: the answer is not an object"));
    return logged(MapData::fromJson(doc.object()));
}

QCoro::Task<MapData> MapService::getMapData(BranchId branch)
{
    try {
        const QueryParameters query{{QStringLiteral("branchId"), branch.key()}};
        const auto resp = co_await m_api.get(QStringLiteral("/api/pos/map-data"), query);
        if (!resp.data.isObject())
            throw JsonFormatError(QStringLiteral("map data: the answer is not an object"));
        co_return logged(MapData::fromJson(resp.data.toObject()));
    } catch (const std::exception &e) {
        logFailure(e);
        throw;
    }
}

QCoro::Task<MapDataRef> MapService::loadMapData(BranchId branch)
{
    try {
        const QueryParameters query{{QStringLiteral("branchId"), branch.key()}};
        // Held in the coroutine itself, so it can still be asked after the service is gone, when
        // reading a member would not be allowed.
        const std::weak_ptr<int> alive = m_alive;
        HttpResponse resp = co_await m_api.getUndecoded(QStringLiteral("/api/pos/map-data"), query);
        if (alive.expired())
            throw DomainError("map data: the app was closed");
        // The iterator is used up before the next co_await, as another load may change m_last
        // during that wait.
        const auto last = m_last.constFind(branch);
        if (last != m_last.constEnd() && last->body == resp.body)
            co_return last->data;
        MapDataRef data = co_await parseOnWorker(resp.body);
        // The caller still gets its map; only the remembering in m_last is skipped.
        if (alive.expired())
            co_return data;
        m_last.insert(branch, {std::move(resp.body), data});
        co_return data;
    } catch (const std::exception &e) {
        logFailure(e);
        throw;
    }
}

}  // namespace velquarin
