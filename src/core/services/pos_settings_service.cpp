#include "services/pos_settings_service.h"

#include "models/ids.h"
#include "network/api_client.h"
#include "utils/json_reader.h"
#include "utils/log_redaction.h"
#include "utils/logging.h"

VQ_LOGGER(lcPos, "POSSettingsService")

namespace velquarin {

POSSettingsService::POSSettingsService(QNetworkAccessManager &network, HttpLimits limits) : m_api(network)
{
    m_api.setLimits(limits);
}

QCoro::Task<POSSettings> POSSettingsService::loadSettings(BranchId branch)
{
    qCInfo(lcPos).noquote() << QStringLiteral("Loading settings for branchId: ") + branch.key();
    try {
        const QString requestId = branch.toServer();
        // The id goes into the query percent-encoded.
        const QueryParameters query{{QStringLiteral("branchId"), requestId}};
        const QString path = QStringLiteral("/api/pos/settings");
        qCInfo(lcPos).noquote() << QStringLiteral("Fetching from: ") + ApiClient::buildUrl({}, path, query).toString(QUrl::FullyEncoded);
        const auto resp = co_await m_api.get(path, query);
        // Status and redacted body are logged before the checks below, so an answer they refuse,
        // such as a 204, still leaves a trace.
        qCInfo(lcPos).noquote() << QStringLiteral("Response status: %1").arg(resp.status);
        qCDebug(lcPos).noquote() << QStringLiteral("Response data: ") + redactedBodyForLog(resp.body);
        // The client raised every status outside 2xx; only 200 carries settings.
        ApiClient::requireOk(resp);
        // Without this test a list or null would convert to an empty object and pass for real
        // settings.
        if (!resp.data.isObject())
            throw JsonFormatError(QStringLiteral("POS settings: the answer is not an object"));
        POSSettings settings = POSSettings::fromJson(resp.data.toObject());
        qCInfo(lcPos).noquote() << QStringLiteral("✅ Loaded settings: monitorEnabled=%1")
                                       .arg(settings.monitorEnabled ? QStringLiteral("true") : QStringLiteral("false"));
        co_return settings;
    } catch (...) {
        // Nothing is rethrown, so control leaves the handler and reaches the fallback return.
        qCInfo(lcPos).noquote() << QStringLiteral("❌ Error loading settings: ") + errorText(std::current_exception());
    }
    qCInfo(lcPos).noquote() << "Using fallback defaults (monitor enabled)";
    co_return POSSettings::fallback(branch);
}

}  // namespace velquarin
