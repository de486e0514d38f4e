#include "services/time_tracking_service.h"

#include "network/api_client.h"
#include "utils/log_redaction.h"
#include "utils/logging.h"

#include <QJsonDocument>

VQ_LOGGER(lcTime, "TimeTrackingService")

namespace velquarin {

namespace {

QCoro::Task<HttpResponse> post(HttpClient &http, const QString &path, const QJsonObject &body)
{
    const auto resp = co_await http.send(
        serverRequest("POST", path, {}, QJsonDocument(body).toJson(QJsonDocument::Compact)));
    qCInfo(lcTime).noquote() << "Response status:" << resp.status;
    qCDebug(lcTime).noquote() << "Response body:" << redactedBodyForLog(resp.body);
    co_return resp;
}

// The server's "error" text, or `fallback` when the body has none.
[[noreturn]] void fail(const HttpResponse &resp, const char *fallback)
{
    const QJsonValue error = resp.object().value(QStringLiteral("error"));
    throw std::runtime_error(error.isString() && !error.toString().isEmpty() ? error.toString().toStdString()
                                                                             : std::string(fallback));
}

}  // namespace

QCoro::Task<QString> TimeTrackingService::clockIn(QString branchId, QString staffId)
{
    qCInfo(lcTime).noquote() << QStringLiteral("🕐 Clocking in: staffId=%1, branchId=%2").arg(staffId, branchId);
    const QJsonObject body{{QStringLiteral("staffId"), staffId}, {QStringLiteral("branchId"), branchId}};
    const auto resp = co_await post(m_http, QStringLiteral("/api/pos/time-tracking/clock-in"), body);
    if (resp.status != 200)
        fail(resp, "Failed to clock in");
    const QJsonValue id = resp.object().value(QStringLiteral("timeEntryId"));
    if (!id.isString())
        throw std::runtime_error("Failed to clock in: the answer carries no timeEntryId");
    qCInfo(lcTime).noquote() << "✅ Clocked in successfully:" << id.toString();
    co_return id.toString();
}

QCoro::Task<void> TimeTrackingService::clockOut(int breakMinutes, QString timeEntryId)
{
    qCInfo(lcTime).noquote()
        << QStringLiteral("🕐 Clocking out: timeEntryId=%1, breakMinutes=%2").arg(timeEntryId).arg(breakMinutes);
    const QJsonObject body{{QStringLiteral("timeEntryId"), timeEntryId}, {QStringLiteral("breakMinutes"), breakMinutes}};
    const auto resp = co_await post(m_http, QStringLiteral("/api/pos/time-tracking/clock-out"), body);
    if (resp.status != 200)
        fail(resp, "Failed to clock out");
    qCInfo(lcTime).noquote() << "✅ Clocked out successfully";
}

}  // namespace velquarin
