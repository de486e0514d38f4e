#pragma once
#include "models/ids.h"
#include "network/http_client.h"

#include <QJsonObject>

#include <QCoro/QCoroTask>

#include <optional>

namespace velquarin {

class ApiClient;
class Preferences;

// Which closing: the day's, or an interim (shift) closing.
enum class ClosingKind { Day, Interim };

// Creates the day's turnover closing (POST /api/pos/turnover/create) and a
// waiter's shift closure (POST /api/pos/shift-closure/create). The answers
// come back as they are; the closing screens read them. Failures raise
// ApiError.
//
// A closing is the waiter's tap, not its body: each create carries an
// "idempotencyKey" of its own, kept in the preferences store (one slot per
// branch and kind) until the server's answer settles it: a closing (a JSON
// object) or a refusal (4xx). An answer lost on the way (no status) is
// asked for again once at once with the same key; when that fails too, or
// the answer is a server error (5xx, perhaps a proxy's page after the
// server stored the closing), the key stays. A kept create is settled on
// its own (resend()) before another closing of its kind is made: two taps
// with the same date, branch and staff are two closings.
class ClosingService {
public:
    ClosingService(ApiClient &api, Preferences &prefs) : m_api(api), m_prefs(prefs) {}

    // A new closing under a new key. Throws while a create of `kind` is
    // kept for `branch`: that one is settled first.
    QCoro::Task<HttpResponse> create(BranchId branch, ClosingKind kind, QJsonObject body);
    QCoro::Task<HttpResponse> createTurnover(BranchId branch, QJsonObject body)
    {
        return create(std::move(branch), ClosingKind::Day, std::move(body));
    }
    QCoro::Task<HttpResponse> createShiftClosure(BranchId branch, QJsonObject body)
    {
        return create(std::move(branch), ClosingKind::Interim, std::move(body));
    }
    // The request of `branch`'s create of `kind` whose answer never came,
    // kept under its key; none when no such create is kept.
    std::optional<QJsonObject> kept(const BranchId &branch, ClosingKind kind) const;
    // That create sent again as it was, under its key; none when none is
    // kept. Only a closing the till can read (an object naming its id as a
    // text) or a plain refusal (4xx but 409 and 422) settles it; any other
    // answer leaves it kept.
    QCoro::Task<std::optional<HttpResponse>> resend(BranchId branch, ClosingKind kind);

private:
    QCoro::Task<HttpResponse> send(QString path, QString slot, QString key, QJsonObject body, bool resent);

    ApiClient &m_api;
    Preferences &m_prefs;
};

// The id a create's answer names ("turnoverId" of a day closing,
// "shiftClosureId" of an interim one), when it is a text.
std::optional<QString> createdClosingId(const HttpResponse &response, ClosingKind kind);

}  // namespace velquarin
