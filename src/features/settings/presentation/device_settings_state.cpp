/*
 * Mirrors device-wide services into properties for the settings tab and runs two long jobs, the
 * reader test and the update check, as detached coroutines. Between open() and close() the
 * services' signals are forwarded to the view, and key events are turned into log lines. Access to
 * the services goes through the screen and mostly depends on shown(), so the getters fall back to
 * neutral values while the screen is not shown. Both coroutines hold a QPointer to this object and
 * test it after waiting, because the screen that owns it may be gone by then.
 */
#include "device_settings_state.h"

#include "models/ids.h"
#include "unified_settings_screen_state.h"

#include "config/server_config.h"
#include "providers/device_settings.h"
#include "providers/pos_settings_providers.h"
#include "screen/app_scope.h"
#include "services/app_update_service.h"
#include "services/waiter/addimat_controller.h"
#include "services/waiter/addimat_reader_service.h"
#include "utils/async.h"
#include "widgets/app_update_dialog.h"

#include <QLocale>
#include <QTime>

namespace velquarin {

// The screen is the QObject parent and so deletes this object. The clock is a function so that
// setTimeOfDay can replace it.
DeviceSettingsState::DeviceSettingsState(UnifiedSettingsScreenState &screen)
    : QObject(&screen), m_screen(screen), m_timeOfDay([] {
          // The app's locale is English (United States): "3:07 PM".
          return QLocale(QLocale::English, QLocale::UnitedStates).toString(QTime::currentTime(), QLocale::ShortFormat);
      })
{
}

DeviceSettingsState::~DeviceSettingsState() = default;

bool DeviceSettingsState::shown() const { return m_screen.isShown(); }

// Must be paired with close(): a second open() in between would connect everything twice, and one
// key event would then write two log lines.
void DeviceSettingsState::open()
{
    const Uses uses = m_screen.deviceUses();
    m_connections << connect(&uses.lockAfterCheckout, &DeviceSwitchNotifier::changed, this,
                             &DeviceSettingsState::switchesChanged)
                  << connect(&uses.showAllCategories, &DeviceSwitchNotifier::changed, this,
                             &DeviceSettingsState::switchesChanged)
                  << connect(&uses.serverConfig, &ServerConfigNotifier::stateChanged, this,
                             &DeviceSettingsState::serverChanged)
                  << connect(&uses.addimatController, &AddimatController::stateChanged, this,
                             &DeviceSettingsState::onKeyEvent);
    // Values may have changed while nothing was connected, so the view is told to read them again.
    emit switchesChanged();
    emit serverChanged();
}

// Only the connections made by open() are cut; the log and the running flags stay as they are.
void DeviceSettingsState::close()
{
    for (const auto &c : std::as_const(m_connections))
        disconnect(c);
    m_connections.clear();
}

bool DeviceSettingsState::lockAfterCheckout() const
{
    return shown() && m_screen.deviceUses().lockAfterCheckout.value();
}

bool DeviceSettingsState::showAllCategories() const
{
    return shown() && m_screen.deviceUses().showAllCategories.value();
}

bool DeviceSettingsState::switchesLoading() const
{
    // Reported as loading while not shown, because false and "not known yet" would otherwise look
    // the same to the view.
    if (!shown())
        return true;
    const Uses uses = m_screen.deviceUses();
    return uses.lockAfterCheckout.isLoading() || uses.showAllCategories.isLoading();
}

QString DeviceSettingsState::serverUrl() const
{
    if (!shown())
        return {};
    return m_screen.deviceUses().serverConfig.serverUrl().value_or(QStringLiteral("Nicht konfiguriert"));
}

void DeviceSettingsState::setLockAfterCheckout(bool value)
{
    if (shown())
        runDetached(m_screen.deviceUses().lockAfterCheckout.setLockAfterCheckout(value));
}

void DeviceSettingsState::setShowAllCategories(bool value)
{
    if (shown())
        runDetached(m_screen.deviceUses().showAllCategories.setShowAllCategories(value));
}

void DeviceSettingsState::onKeyEvent()
{
    // The state is optional, and without an event there is nothing to log. An empty key id means
    // the key was pulled; a key id without a resolution was read but belongs to nobody known.
    const auto &event = m_screen.deviceUses().addimatController.state();
    if (!event)
        return;
    if (event->keyId.isEmpty())
        appendLog(QStringLiteral("Stift gezogen (Abmeldung)."));
    else if (event->resolution)
        appendLog(QStringLiteral("Stift erkannt: %1 -> %2").arg(event->keyId, event->resolution->fullName()));
    else
        appendLog(QStringLiteral("Stift gelesen: %1 (im Backoffice NICHT zugeordnet!)").arg(event->keyId));
}

void DeviceSettingsState::appendLog(const QString &text)
{
    if (!shown())
        return;
    m_log.prepend(m_timeOfDay() + QStringLiteral("  ") + text);
    // The newest line is at the front, so trimming from the back drops the oldest. With 30 lines
    // present, the new one makes 31 and one is removed.
    while (m_log.size() > kMaxLogLines)
        m_log.removeLast();
    emit changed();
}

void DeviceSettingsState::clearLog()
{
    m_log.clear();
    emit changed();
}

void DeviceSettingsState::testReader()
{
    // A QCoro task runs at once up to its first wait, so the flag is already set when this returns
    // and a second tap is ignored.
    if (shown() && !m_readerTestRunning)
        runDetached(readerTest());
}

QCoro::Task<void> DeviceSettingsState::readerTest()
{
    const Uses uses = m_screen.deviceUses();
    const std::optional<BranchId> branch = uses.currentBranchId.value();
    // Checked before the running flag is set, so this early exit has no flag to reset.
    if (!branch || branch->isEmpty()) {
        appendLog(QStringLiteral("Kein Standort gewählt (currentBranchId leer)."));
        co_return;
    }
    QPointer<DeviceSettingsState> self(this);
    m_readerTestRunning = true;
    emit changed();
    try {
        AddimatReaderService &reader = uses.addimatReaderService;
        const QStringList ports = reader.availablePorts();
        appendLog(QStringLiteral("Verfügbare Ports: ") +
                  (ports.isEmpty() ? QStringLiteral("(keine)") : ports.join(QStringLiteral(", "))));
        appendLog(QStringLiteral("Serieller Zugriff unterstützt: ") +
                  (reader.isSerialSupported() ? QStringLiteral("true") : QStringLiteral("false")));
        const bool started = co_await uses.addimatController.startForBranch(*branch);
        // The object may have been destroyed during the wait. The diagnostic is logged for a
        // failed start too, as it is the only reason given.
        if (self) {
            const QString diagnostic = reader.lastDiagnostic();
            appendLog((started ? QStringLiteral("Reader gestartet: ") : QStringLiteral("Start fehlgeschlagen: ")) + diagnostic);
            // The ids do not come from this coroutine: the same controller's stateChanged leads to
            // onKeyEvent, which logs them.
            if (started)
                appendLog(QStringLiteral("Bitte jetzt den Stift stecken/ziehen — eingelesene IDs erscheinen hier."));
        }
    } catch (const std::exception &e) {
        if (self)
            appendLog(QStringLiteral("Fehler: ") + QString::fromUtf8(e.what()));
    }
    if (self && shown()) {
        m_readerTestRunning = false;
        emit changed();
    }
}

void DeviceSettingsState::checkForUpdate()
{
    if (shown() && !m_updateCheckRunning)
        runDetached(updateCheck());
}

QCoro::Task<void> DeviceSettingsState::updateCheck()
{
    QPointer<DeviceSettingsState> self(this);
    m_updateCheckRunning = true;
    m_updateStatus = QStringLiteral("Suche nach Updates ...");
    emit changed();
    try {
        // Fetched inside the try, so an exception from the lookup also ends up in the status text.
        AppUpdateService &service = m_screen.deviceUses().appUpdateService();
        const std::optional<AppUpdateInfo> info = co_await service.checkForUpdate();
        if (!self || !shown())
            co_return;
        // Three outcomes: no info means the check itself failed, info without a newer release
        // means up to date, and otherwise the release is offered.
        if (!info) {
            m_updateStatus = QStringLiteral("Update-Prüfung fehlgeschlagen.\nGrund: ") +
                             service.lastError().value_or(QStringLiteral("unbekannt"));
        } else if (!info->updateAvailable()) {
            m_updateStatus = QStringLiteral("Aktuell: %1 (keine neuere Version verfügbar).").arg(info->currentVersion);
        } else {
            m_updateStatus = QStringLiteral("Update verfügbar: %1 -> %2").arg(info->currentVersion, info->tagName);
            // Needed before the dialog, since the emit at the end comes only after it closes and
            // the status would show the search text until then.
            emit changed();
            // The check stays running (its button disabled) while the dialog is open.
            const AppUpdateInfo release = *info;
            co_await showAppUpdateDialogForced(m_screen, m_screen.appScope(), release);
        }
    } catch (const std::exception &e) {
        if (self && shown())
            m_updateStatus = QStringLiteral("Fehler: ") + QString::fromUtf8(e.what());
    }
    if (self && shown()) {
        m_updateCheckRunning = false;
        emit changed();
    }
}

}  // namespace velquarin
