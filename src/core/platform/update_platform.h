#pragma once
#include <QString>
#include <QStringList>

namespace velquarin {

// What installing an update needs of the operating system: the running
// program, a private working folder, a detached helper process and the end
// of the app. Tests replace it with a recording fake.
class UpdatePlatform {
public:
    virtual ~UpdatePlatform() = default;

    // Full path of the running executable.
    virtual QString executablePath() const;
    virtual qint64 processId() const;
    // The system's temporary folder.
    virtual QString tempFolder() const;
    // Starts `program` so that it outlives the app.
    virtual bool startDetached(const QString &program, const QStringList &arguments);
    // Ends the app's event loop with `code`.
    virtual void exitApp(int code);
};

}  // namespace velquarin
