/*
 * Offers a newer release to the user and runs its installation. The automatic route passes the
 * release check, the version comparison and a stored time per tag before it reaches show(); the
 * forced route needs only a living caller. show() creates a dialog state, announces it through
 * dialogRequested and waits for its closed signal. The download is a coroutine of its own, so
 * closing the dialog ends the first wait but not the installation, whose late results are dropped
 * by the checks on the state.
 */
#include "widgets/app_update_dialog.h"

#include "providers/async_value.h"
#include "utils/preferences.h"
#include "providers/async_value.h"
#include "screen/app_scope.h"
#include "screen/screen_state.h"
#include "network/api_error.h"
#include "utils/async.h"
#include "utils/preferences.h"

#include <QDateTime>
#include <QDesktopServices>
#include <QUrl>


#include <cmath>

namespace velquarin {

AppUpdateDialogState::AppUpdateDialogState(AppUpdateService &service, AppUpdateInfo info, QObject *parent)
    : QObject(parent), m_service(service), m_info(std::move(info))
{
}

QString AppUpdateDialogState::versionsText() const
{
    return QStringLiteral("Installiert: %1\nVerfügbar: %2").arg(m_info.currentVersion, m_info.tagName);
}

QString AppUpdateDialogState::progressText() const
{
    if (m_progress <= 0)
        return QStringLiteral("Download läuft ...");
    // The fraction is rounded, not cut: 0.426 gives 42.6 and shows as 43 %.
    return QStringLiteral("Download %1 % — die App startet gleich neu.")
        .arg(static_cast<int>(std::lround(m_progress * 100)));
}

void AppUpdateDialogState::installNow()
{
    // install() sets the flag before its first wait, so a second tap finds it set and starts no
    // second download. Only a failure clears it again; after a success it stays set.
    if (!m_downloading)
        runDetached(install());
}

QCoro::Task<void> AppUpdateDialogState::install()
{
    m_downloading = true;
    m_installError.clear();
    emit changed();
    // The state can be deleted while the download runs. After the wait, members may be touched
    // only through this pointer.
    QPointer<AppUpdateDialogState> self(this);
    // Named, not a temporary: g++ 12 destroys temporaries of a co_await
    // expression twice.
    std::function<void(double)> onProgress = [self](double fraction) {
        if (self && self->m_open) {
            self->m_progress = fraction;
            emit self->changed();
        }
    };
    try {
        co_await m_service.downloadAndInstall(m_info, std::move(onProgress));
    } catch (...) {
        const QString text = errorText(std::current_exception());
        if (self && self->m_open) {
            self->m_downloading = false;
            self->m_installError = text;
            emit self->changed();
        }
    }
}

void AppUpdateDialogState::openReleasePage() { QDesktopServices::openUrl(QUrl(m_info.htmlUrl)); }

void AppUpdateDialogState::close()
{
    // Keeps closed() to one emission, however often the view reports the end.
    if (!m_open)
        return;
    m_open = false;
    emit closed();
}

AppUpdatePrompt::AppUpdatePrompt(Uses uses, QObject *parent)
    : QObject(parent), m_uses(std::move(uses)), m_clock([] { return QDateTime::currentMSecsSinceEpoch(); })
{
}

QCoro::Task<void> AppUpdatePrompt::maybeShow(QPointer<ScreenState> caller)
{
    QPointer<AppUpdatePrompt> self(this);
    std::optional<AppUpdateInfo> info;
    try {
        info = co_await m_uses.updateInfo().future();
    } catch (...) {
        co_return;  // the check never fails; a disposed provider ends the run
    }
    // The order matters: the prompt and the result are checked before they are used. An equal or
    // older tag compares as 0 or less and is not offered.
    if (!self || !info || compareVersions(info->tagName, info->currentVersion) <= 0 || !ScreenState::alive(caller))
        co_return;

    const QString key = QStringLiteral("update_prompt_") + info->tagName;
    // A tag without an entry counts as offered at 0, in 1970, so with the system clock it is
    // always due. With an entry of 1,000,000,000 the dialog is held back up to 1,071,999,999 and
    // allowed from 1,072,000,000. Each tag has its own key, so a new release does not wait for the
    // interval of the previous one.
    const qint64 last = m_uses.preferences.getInt(key).value_or(0);
    const qint64 now = m_clock();
    if (now - last < kPromptIntervalMs)
        co_return;
    // Stored first: a dialog that never closes (the app restarts into the
    // update) must not be offered again at once.
    m_uses.preferences.setInt(key, now);
    if (ScreenState::alive(caller))
        co_await show(std::move(*info));
}

QCoro::Task<void> AppUpdatePrompt::showForced(QPointer<ScreenState> caller, AppUpdateInfo info)
{
    if (ScreenState::alive(caller))
        co_await show(std::move(info));
}

QCoro::Task<void> AppUpdatePrompt::show(AppUpdateInfo info)
{
    QPointer<AppUpdateDialogState> dialog = new AppUpdateDialogState(m_uses.updateService(), std::move(info), this);
    emit dialogRequested(dialog);
    // A listener may close or delete the dialog while the signal is still being emitted. Waiting
    // for closed() after that would never end.
    if (dialog && dialog->isOpen())
        co_await nextSignal(dialog.data(), &AppUpdateDialogState::closed, kWaitForever);
    // Deletion is left to the event loop, so that a closed() emission still on the stack can
    // finish first.
    if (dialog)
        dialog->deleteLater();
}

QCoro::Task<void> maybeShowAppUpdateDialog(ScreenState &caller, AppScope &scope)
{
    return scope.updatePrompt().maybeShow(&caller);
}

QCoro::Task<void> showAppUpdateDialogForced(ScreenState &caller, AppScope &scope, AppUpdateInfo info)
{
    return scope.updatePrompt().showForced(&caller, std::move(info));
}

}  // namespace velquarin
