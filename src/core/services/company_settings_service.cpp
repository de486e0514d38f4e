/*
 * Fetches the company record, asks a second endpoint whether a header image exists, and puts the
 * resulting address into the record before CompanySettings parses it. The two requests run one
 * after the other, the second only once the record has proved to be an object. Each step catches
 * its own errors: a failed image request costs only the image, a failed record gives no settings.
 */
#include "services/company_settings_service.h"

#include "config/api_config.h"
#include "network/api_client.h"
#include "utils/json_reader.h"
#include "utils/logging.h"

VQ_LOGGER(lcCompany, "CompanySettingsProvider")

namespace velquarin {

namespace {
// A missing key and a null both count as no text. A value of another type throws, which
// heroImageUrl() catches and logs, so it ends as no image.
bool isNonEmptyText(const QJsonValue &v, const QString &key)
{
    if (v.isUndefined() || v.isNull())
        return false;
    if (!v.isString())
        throw JsonFormatError(QStringLiteral("hero image: key \"%1\" must be a text").arg(key));
    return !v.toString().isEmpty();
}

// The header image's address, or null when the server has none.
QCoro::Task<QJsonValue> heroImageUrl(ApiClient &api)
{
    try {
        const auto resp = co_await api.get(QStringLiteral("/api/pos/hero-image"));
        if (!resp.data.isObject())
            co_return QJsonValue();
        const QJsonObject body = resp.data.toObject();
        // Both keys are checked so a wrongly typed one is reported either way.
        const bool hasUrl = isNonEmptyText(body.value(QStringLiteral("heroImageUrl")), QStringLiteral("heroImageUrl"));
        const bool hasResource =
            isNonEmptyText(body.value(QStringLiteral("headerResourceId")), QStringLiteral("headerResourceId"));
        // Neither text is used itself: either one being filled gives the same fixed path under the
        // base URL.
        if (hasUrl || hasResource)
            co_return QJsonValue(ApiConfig::baseUrl() + QStringLiteral("/api/pos/hero-image/image"));
    } catch (...) {
        qCInfo(lcCompany).noquote() << "Error loading hero image:" << errorText(std::current_exception());
    }
    co_return QJsonValue();
}
}  // namespace

QCoro::Task<std::optional<CompanySettings>> CompanySettingsService::load()
{
    try {
        const auto resp = co_await m_api.get(QStringLiteral("/api/pos/company-settings"));
        if (resp.data.isNull() || resp.data.isUndefined())
            co_return std::nullopt;
        if (!resp.data.isObject())
            throw JsonFormatError(QStringLiteral("company settings: the answer is not an object"));
        QJsonObject map = resp.data.toObject();
        // The company record's own image address is never used.
        const QJsonValue hero = co_await heroImageUrl(m_api);
        // insert() replaces an existing key, so a null result also clears the address that came
        // with the record.
        map.insert(QStringLiteral("heroImageUrl"), hero);
        co_return CompanySettings::fromJson(map);
    } catch (...) {
        qCInfo(lcCompany).noquote() << "Error loading company settings:" << errorText(std::current_exception());
    }
    co_return std::nullopt;
}

}  // namespace velquarin
