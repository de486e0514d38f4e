#include "screen/table_map_hooks.h"

#include "screen/app_scope.h"
#include "providers/app_context.h"
#include "services/pre_orders/pre_order_auto_print_controller.h"
#include "utils/async.h"
#include "widgets/app_update_dialog.h"

namespace velquarin {

TableMapHooks::TableMapHooks(AppScope &scope, QObject *parent) : QObject(parent), m_scope(scope) {}

void TableMapHooks::mapOpened(ScreenState &map, const QString &branchId)
{
    // Due pre-orders print while the map of their branch is shown.
    m_branchId = branchId;
    m_scope.context().preOrderAutoPrintControllerProvider(branchId).start();
    runDetached(maybeShowAppUpdateDialog(map, m_scope));
}

void TableMapHooks::mapClosed()
{
    if (m_branchId)
        m_scope.context().preOrderAutoPrintControllerProvider(*m_branchId).stop();
}

void TableMapHookState::onAttached() { scope().tableMapHooks().mapOpened(*this, m_branchId); }

void TableMapHookState::onDisposed() { scope().tableMapHooks().mapClosed(); }

}  // namespace velquarin
