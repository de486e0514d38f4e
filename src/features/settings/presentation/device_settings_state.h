#pragma once
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

#include <functional>

namespace velquarin {

class AddimatController;
class AddimatReaderService;
class AppUpdateService;
class CurrentBranchId;
class DeviceLockAfterCheckoutNotifier;
class DeviceShowAllCategoriesNotifier;
class ServerConfigNotifier;

class UnifiedSettingsScreenState;

// The "Gerät" tab: the two device switches, the server address, the
// waiter-key reader's diagnostics with its live log and the manual update
// check. The log is written while the screen is shown, whichever tab is
// selected.
class DeviceSettingsState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Part of the settings screen")
    Q_PROPERTY(bool lockAfterCheckout READ lockAfterCheckout NOTIFY switchesChanged)
    Q_PROPERTY(bool showAllCategories READ showAllCategories NOTIFY switchesChanged)
    Q_PROPERTY(bool switchesLoading READ switchesLoading NOTIFY switchesChanged)
    Q_PROPERTY(QString serverUrl READ serverUrl NOTIFY serverChanged)
    Q_PROPERTY(bool readerTestRunning READ readerTestRunning NOTIFY changed)
    // Newest first, at most 30 lines.
    Q_PROPERTY(QStringList readerLog READ readerLog NOTIFY changed)
    Q_PROPERTY(bool updateCheckRunning READ updateCheckRunning NOTIFY changed)
    Q_PROPERTY(QString updateStatus READ updateStatus NOTIFY changed)

public:
    // What the tab uses of the app (the settings screen fills it).
    struct Uses {
        DeviceLockAfterCheckoutNotifier &lockAfterCheckout;
        DeviceShowAllCategoriesNotifier &showAllCategories;
        ServerConfigNotifier &serverConfig;
        CurrentBranchId &currentBranchId;
        AddimatController &addimatController;
        AddimatReaderService &addimatReaderService;
        // Looked up when used: tests put in another service meanwhile.
        std::function<AppUpdateService &()> appUpdateService;
    };

    static constexpr int kMaxLogLines = 30;

    explicit DeviceSettingsState(UnifiedSettingsScreenState &screen);
    ~DeviceSettingsState() override;

    void open();
    void close();

    bool lockAfterCheckout() const;
    bool showAllCategories() const;
    bool switchesLoading() const;
    QString serverUrl() const;
    bool readerTestRunning() const { return m_readerTestRunning; }
    QStringList readerLog() const { return m_log; }
    bool updateCheckRunning() const { return m_updateCheckRunning; }
    QString updateStatus() const { return m_updateStatus; }

    Q_INVOKABLE void setLockAfterCheckout(bool value);
    Q_INVOKABLE void setShowAllCategories(bool value);
    // "Reader testen".
    Q_INVOKABLE void testReader();
    // "Log leeren".
    Q_INVOKABLE void clearLog();
    // "Jetzt nach Update suchen".
    Q_INVOKABLE void checkForUpdate();

    // A line at the top of the log, behind the time of day (tests fix the clock).
    void appendLog(const QString &text);
    void setTimeOfDay(std::function<QString()> timeOfDay) { m_timeOfDay = std::move(timeOfDay); }

signals:
    void switchesChanged();
    void serverChanged();
    void changed();

private:
    bool shown() const;
    void onKeyEvent();
    QCoro::Task<void> readerTest();
    QCoro::Task<void> updateCheck();

    UnifiedSettingsScreenState &m_screen;
    bool m_readerTestRunning = false;
    QStringList m_log;
    bool m_updateCheckRunning = false;
    QString m_updateStatus;
    std::function<QString()> m_timeOfDay;
    QList<QMetaObject::Connection> m_connections;
};

}  // namespace velquarin
