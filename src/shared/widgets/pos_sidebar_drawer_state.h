#pragma once
#include "models/ids.h"
#include "screen/screen_state.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

namespace velquarin {

class AuthNotifier;
class PosSettingsValue;
class TimeTrackingNotifier;
struct StaffMember;

// The behaviour of PosSidebarDrawer, the navigation drawer of the feature
// screens of one branch: who is signed in, the time clock, the entries that
// lead to the branch's screens, staff and branch change, logout and the
// app's version. The drawer lives as long as the screen that hosts it;
// steps after a wait act only while it is still shown.
class PosSidebarDrawerState : public velquarin::ScreenState {
    Q_OBJECT
    // The hosting route's branch id (normally the bare id).
    Q_PROPERTY(QString branchId READ branchId WRITE setBranchId NOTIFY branchIdChanged)
    // "loading", "error" or "ready".
    Q_PROPERTY(QString staffStatus READ staffStatus NOTIFY staffChanged)
    Q_PROPERTY(QString staffName READ staffName NOTIFY staffChanged)
    Q_PROPERTY(QString staffEmail READ staffEmail NOTIFY staffChanged)
    Q_PROPERTY(bool clockedIn READ isClockedIn NOTIFY clockChanged)
    Q_PROPERTY(QString clockText READ clockText NOTIFY clockChanged)
    Q_PROPERTY(bool warehouseVisible READ isWarehouseVisible NOTIFY settingsChanged)
    Q_PROPERTY(bool cardTopUpVisible READ isCardTopUpVisible NOTIFY companyChanged)
    Q_PROPERTY(QString versionText READ versionText CONSTANT)
    Q_PROPERTY(QString location READ location NOTIFY locationChanged)
public:
    // What the drawer uses of the app (filled by the app scope, app_scope.cpp).
    struct Uses {
        AuthNotifier &authNotifier;
        AsyncValue<std::optional<StaffMember>> &currentStaff;
        TimeTrackingNotifier &timeTracking;
        AsyncValue<std::optional<CompanySettings>> &companySettings;
        std::function<PosSettingsValue &(const BranchId &branch)> branchSettings;
    };
    static Uses usesOf(AppContext &app);

    explicit PosSidebarDrawerState(QObject *parent = nullptr);

    QString branchId() const { return m_branchId.toRoute(); }
    void setBranchId(const QString &branchId);

    QString staffStatus() const;
    QString staffName() const;
    QString staffEmail() const;
    bool isClockedIn() const;
    // "Einstempeln", or "Ausstempeln (HH:MM)" while clocked in.
    QString clockText() const;
    bool isWarehouseVisible() const;
    bool isCardTopUpVisible() const;
    QString versionText() const;
    QString location() const;

    // Whether the entry's screen is the one shown (the entry is highlighted):
    // the current location's path holds the entry's location ("warehouse" for
    // every warehouse page, "settings" for the terminal functions too).
    Q_INVOKABLE bool isEntryActive(const QString &entry) const;
    // The drawer was opened: the company settings are read afresh.
    Q_INVOKABLE void opened();
    // The action of an entry, after the drawer has closed: "timeClock",
    // "orders", "monitor", "special:<kind>", "cardTopUp", "shiftClosure",
    // "closing", "expenses", "warehouse", "admin", "settings", "switchUser",
    // "switchBranch", "logout".
    Q_INVOKABLE void activate(const QString &entry);
    // The hosting screen's periodic redraw: the running work time moves on.
    Q_INVOKABLE void redraw() { emit clockChanged(); }
    // "Abmelden" of the clock-out dialog with the break as typed.
    Q_INVOKABLE void clockOut(const QString &breakText);

    QCoro::Task<void> clockIn();
    QCoro::Task<void> clockOutWith(int breakMinutes);

signals:
    void branchIdChanged();
    void staffChanged();
    void clockChanged();
    void settingsChanged();
    void companyChanged();
    void locationChanged();
    // The time-clock entry was tapped while clocked in: ask for the break.
    void clockOutRequested(const QString &workDuration);
    // "Kundenkarte aufladen": open the top-up sheet.
    void cardTopUpRequested();

protected:
    void takeUses() override { m_uses.emplace(usesOf(context())); }
    void onAttached() override;

private:
    void followBranchSettings();
    QCoro::Task<void> afterSignInChange(QCoro::Task<void> change, QString location);

    std::optional<Uses> m_uses;  // from attach on
    BranchId m_branchId;
    AsyncValueBase *m_settings = nullptr;
};

}  // namespace velquarin
