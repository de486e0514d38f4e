/*
 * Supplies the closing data: the open figures of a day, the histories of a branch, single stored
 * closings and the expense payment methods. Each provider method looks up its slot in the group
 * returned by closing(), creates an AsyncValue there when the slot is empty and returns a
 * reference to it. Creating one sends nothing; the request goes out when ensureLoaded(), future()
 * or invalidate() runs the loader, which calls one of the fetch coroutines. The loaders keep a
 * reference to the API client, so that client must outlive the group.
 */
#include "providers/closing_providers.h"

#include "models/ids.h"
#include "network/api_client.h"
#include "utils/json_reader.h"

namespace velquarin {

namespace {

// Throws for anything but an object. Inside a provider's load the exception becomes the error of
// the AsyncValue; "what" only names the answer in the message.
QJsonObject answerObject(const HttpResponse &response, const QString &what)
{
    if (!response.data.isObject())
        throw JsonFormatError(QStringLiteral("%1: the answer is not a JSON object").arg(what));
    return response.data.toObject();
}

QCoro::Task<std::vector<TurnoverHistoryEntry>> fetchHistory(ApiClient &api, BranchId branch)
{
    const HttpResponse response =
        co_await api.get(QStringLiteral("/api/pos/turnover/history/%1?limit=20").arg(branch.toRoute()));
    co_return turnoverHistoryFromJson(answerObject(response, QStringLiteral("TurnoverHistory")));
}

QCoro::Task<std::vector<ShiftClosureHistoryEntry>> fetchShiftHistory(ApiClient &api, BranchId branch)
{
    const HttpResponse response =
        co_await api.get(QStringLiteral("/api/pos/shift-closure/history/%1?limit=20").arg(branch.toRoute()));
    co_return shiftClosureHistoryFromJson(answerObject(response, QStringLiteral("ShiftClosureHistory")));
}

// The path is taken by value so that the coroutine frame owns it while the request is pending; a
// reference could outlive the caller's string.
QCoro::Task<ShiftClosureData> fetchShiftClosure(ApiClient &api, QString path)
{
    const HttpResponse response = co_await api.get(path);
    co_return ShiftClosureData::fromJson(answerObject(response, QStringLiteral("ShiftClosureData")));
}

QCoro::Task<std::vector<ExpensePaymentMethod>> fetchExpensePaymentMethods(ApiClient &api)
{
    const HttpResponse response = co_await api.get(QStringLiteral("/api/pos/payments"));
    // The whole answer goes to the parser, without the object check that the other fetches make
    // first.
    co_return expensePaymentMethodsFromJson(response.data);
}

}  // namespace

QCoro::Task<ClosingData> fetchClosingData(ApiClient &api, QString path)
{
    const HttpResponse response = co_await api.get(path);
    co_return ClosingData::fromJson(answerObject(response, QStringLiteral("ClosingData")));
}

QCoro::Task<ClosingData> fetchStoredClosing(ApiClient &api, QString turnoverId)
{
    const QString path = QStringLiteral("/api/pos/turnover/") + recordKey(turnoverId);
    co_return co_await fetchClosingData(api, path);
}

QCoro::Task<ShiftClosureData> fetchStoredShiftClosure(ApiClient &api, QString closureId)
{
    co_return co_await fetchShiftClosure(api, QStringLiteral("/api/pos/shift-closure/") + recordKey(closureId));
}

AppContext::Closing &AppContext::closing()
{
    if (!m_closing)
        m_closing = std::make_unique<Closing>();
    return *m_closing;
}

AsyncValue<ClosingData> &AppContext::closingDataProvider(const BranchId &branch, const QString &date)
{
    // operator[] adds an empty pointer for a new pair, filled just below. Branch and date together
    // form the key, so two days of one branch are loaded and kept apart.
    auto &slot = closing().openFigures[{branch, date}];
    if (!slot) {
        ApiClient &api = apiClient();
        const QString path = QStringLiteral("/api/pos/closing/%1/%2").arg(branch.toRoute(), date);
        slot = std::make_unique<AsyncValue<ClosingData>>([&api, path] { return fetchClosingData(api, path); });
    }
    return *slot;
}

AsyncValue<std::vector<TurnoverHistoryEntry>> &AppContext::turnoverHistoryProvider(const BranchId &branch)
{
    auto &slot = closing().history[branch];
    if (!slot) {
        ApiClient &api = apiClient();
        slot = std::make_unique<AsyncValue<std::vector<TurnoverHistoryEntry>>>(
            [&api, branch] { return fetchHistory(api, branch); });
    }
    return *slot;
}

AsyncValue<ClosingData> &AppContext::turnoverDetailProvider(const QString &turnoverId)
{
    auto &slot = closing().details[turnoverId];
    if (!slot) {
        ApiClient &api = apiClient();
        slot = std::make_unique<AsyncValue<ClosingData>>(
            [&api, turnoverId] { return fetchStoredClosing(api, turnoverId); });
    }
    return *slot;
}

// Starts a new load for each branch and day asked for so far, watched or not. The stored closings
// in details are not touched.
void AppContext::invalidateClosingData()
{
    for (auto &[key, value] : closing().openFigures)
        value->invalidate();
}

void AppContext::invalidateTurnoverHistory()
{
    for (auto &[key, value] : closing().history)
        value->invalidate();
}

AsyncValue<std::vector<ShiftClosureHistoryEntry>> &AppContext::shiftClosureHistoryProvider(const BranchId &branch)
{
    auto &slot = closing().shiftHistory[branch];
    if (!slot) {
        ApiClient &api = apiClient();
        slot = std::make_unique<AsyncValue<std::vector<ShiftClosureHistoryEntry>>>(
            [&api, branch] { return fetchShiftHistory(api, branch); });
    }
    return *slot;
}

AsyncValue<ShiftClosureData> &AppContext::shiftClosureDetailProvider(const QString &closureId)
{
    // The key is the id text as given, while the path uses recordKey(). Two spellings of one id
    // get two holders, even if recordKey() gives the same result for both.
    auto &slot = closing().shiftDetails[closureId];
    if (!slot) {
        ApiClient &api = apiClient();
        const QString path = QStringLiteral("/api/pos/shift-closure/") + recordKey(closureId);
        slot = std::make_unique<AsyncValue<ShiftClosureData>>([&api, path] { return fetchShiftClosure(api, path); });
    }
    return *slot;
}

void AppContext::invalidateShiftClosureHistory()
{
    for (auto &[key, value] : closing().shiftHistory)
        value->invalidate();
}

AsyncValue<std::vector<ExpensePaymentMethod>> &AppContext::expensePaymentMethodsProvider()
{
    // No key is needed: the request names no branch, so one list serves all callers.
    auto &slot = closing().expensePaymentMethods;
    if (!slot) {
        ApiClient &api = apiClient();
        slot = std::make_unique<AsyncValue<std::vector<ExpensePaymentMethod>>>(
            [&api] { return fetchExpensePaymentMethods(api); });
    }
    return *slot;
}

}  // namespace velquarin
