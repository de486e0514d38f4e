#pragma once
#include "screen/screen_state.h"

#include <QCoro/QCoroTask>
#include <QVariantList>

#include <optional>

namespace velquarin {

// Chooses the branch the till works in today; a user with exactly one
// branch passes through without a tap.
class BranchSelectionScreenState : public ScreenState {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool loading READ isLoading NOTIFY authChanged)
    Q_PROPERTY(QVariantList branches READ branches NOTIFY authChanged)
    Q_PROPERTY(int branchCount READ branchCount NOTIFY authChanged)
    Q_PROPERTY(QString heroImageSource READ heroImageSource NOTIFY companyChanged)
public:
    explicit BranchSelectionScreenState(QObject *parent = nullptr);

    bool isLoading() const;
    // [{id, name}] in the order the server listed them.
    QVariantList branches() const;
    int branchCount() const;
    QString heroImageSource() const;

    Q_INVOKABLE void choose(const QString &branchId);
    Q_INVOKABLE void signOut();
    QCoro::Task<void> selectBranch(QString branchId);
    QCoro::Task<void> logout();

signals:
    void authChanged();
    void companyChanged();

protected:
    void onAttached() override;

private:
    void scheduleAutomaticChoice();

    bool m_automaticChoicePending = false;
};

}  // namespace velquarin
