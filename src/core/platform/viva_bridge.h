#pragma once
#include <QString>
#include <QSysInfo>

namespace velquarin {

// The Viva.com terminal bridge is a native plug-in of the Viva.com app on
// Android hand-helds. No desktop platform carries it, Linux included.
inline bool vivaBridgeAvailable() { return false; }

// The platform's name as payment messages show it ("linux", "windows").
inline QString operatingSystemName()
{
    const QString kernel = QSysInfo::kernelType();
    return kernel == QLatin1String("winnt") ? QStringLiteral("windows") : kernel;
}

}  // namespace velquarin
