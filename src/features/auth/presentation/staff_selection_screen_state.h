#pragma once
#include "models/ids.h"
#include "models/user.h"
#include "screen/screen_state.h"

#include <QColor>
#include <QCoro/QCoroTask>
#include <QVariantList>

#include <vector>

namespace velquarin {

// "/select-staff": the staff of the selected branch as cards ("Wer bedient
// heute?"). A tap, followed by the member's PIN where one is set, signs the
// member in and opens the table map.
//
// A failed staff list is not kept: the page loads it again when it opens and
// through "Erneut versuchen", so a till that met a flaky network at opening
// time is not stuck until a restart. A loaded list is kept for the run.
class StaffSelectionScreenState : public velquarin::ScreenState {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(AuthStatus authStatus READ authStatus NOTIFY authChanged)
    Q_PROPERTY(StaffStatus staffStatus READ staffStatus NOTIFY staffChanged)
    Q_PROPERTY(QString staffError READ staffError NOTIFY staffChanged)
    // [{id, firstName, lastName, initials, color}] in the server's order.
    Q_PROPERTY(QVariantList staff READ staff NOTIFY staffChanged)
    Q_PROPERTY(int staffCount READ staffCount NOTIFY staffChanged)
    Q_PROPERTY(bool hasSeveralBranches READ hasSeveralBranches NOTIFY authChanged)
    Q_PROPERTY(QString title READ title NOTIFY companyChanged)
    Q_PROPERTY(QString heroImageSource READ heroImageSource NOTIFY companyChanged)
public:
    // The sign-in state: still loading, without a chosen branch, or ready.
    enum class AuthStatus { Loading, NoBranch, Ready };
    Q_ENUM(AuthStatus)
    // The branch's staff list.
    enum class StaffStatus { Loading, Error, Empty, List };
    Q_ENUM(StaffStatus)

    explicit StaffSelectionScreenState(QObject *parent = nullptr);

    AuthStatus authStatus() const;
    StaffStatus staffStatus() const;
    QString staffError() const;
    QVariantList staff() const;
    int staffCount() const;
    bool hasSeveralBranches() const;
    QString title() const;
    QString heroImageSource() const;

    // Grid columns for the width the grid has: 2 below 430 px, 3 below 640,
    // else 4.
    Q_INVOKABLE static int columnsForWidth(qreal width);
    // The avatar colour of the card at `position` (blue, green, orange,
    // purple, red, teal, indigo, pink, then again).
    Q_INVOKABLE static QColor avatarColor(int position);

    // A tap on the card of the member with `staffId`.
    Q_INVOKABLE void choose(const QString &staffId);
    // "Erneut versuchen" after a failed staff list.
    Q_INVOKABLE void retry();
    // "Standort wechseln" / "Anderen Standort wählen".
    Q_INVOKABLE void changeBranch();
    // "Abmelden".
    Q_INVOKABLE void signOut();

    QCoro::Task<void> selectMember(QString staffId);
    QCoro::Task<void> clearBranch();
    QCoro::Task<void> logout();

signals:
    void authChanged();
    void staffChanged();
    void companyChanged();

protected:
    void onAttached() override;
    void onDisposed() override;

private:
    void followSelectedBranch();
    const std::vector<StaffMember> *members() const;

    AsyncValueBase *m_list = nullptr;
    std::optional<BranchId> m_listBranch;
    bool m_branchRedirectPending = false;
};

}  // namespace velquarin
