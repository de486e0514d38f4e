/*
 * Joins version and build number after dropping the build number's spaces: "5 7" ends as "+57",
 * and a blank one leaves the version alone.
 */
#include "config/app_version.h"

#include "config/build_config.h"

namespace velquarin {

QString formatAppVersion(const QString &version, const QString &buildNumber)
{
    const QString build = QString(buildNumber).remove(u' ').trimmed();
    return build.isEmpty() ? version : version + u'+' + build;
}

QString posAppVersion()
{
    return formatAppVersion(QString::fromLatin1(build::kAppVersion), QString::fromLatin1(build::kBuildNumber));
}

}  // namespace velquarin
