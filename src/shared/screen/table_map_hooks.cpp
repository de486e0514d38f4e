#include "screen/table_map_hooks.h"

#include "providers/app_context.h"
#include "screen/app_scope.h"
#include "services/pre_orders/pre_order_auto_print_controller.h"
#include "services/waiter/addimat_controller.h"
#include "utils/async.h"
#include "widgets/app_update_dialog.h"

namespace velquarin {

TableMapHooks::TableMapHooks(AppScope &scope, QObject *parent) : QObject(parent), m_scope(scope) {}

void TableMapHooks::mapOpened(ScreenState &map, const QString &branchId)
{
    // Due pre-orders print while the map of their branch is shown; a map of
    // another branch stops the previous branch's printer first.
    if (m_branchId && *m_branchId != branchId)
        m_scope.context().preOrderAutoPrintControllerProvider(*m_branchId).stop();
    m_branchId = branchId;
    m_scope.context().preOrderAutoPrintControllerProvider(branchId).start();

    // The route carries the last segment of the branch id; the reader's
    // settings are kept per "/branch/<id>".
    const QString branch = branchId.startsWith(u'/') ? branchId : QStringLiteral("/branch/") + branchId;
    ++m_openMaps;
    runDetached([](AddimatController &keys, QString id) -> QCoro::Task<void> {
        co_await keys.startForBranch(id);
    }(m_scope.context().addimatController(), branch));
    runDetached(maybeShowAppUpdateDialog(map, m_scope));
}

void TableMapHooks::mapClosed()
{
    // A map that replaces another opens before the old one closes: the
    // reader and the pre-order printer keep running for it.
    if (m_openMaps > 0 && --m_openMaps == 0) {
        if (m_branchId)
            m_scope.context().preOrderAutoPrintControllerProvider(*m_branchId).stop();
        runDetached(m_scope.context().addimatController().stop());
    }
}

void TableMapHookState::onAttached() { scope().tableMapHooks().mapOpened(*this, m_branchId); }

void TableMapHookState::onDisposed() { scope().tableMapHooks().mapClosed(); }

}  // namespace velquarin
