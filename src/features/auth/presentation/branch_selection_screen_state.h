#pragma once
#include "screen/screen_state.h"
#include "models/ids.h"
#include "models/user.h"
#include "utils/diffing_list_model.h"

#include <QCoro/QCoroTask>

#include <optional>

namespace velquarin {

// Chooses the branch the till works in today; a user with exactly one
// branch passes through without a tap.
class BranchSelectionScreenState : public velquarin::ScreenState {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool loading READ isLoading NOTIFY authChanged)
    Q_PROPERTY(QAbstractItemModel *branches READ branchModel CONSTANT)
    Q_PROPERTY(int branchCount READ branchCount NOTIFY authChanged)
    Q_PROPERTY(QString heroImageSource READ heroImageSource NOTIFY companyChanged)
public:
    explicit BranchSelectionScreenState(QObject *parent = nullptr);

    bool isLoading() const;
    // Roles "branchId" and "name", in the order the server listed them.
    QAbstractItemModel *branchModel() { return &m_branches; }
    const DiffingListModel<UserBranch> &branches() const { return m_branches; }
    int branchCount() const;
    QString heroImageSource() const;

    Q_INVOKABLE void choose(const QString &branchId);
    Q_INVOKABLE void signOut();
    QCoro::Task<void> selectBranch(BranchId branch);
    QCoro::Task<void> logout();

signals:
    void authChanged();
    void companyChanged();

protected:
    void onAttached() override;

private:
    void scheduleAutomaticChoice();
    void refreshBranches();

    bool m_automaticChoicePending = false;
    DiffingListModel<UserBranch> m_branches;
};

}  // namespace velquarin
