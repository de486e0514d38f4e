/*
 * Picks the address requests are built on, falling back to the development address from the build
 * settings when the runtime value is absent, empty or the "__DEV_MODE__" marker.
 */
#include "config/api_config.h"

#include "config/build_config.h"

namespace velquarin {

std::optional<QString> ApiConfig::runtimeBaseUrl;

QString ApiConfig::baseUrl()
{
    if (runtimeBaseUrl && !runtimeBaseUrl->isEmpty() && *runtimeBaseUrl != QLatin1String("__DEV_MODE__"))
        return *runtimeBaseUrl;
    return developmentUrl();
}

QString ApiConfig::developmentUrl() { return QString::fromLatin1(build::kDevServerUrl); }
QString ApiConfig::apiToken() { return QString::fromLatin1(build::kApiToken); }

}  // namespace velquarin
