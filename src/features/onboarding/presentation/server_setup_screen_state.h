#pragma once
#include "screen/screen_state.h"

#include "network/http_client.h"

#include <QCoro/QCoroTask>

#include <chrono>

namespace velquarin {

// Points a new till at its server: the tenant name (or a full address) is
// checked against the server, stored as the server URL, whatever was signed
// in before is signed out, and the login follows.
class ServerSetupScreenState : public velquarin::ScreenState {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString input READ input WRITE setInput NOTIFY inputChanged)
    Q_PROPERTY(QString preview READ preview NOTIFY inputChanged)
    Q_PROPERTY(bool busy READ isBusy NOTIFY busyChanged)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY errorChanged)
    Q_PROPERTY(QString fieldError READ fieldError NOTIFY errorChanged)
    Q_PROPERTY(QString tenantSuffix READ tenantSuffix CONSTANT)
public:
    explicit ServerSetupScreenState(QObject *parent = nullptr);

    QString input() const { return m_input; }
    // Typed text is kept in lower case.
    void setInput(const QString &text);
    // The address that will be tried, shown while a tenant name (not a full
    // address) is typed; empty otherwise.
    QString preview() const;
    bool isBusy() const { return m_busy; }
    QString errorMessage() const { return m_error; }
    // What the field shows under it: its own check's message first.
    QString fieldError() const { return m_checkError.isEmpty() ? m_error : m_checkError; }

    static QString tenantSuffix();
    // A full address as it is, otherwise "https://" + tenant + suffix; the
    // input is trimmed first and nothing stays nothing.
    static QString addressToTry(const QString &input, const QString &suffix = tenantSuffix());

    // "Verbinden".
    Q_INVOKABLE void connectToServer();
    QCoro::Task<void> submit();

    // Tests shorten these.
    void setValidationLimits(HttpLimits limits) { m_limits = limits; }
    void setPauseBeforeLogin(std::chrono::milliseconds pause) { m_pause = pause; }

signals:
    void inputChanged();
    void busyChanged();
    void errorChanged();

private:
    void setBusy(bool busy);
    void setError(const QString &error);

    QString m_input;
    bool m_busy = false;
    QString m_error;
    QString m_checkError;
    HttpLimits m_limits{std::chrono::seconds(10), std::chrono::seconds(10)};
    std::chrono::milliseconds m_pause{800};
};

}  // namespace velquarin
