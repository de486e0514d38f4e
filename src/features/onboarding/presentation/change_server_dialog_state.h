#pragma once
#include "screen/screen_state.h"

#include "network/http_client.h"

#include <QCoro/QCoroTask>

class QNetworkAccessManager;

namespace velquarin {

class AuthNotifier;
class Preferences;
class ServerConfigNotifier;

// Points a running till at another server: when a server answers at the new
// address, the user is signed out, the device's keys are reset (server,
// receipt printer and the lock switch stay), the new URL takes effect and
// the sign-in starts again.
class ChangeServerDialogState : public velquarin::ScreenState {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString url MEMBER m_url NOTIFY urlChanged)
    Q_PROPERTY(bool saving READ isSaving NOTIFY savingChanged)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY errorChanged)
public:
    // What the dialog uses of the app. The dialog makes its state anew each
    // time it opens: it is a shell of its own and fills this itself.
    struct Uses {
        QNetworkAccessManager &network;  // the new server's check
        AuthNotifier &authNotifier;
        Preferences &preferences;
        ServerConfigNotifier &serverConfig;
    };
    static Uses usesOf(AppContext &app);

    explicit ChangeServerDialogState(QObject *parent = nullptr);

    QString url() const { return m_url; }
    Q_INVOKABLE void setUrl(const QString &url);
    bool isSaving() const { return m_saving; }
    QString errorMessage() const { return m_error; }

    // "Speichern".
    Q_INVOKABLE void save();
    QCoro::Task<void> submit();

    void setValidationLimits(HttpLimits limits) { m_limits = limits; }

signals:
    void urlChanged();
    void savingChanged();
    void errorChanged();
    // The change is done: the dialog closes.
    void finished();

private:
    void setSaving(bool saving);
    void setError(const QString &error);

    QString m_url;
    bool m_saving = false;
    QString m_error;
    HttpLimits m_limits{std::chrono::seconds(10), std::chrono::seconds(10)};
};

}  // namespace velquarin
