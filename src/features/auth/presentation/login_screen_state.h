#pragma once
#include "screen/screen_state.h"

#include <QDateTime>

#include <functional>
#include <optional>

namespace velquarin {

// Signs a user in. The screen does not navigate after a sign-in: the
// sign-in state changes and the router's redirect rule leads on.
class LoginScreenState : public velquarin::ScreenState {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString username MEMBER m_username NOTIFY usernameChanged)
    Q_PROPERTY(QString password MEMBER m_password NOTIFY passwordChanged)
    Q_PROPERTY(bool passwordHidden READ isPasswordHidden NOTIFY passwordHiddenChanged)
    Q_PROPERTY(QString greeting READ greeting CONSTANT)
    Q_PROPERTY(QString title READ title NOTIFY companyChanged)
    Q_PROPERTY(QString heroImageSource READ heroImageSource NOTIFY companyChanged)
    Q_PROPERTY(QString serverHost READ serverHost NOTIFY serverChanged)
    Q_PROPERTY(QString authError READ authError NOTIFY authChanged)
    Q_PROPERTY(bool signingIn READ isSigningIn NOTIFY authChanged)
public:
    explicit LoginScreenState(QObject *parent = nullptr);

    bool isPasswordHidden() const { return m_passwordHidden; }
    Q_INVOKABLE void togglePasswordHidden();

    QString greeting() const;
    QString title() const;
    // "image://auth/..." for the company's header image, or empty.
    QString heroImageSource() const;
    QString serverHost() const;
    // The text of the last failed login; empty while a sign-in runs.
    QString authError() const;
    // The sign-in state is loading (restore at start-up or a sign-in).
    bool isSigningIn() const;

    // "Anmelden": user name trimmed, password as typed.
    Q_INVOKABLE void signIn();
    // "Betrieb wechseln": forget the server and go to the server setup.
    Q_INVOKABLE void switchBusiness();
    // The header image could not be shown.
    Q_INVOKABLE void heroImageFailed(const QString &error);

    static QString greetingForHour(int hour);
    // The host of a server URL for the pill; empty for no URL.
    static QString hostOf(const std::optional<QString> &url);
    // Tests fix the device's clock.
    void setClock(std::function<QDateTime()> clock) { m_clock = std::move(clock); }

signals:
    void usernameChanged();
    void passwordChanged();
    void passwordHiddenChanged();
    void companyChanged();
    void serverChanged();
    void authChanged();

protected:
    void onAttached() override;

private:
    void logBuild();

    QString m_username;
    QString m_password;
    bool m_passwordHidden = true;
    std::function<QDateTime()> m_clock = [] { return QDateTime::currentDateTime(); };
};

}  // namespace velquarin
