#pragma once
#include <QString>

namespace velquarin {

// The app's version as the drawers show it: the
// version followed by "+" and the build number when the build has one
// ("1.4.2+57").
QString posAppVersion();
QString formatAppVersion(const QString &version, const QString &buildNumber);

}  // namespace velquarin
