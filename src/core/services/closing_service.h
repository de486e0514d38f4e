#pragma once
#include "models/ids.h"
#include "network/http_client.h"

#include <QJsonObject>
#include <QJsonValue>

#include <QCoro/QCoroTask>

#include <exception>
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
// branch and kind) until the server's answer settles it. An answer that
// says what became of the closing settles it: the closing named by its id,
// or an answer that says it was not made (a refusal, 4xx; 503, the server
// did not take it; any status but the four below). Only an outcome left
// open keeps the key: no answer (asked again once at once with the same
// key), 500 (the server failed, perhaps after storing it), 502 or 504 (a
// gateway's page, perhaps after the server made it), a success other than
// 200 (201, 202: it names nothing sure; raised as the ApiError of its
// status), or a 200 the till cannot read (an id that is no text). A kept create is settled on its own
// (resend()) before another closing of its kind is made: two taps with the
// same date, branch and staff are two closings.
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
    // kept under its key; none when no such create is kept (or its record
    // does not read: keptUnreadable()).
    std::optional<QJsonObject> kept(const BranchId &branch, ClosingKind kind) const;
    // The status that answered that create's first try, when one did (a
    // 502, a 200 the till could not read); none when no answer came.
    std::optional<int> keptAnswer(const BranchId &branch, ClosingKind kind) const;
    // Whether a create of `kind` is kept for `branch` whose record does not
    // read (a cut text, its key missing): it may have made a closing, but
    // it cannot be asked for again.
    bool keptUnreadable(const BranchId &branch, ClosingKind kind) const;
    // Moves that record, as it was stored, aside (`<slot>_unreadable`) and
    // frees the slot; nothing for a readable or absent one.
    void setKeptAside(const BranchId &branch, ClosingKind kind);
    // That create sent again as it was, under its key; none when none is
    // kept. Only a closing the till can read (an object naming its id as a
    // text) or a plain refusal (4xx but 409 and 422) settles it; any other
    // answer (a 503 included: it says nothing of the first try) leaves it
    // kept.
    QCoro::Task<std::optional<HttpResponse>> resend(BranchId branch, ClosingKind kind);

    // Where a branch's kept create of `kind` is kept: this, then the branch.
    static QString keptPrefix(ClosingKind kind);
    // Whether a kept create reads as written.
    static bool keptReads(const QString &id, const QJsonValue &record);

private:
    QCoro::Task<HttpResponse> send(QString path, QString slot, QString key, QJsonObject body, bool resent);

    ApiClient &m_api;
    Preferences &m_prefs;
};

// The id a create's answer names ("turnoverId" of a day closing,
// "shiftClosureId" of an interim one), when it is a text.
std::optional<QString> createdClosingId(const HttpResponse &response, ClosingKind kind);

// What a create's answer in 200 to 299 says of its closing.
struct CreateAnswer {
    enum class Outcome {
        Made,           // 200 naming the closing's id as a text
        MadeWithoutId,  // 200 without an id (none or null)
        Failed,         // another 2xx object: a failure, its "error" text in `reason`
        Unreadable,     // an id of another type, an empty one, a body that is no object: `reason` says which
    };
    Outcome outcome = Outcome::Unreadable;
    std::optional<QString> id;
    QString reason;
};
CreateAnswer readCreateAnswer(const HttpResponse &response, ClosingKind kind);
// What the waiter reads of an answer the till could not read, the closing
// kept as not confirmed: "Die Antwort des Servers war nicht lesbar (Status
// 200: „turnoverId“ ist kein Text); der Tagesabschluss ist nicht bestätigt".
QString unreadableCreateText(int status, const QString &reason, ClosingKind kind);

// Whether a create refused with `error` leaves its closing open (it may
// have been made): no answer, 500, 502, 504, a 2xx other than 200; asked
// again (the first try's fate unknown), also any other 5xx, 409 and 422.
bool leavesClosingOpen(const std::exception_ptr &error, bool askedAgain);

}  // namespace velquarin
