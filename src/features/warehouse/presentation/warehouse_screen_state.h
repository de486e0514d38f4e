#pragma once
#include "models/warehouse.h"
#include "screen/screen_state.h"
#include "toast/toasts.h"

#include <QCoro/QCoroTask>

#include <optional>

namespace velquarin {

class WarehouseLookupService;

// Base of the warehouse screens: the branch from the route, the app bar's
// back button and the warehouse client.
class WarehouseScreenState : public ScreenState {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(QString branchId READ branchId WRITE setBranchId NOTIFY branchChanged)
public:
    using ScreenState::ScreenState;

    QString branchId() const { return m_branchId; }
    void setBranchId(const QString &id);

    // The app bar's back button: pops the page.
    Q_INVOKABLE void back();

signals:
    void branchChanged();

protected:
    WarehouseLookupService &warehouse() const;
    void toast(const QString &text, Toasts::ToastType type) const;
    // The article of a code or search text: the exact code first (articles
    // not sold at the till included), else the first search hit.
    QCoro::Task<std::optional<WarehouseLookupItem>> findArticle(QString text) const;

private:
    QString m_branchId;
};

}  // namespace velquarin
