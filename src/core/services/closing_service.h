#pragma once
#include "models/ids.h"
#include "network/http_client.h"

#include <QJsonObject>

#include <QCoro/QCoroTask>

#include <optional>

namespace velquarin {

class ApiClient;
class Preferences;

// Creates the day's turnover closing (POST /api/pos/turnover/create) and a
// waiter's shift closure (POST /api/pos/shift-closure/create). The answers
// come back as they are; the closing screens read them. Failures raise
// ApiError.
//
// A closing is made once: each create carries an "idempotencyKey", kept in
// the preferences store (one slot per branch and kind) until the server's
// answer settles it: a closing (a JSON object) or a refusal (4xx). An
// answer lost on the way (no status) is asked for again once at once with
// the same key; when that fails too, or the answer is a server error (5xx,
// perhaps a proxy's page after the server stored the closing), the key
// stays, and the same request later (a retry, also after a restart) sends
// it again, so the server answers the closing it already made.
class ClosingService {
public:
    ClosingService(ApiClient &api, Preferences &prefs) : m_api(api), m_prefs(prefs) {}

    QCoro::Task<HttpResponse> createTurnover(BranchId branch, QJsonObject body);
    QCoro::Task<HttpResponse> createShiftClosure(BranchId branch, QJsonObject body);
    // The day closing's create whose answer is still missing (its key kept),
    // sent again as it was; none when no such create is kept.
    QCoro::Task<std::optional<HttpResponse>> resendTurnover(BranchId branch);

private:
    QCoro::Task<HttpResponse> createOnce(QString path, QString slot, QJsonObject body);

    ApiClient &m_api;
    Preferences &m_prefs;
};

}  // namespace velquarin
