/*
 * Answers the update's questions to the operating system directly from Qt and keeps no state of
 * its own.
 */
#include "platform/update_platform.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>

namespace velquarin {

QString UpdatePlatform::executablePath() const { return QCoreApplication::applicationFilePath(); }

qint64 UpdatePlatform::processId() const { return QCoreApplication::applicationPid(); }

QString UpdatePlatform::tempFolder() const { return QDir::tempPath(); }

bool UpdatePlatform::startDetached(const QString &program, const QStringList &arguments)
{
    // True means the program was started, not that it succeeded.
    return QProcess::startDetached(program, arguments);
}

// Only asks the event loop to end; code after the call still runs.
void UpdatePlatform::exitApp(int code) { QCoreApplication::exit(code); }

}  // namespace velquarin
