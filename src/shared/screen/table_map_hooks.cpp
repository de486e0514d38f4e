#include "screen/table_map_hooks.h"

#include "screen/app_scope.h"
#include "utils/async.h"
#include "widgets/app_update_dialog.h"

namespace velquarin {

TableMapHooks::TableMapHooks(AppScope &scope, QObject *parent) : QObject(parent), m_scope(scope) {}

void TableMapHooks::mapOpened(ScreenState &map, const QString &branchId)
{
    Q_UNUSED(branchId);
    runDetached(maybeShowAppUpdateDialog(map, m_scope));
}

void TableMapHooks::mapClosed() {}

void TableMapHookState::onAttached() { scope().tableMapHooks().mapOpened(*this, m_branchId); }

void TableMapHookState::onDisposed() { scope().tableMapHooks().mapClosed(); }

}  // namespace velquarin
