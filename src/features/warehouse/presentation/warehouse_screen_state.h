#pragma once
#include "models/ids.h"
#include "models/warehouse.h"
#include "screen/screen_state.h"
#include "toast/toasts.h"

namespace velquarin {

class WarehouseLookupService;

// Base of the warehouse screens: the branch from the route, the app bar's
// back button and the warehouse client.
class WarehouseScreenState : public velquarin::ScreenState {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(QString branchId READ branchId WRITE setBranchId NOTIFY branchChanged)
public:
    using ScreenState::ScreenState;

    QString branchId() const { return m_branchId.toRoute(); }
    void setBranchId(const QString &id);
    const BranchId &branch() const { return m_branchId; }

    // The app bar's back button: pops the page.
    Q_INVOKABLE void back();

signals:
    void branchChanged();

protected:
    WarehouseLookupService &warehouse() const;
    void toast(const QString &text, MessageKind type) const;

private:
    BranchId m_branchId;
};

}  // namespace velquarin
