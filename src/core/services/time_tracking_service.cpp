/*
 * Clocks staff in and out over the server's time-tracking routes. Both methods send their JSON
 * through one helper, which logs the answer and turns a failure into an exception. The entry ID
 * that clocking in returns is the key clocking out sends back.
 */
#include "services/time_tracking_service.h"

#include "utils/json_reader.h"
#include "utils/log_redaction.h"
#include "utils/logging.h"

VQ_LOGGER(lcTime, "TimeTrackingService")

namespace velquarin {

namespace {

void logAnswer(const HttpResponse &resp)
{
    // The status goes out at info level, the body only at debug level and redacted.
    qCInfo(lcTime).noquote() << "Response status:" << resp.status;
    qCDebug(lcTime).noquote() << "Response body:" << redactedBodyForLog(resp.body);
}

// Any answer but 200 fails with the server's own "error" text when it has one.
QCoro::Task<HttpResponse> post(ApiClient &api, QString path, QJsonObject body)
{
    try {
        const QJsonValue payload(body);
        const HttpResponse resp = co_await api.post(path, payload);
        logAnswer(resp);
        ApiClient::requireOk(resp);
        co_return resp;
    } catch (const ApiError &e) {
        // Without a response there is no body to read, so the error passes on unchanged.
        if (!e.response())
            throw;
        // A 2xx answer that requireOk rejects, such as 204, was already logged in the try block.
        if (e.response()->status < 200 || e.response()->status > 299)
            logAnswer(*e.response());
        const QJsonValue error = e.response()->object().value(QStringLiteral("error"));
        if (!error.isString() || error.toString().isEmpty())
            throw;
        // Only the message changes; kind and response stay available to the caller.
        throw ApiError(e.kind(), error.toString(), e.response());
    }
}

}  // namespace

QCoro::Task<QString> TimeTrackingService::clockIn(BranchId branch, StaffId staff)
{
    // The branch as the route's bare key, the member as the server names him.
    const QString branchId = branch.toRoute();
    const QString staffId = staff.toServer();
    qCInfo(lcTime).noquote() << QStringLiteral("🕐 Clocking in: staffId=%1, branchId=%2").arg(staffId, branchId);
    const QJsonObject body{{QStringLiteral("staffId"), staffId}, {QStringLiteral("branchId"), branchId}};
    const HttpResponse resp = co_await post(m_api, QStringLiteral("/api/pos/time-tracking/clock-in"), body);
    const QJsonValue id = resp.object().value(QStringLiteral("timeEntryId"));
    // A missing, null or numeric ID fails here even after a 200; an empty string passes.
    if (!id.isString())
        throw JsonFormatError(QStringLiteral("Failed to clock in: the answer carries no timeEntryId"));
    qCInfo(lcTime).noquote() << "✅ Clocked in successfully:" << id.toString();
    co_return id.toString();
}

QCoro::Task<void> TimeTrackingService::clockOut(int breakMinutes, QString timeEntryId)
{
    qCInfo(lcTime).noquote()
        << QStringLiteral("🕐 Clocking out: timeEntryId=%1, breakMinutes=%2").arg(timeEntryId).arg(breakMinutes);
    const QJsonObject body{{QStringLiteral("timeEntryId"), timeEntryId}, {QStringLiteral("breakMinutes"), breakMinutes}};
    // The answer's body is ignored; a failure throws, skipping the success log.
    co_await post(m_api, QStringLiteral("/api/pos/time-tracking/clock-out"), body);
    qCInfo(lcTime).noquote() << "✅ Clocked out successfully";
}

}  // namespace velquarin
