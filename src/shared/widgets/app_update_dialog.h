#pragma once
#include "services/app_update_service.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

namespace velquarin {

class AppScope;
class Preferences;
class ScreenState;
template <typename T>
class AsyncValue;

// The state of the update dialog for one release: the versions, the notes,
// and the installation with its progress and error. The view
// (AppUpdateDialog.qml) calls close() when the dialog is gone; an
// installation that is running then goes on, but touches nothing here.
class AppUpdateDialogState : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString versionsText READ versionsText CONSTANT)
    Q_PROPERTY(QString notes READ notes CONSTANT)
    Q_PROPERTY(bool canSelfUpdate READ canSelfUpdate CONSTANT)
    Q_PROPERTY(bool isDownloading READ isDownloading NOTIFY changed)
    Q_PROPERTY(double progress READ progress NOTIFY changed)
    Q_PROPERTY(QString progressText READ progressText NOTIFY changed)
    Q_PROPERTY(QString installError READ installError NOTIFY changed)
public:
    AppUpdateDialogState(AppUpdateService &service, AppUpdateInfo info, QObject *parent = nullptr);

    const AppUpdateInfo &info() const { return m_info; }
    QString versionsText() const;
    // The release notes without surrounding white space ("" hides the section).
    QString notes() const { return m_info.body.value_or(QString()).trimmed(); }
    bool canSelfUpdate() const { return m_info.browserDownloadUrl.has_value(); }
    bool isDownloading() const { return m_downloading; }
    double progress() const { return m_progress; }
    QString progressText() const;
    QString installError() const { return m_installError; }
    bool isOpen() const { return m_open; }

    // "Jetzt aktualisieren".
    Q_INVOKABLE void installNow();
    QCoro::Task<void> install();
    // "Release-Seite": the release page in the system browser.
    Q_INVOKABLE void openReleasePage();
    Q_INVOKABLE void close();

signals:
    void changed();
    void closed();

private:
    AppUpdateService &m_service;
    AppUpdateInfo m_info;
    bool m_downloading = false;
    double m_progress = 0;
    QString m_installError;
    bool m_open = true;
};

// Offers a newer release: the automatic prompt (once per run, at most every
// 20 hours per release tag) and the manual one. The dialog itself is drawn
// by the root view, which listens to dialogRequested.
class AppUpdatePrompt : public QObject {
    Q_OBJECT
public:
    using Clock = std::function<qint64()>;  // ms since 1970-01-01 UTC
    // What the prompt uses of the app (the app scope fills it).
    struct Uses {
        // The release check of this run, made on the first prompt.
        std::function<AsyncValue<std::optional<AppUpdateInfo>> &()> updateInfo;
        Preferences &preferences;  // when each release was offered
        // Looked up when a dialog opens: tests put in another service meanwhile.
        std::function<AppUpdateService &()> updateService;
    };
    explicit AppUpdatePrompt(Uses uses, QObject *parent = nullptr);

    void setClock(Clock clock) { m_clock = std::move(clock); }

    QCoro::Task<void> maybeShow(QPointer<ScreenState> caller);
    QCoro::Task<void> showForced(QPointer<ScreenState> caller, AppUpdateInfo info);

    static constexpr qint64 kPromptIntervalMs = 72'000'000;  // 20 hours

signals:
    // A dialog to show now; it reports its end through its closed() signal.
    void dialogRequested(velquarin::AppUpdateDialogState *dialog);

private:
    QCoro::Task<void> show(AppUpdateInfo info);

    Uses m_uses;
    Clock m_clock;
};

// Shows the dialog for a newer release after `caller` opened, unless it was
// offered for that tag within the last 20 hours. Completes when the dialog
// is closed or not shown.
QCoro::Task<void> maybeShowAppUpdateDialog(ScreenState &caller, AppScope &scope);
// Shows the dialog for `info` (the settings screen's manual check).
QCoro::Task<void> showAppUpdateDialogForced(ScreenState &caller, AppScope &scope, AppUpdateInfo info);

}  // namespace velquarin
