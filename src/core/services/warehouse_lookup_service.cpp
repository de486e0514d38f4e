/*
 * Talks to the server's warehouse endpoints and turns the JSON answers into model values. Small
 * helpers build the query or body, answerObject() checks the shape of an answer, and the models
 * parse it. Lookups, searches, catalogue and meta swallow exceptions and give an empty result.
 * Booking, creating, updating and getArticle() translate an ApiError into WarehouseStockException,
 * with a conflict text or the server's own message where there is one. No state is kept between
 * calls.
 */
#include "services/warehouse_lookup_service.h"

#include "network/api_client.h"
#include "utils/json_reader.h"

#include <QJsonArray>

namespace velquarin {

namespace {
void addBranch(QueryParameters &q, const QString &branchId)
{
    if (!branchId.isEmpty())
        q.append({QStringLiteral("branchId"), branchId});
}

// Shared by findByBarcode() with the key "barcode" and search() with the key "q", which ask the
// same endpoint. The flag is sent only when true: code 4001, branch b1 and true give barcode=4001,
// branchId=b1, includeNonSellable=true; with false the last pair is missing.
QueryParameters lookupQuery(const QString &key, const QString &value, const QString &branchId, bool includeNonSellable)
{
    QueryParameters q{{key, value}};
    addBranch(q, branchId);
    if (includeNonSellable)
        q.append({QStringLiteral("includeNonSellable"), QStringLiteral("true")});
    return q;
}

// `what` only names the request in the error text, for example "warehouse lookup: the answer is
// not an object". The reads that never fail catch this error themselves.
QJsonObject answerObject(const HttpResponse &resp, const QString &what)
{
    if (!resp.data.isObject())
        throw JsonFormatError(QStringLiteral("%1: the answer is not an object").arg(what));
    return resp.data.toObject();
}

// The server's own "error" text of a refused request, else `fallback`.
QString serverMessage(const ApiError &e, const QString &fallback)
{
    // An error without a response, or with an "error" value that is no string, ends in the
    // fallback.
    if (e.response()) {
        const QJsonValue error = e.response()->object().value(QStringLiteral("error"));
        if (error.isString())
            return error.toString();
    }
    return fallback;
}

// 409 names the article that already holds the code.
std::optional<QString> conflictMessage(const ApiError &e, bool withCode)
{
    // Anything but a 409 with an object body gives no text here, and the callers go on to
    // serverMessage().
    if (e.status() != 409 || !e.response()->data.isObject())
        return std::nullopt;
    const QJsonObject body = e.response()->data.toObject();
    const QJsonValue nameValue = body.value(QStringLiteral("conflictName"));
    const QString name = nameValue.isString() ? nameValue.toString() : QStringLiteral("Artikel");
    const QJsonValue code = body.value(QStringLiteral("conflictCode"));
    // updateArticle() asks for the code, createArticle() does not. With name Cola and code 4001
    // the update text reads: EAN "4001" bereits vergeben an "Cola". Both values go into one arg()
    // call, so a percent sign and digit inside the code are not taken for a placeholder.
    if (withCode && code.isString())
        return QStringLiteral("EAN \"%1\" bereits vergeben an \"%2\".").arg(code.toString(), name);
    if (withCode)
        return QStringLiteral("EAN bereits vergeben an \"%1\".").arg(name);
    return QStringLiteral("Barcode bereits vergeben an \"%1\".").arg(name);
}

// The values common to creating and updating. They are sent whatever they hold, empty strings and
// zeros included; optional values are added by the callers and the helpers below.
void putArticleValues(QJsonObject &body, const WarehouseArticleValues &v)
{
    body.insert(QStringLiteral("name"), v.name);
    body.insert(QStringLiteral("unit"), v.unit);
    body.insert(QStringLiteral("branch"), v.branch);
    // A fixed value, not one taken from `v`.
    body.insert(QStringLiteral("defaultUnit"), 1.0);
    body.insert(QStringLiteral("stock"), v.stock);
    body.insert(QStringLiteral("minStock"), v.minStock);
    body.insert(QStringLiteral("price"), v.price);
    body.insert(QStringLiteral("supplier"), v.supplier);
    body.insert(QStringLiteral("category"), v.category);
    body.insert(QStringLiteral("isSellableViaPos"), v.isSellableViaPos);
}

// Sale values go out only for an article sold at the till. For another article they are left out
// even if `v` carries them, and an unset value is left out rather than sent as null.
void putSaleValues(QJsonObject &body, const WarehouseArticleValues &v)
{
    if (!v.isSellableViaPos)
        return;
    if (v.sellPrice)
        body.insert(QStringLiteral("sellPrice"), *v.sellPrice);
    if (v.sellTax)
        body.insert(QStringLiteral("sellTax"), *v.sellTax);
    if (v.posCategory && !v.posCategory->isEmpty())
        body.insert(QStringLiteral("posCategory"), *v.posCategory);
}

// An unset value and an empty string are treated alike: the key is missing from the body.
void putIfNotEmpty(QJsonObject &body, const QString &key, const std::optional<QString> &value)
{
    if (value && !value->isEmpty())
        body.insert(key, *value);
}
}  // namespace

// Nothing found, a refused request and an unreadable answer all give nullopt, so the caller cannot
// tell them apart. The arguments are taken by value because the coroutine frame must own them
// across co_await; references could dangle by then.
QCoro::Task<std::optional<WarehouseLookupItem>> WarehouseLookupService::findByBarcode(QString code, QString branchId,
                                                                                      bool includeNonSellable)
{
    try {
        const auto resp = co_await m_api.get(QStringLiteral("/api/pos/warehouse-lookup"),
                                             lookupQuery(QStringLiteral("barcode"), code, branchId, includeNonSellable));
        const QJsonValue item = answerObject(resp, QStringLiteral("warehouse lookup")).value(QStringLiteral("item"));
        // A missing or null item is a normal "not found" and falls through to the nullopt at the
        // end.
        if (item.isObject())
            co_return WarehouseLookupItem::fromJson(item.toObject());
    } catch (...) {
    }
    co_return std::nullopt;
}

QCoro::Task<std::vector<WarehouseLookupItem>> WarehouseLookupService::search(QString query, QString branchId,
                                                                             bool includeNonSellable)
{
    std::vector<WarehouseLookupItem> out;
    try {
        const auto resp = co_await m_api.get(QStringLiteral("/api/pos/warehouse-lookup"),
                                             lookupQuery(QStringLiteral("q"), query, branchId, includeNonSellable));
        const JsonReader r(answerObject(resp, QStringLiteral("warehouse search")), QStringLiteral("warehouse search"));
        // A missing list counts as empty, and entries that are no objects are skipped.
        for (const auto &v : r.optArray(QStringLiteral("items")).value_or(QJsonArray{})) {
            if (v.isObject())
                out.push_back(WarehouseLookupItem::fromJson(v.toObject()));
        }
    } catch (...) {
        // An entry that fails to parse also drops the hits collected before it: the caller gets
        // the whole list or nothing.
        out.clear();
    }
    co_return out;
}

// An empty catalogue can also mean that the request failed.
QCoro::Task<WarehouseCatalog> WarehouseLookupService::loadCatalog(QString branchId)
{
    try {
        QueryParameters q;
        addBranch(q, branchId);
        const auto resp = co_await m_api.get(QStringLiteral("/api/pos/warehouse-catalog"), q);
        co_return WarehouseCatalog::fromJson(answerObject(resp, QStringLiteral("warehouse catalogue")));
    } catch (...) {
    }
    co_return WarehouseCatalog::empty();
}

QCoro::Task<WarehouseStockResult> WarehouseLookupService::bookStock(QString mode, QString warehouseId, double quantity,
                                                                   QString idempotencyKey)
{
    QJsonObject body{{QStringLiteral("quantity"), quantity}, {QStringLiteral("mode"), mode}};
    if (!warehouseId.isEmpty())
        body.insert(QStringLiteral("warehouseId"), warehouseId);
    // Without a key the body carries nothing that marks a repeated booking as a repeat.
    if (!idempotencyKey.isEmpty())
        body.insert(QStringLiteral("idempotencyKey"), idempotencyKey);
    // Declared outside the try block so that the answer is parsed after it: only errors of the
    // request itself are translated.
    HttpResponse resp;
    try {
        resp = co_await m_api.post(QStringLiteral("/api/pos/warehouse-stock"), body);
    } catch (const ApiError &e) {
        // A 404 gets its own fixed text, whatever message the server sent along.
        if (e.status() == 404)
            throw WarehouseStockException(QStringLiteral("Artikel nicht gefunden."));
        throw WarehouseStockException(serverMessage(e, QStringLiteral("Buchung fehlgeschlagen.")));
    }
    co_return WarehouseStockResult::fromJson(answerObject(resp, QStringLiteral("stock booking")));
}

QCoro::Task<QString> WarehouseLookupService::createArticle(WarehouseArticleValues values)
{
    QJsonObject body;
    putArticleValues(body, values);
    putIfNotEmpty(body, QStringLiteral("articleNumber"), values.articleNumber);
    putIfNotEmpty(body, QStringLiteral("barcode"), values.barcode);
    putSaleValues(body, values);
    HttpResponse resp;
    try {
        resp = co_await m_api.post(QStringLiteral("/api/pos/warehouse-create"), body);
    } catch (const ApiError &e) {
        // The conflict is tried first, because its text names the article holding the barcode;
        // otherwise the server's message or the fallback is used.
        if (const auto conflict = conflictMessage(e, false))
            throw WarehouseStockException(*conflict);
        throw WarehouseStockException(serverMessage(e, QStringLiteral("Anlegen fehlgeschlagen.")));
    }
    co_return JsonReader(answerObject(resp, QStringLiteral("article creation")), QStringLiteral("article creation"))
        .requireString(QStringLiteral("warehouseId"));
}

QCoro::Task<void> WarehouseLookupService::updateArticle(QString warehouseId, WarehouseArticleValues values,
                                                        QStringList barcodes)
{
    QJsonObject body{{QStringLiteral("warehouseId"), warehouseId}};
    putArticleValues(body, values);
    body.insert(QStringLiteral("barcodes"), QJsonArray::fromStringList(barcodes));
    // Sent in every update, unlike in createArticle(): " 4001 " goes out as "4001", and an unset
    // barcode as an empty string. An empty article number, in contrast, is left out.
    body.insert(QStringLiteral("barcode"), values.barcode.value_or(QString()).trimmed());
    putIfNotEmpty(body, QStringLiteral("articleNumber"), values.articleNumber);
    putSaleValues(body, values);
    try {
        // The content of the answer is not used; coming back without an ApiError counts as saved.
        co_await m_api.post(QStringLiteral("/api/pos/warehouse-update"), body);
    } catch (const ApiError &e) {
        if (const auto conflict = conflictMessage(e, true))
            throw WarehouseStockException(*conflict);
        throw WarehouseStockException(serverMessage(e, QStringLiteral("Speichern fehlgeschlagen.")));
    }
}

QCoro::Task<WarehouseArticleDetail> WarehouseLookupService::getArticle(QString warehouseId)
{
    HttpResponse resp;
    try {
        const QueryParameters q{{QStringLiteral("warehouseId"), warehouseId}};
        // The same endpoint serves searchArticles(); here the id selects one article, there "q"
        // asks for a list.
        resp = co_await m_api.get(QStringLiteral("/api/pos/warehouse-item"), q);
    } catch (const ApiError &e) {
        throw WarehouseStockException(serverMessage(e, QStringLiteral("Artikel konnte nicht geladen werden.")));
    }
    const JsonReader r(answerObject(resp, QStringLiteral("warehouse article")), QStringLiteral("warehouse article"));
    co_return WarehouseArticleDetail::fromJson(r.requireObject(QStringLiteral("item")));
}

// Like loadCatalog(), this answers a failure with the empty value, so a screen can go on without
// the meta data.
QCoro::Task<WarehouseMeta> WarehouseLookupService::loadMeta()
{
    try {
        const auto resp = co_await m_api.get(QStringLiteral("/api/pos/warehouse-meta"));
        co_return WarehouseMeta::fromJson(answerObject(resp, QStringLiteral("warehouse meta")));
    } catch (...) {
    }
    co_return WarehouseMeta::empty();
}

QCoro::Task<std::vector<WarehouseSearchHit>> WarehouseLookupService::searchArticles(QString query, QString branchId)
{
    std::vector<WarehouseSearchHit> out;
    // Blank input ends here without a request, and " cola " is sent as "cola". search() above
    // sends its text untrimmed.
    const QString text = query.trimmed();
    if (text.isEmpty())
        co_return out;
    try {
        QueryParameters q{{QStringLiteral("q"), text}};
        addBranch(q, branchId);
        const auto resp = co_await m_api.get(QStringLiteral("/api/pos/warehouse-item"), q);
        const JsonReader r(answerObject(resp, QStringLiteral("article search")), QStringLiteral("article search"));
        out = r.listOr<WarehouseSearchHit>(QStringLiteral("items"), &WarehouseSearchHit::fromJson);
    } catch (...) {
        out.clear();
    }
    co_return out;
}

}  // namespace velquarin
