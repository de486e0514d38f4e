#include "screen/table_map_hooks.h"

#include "providers/app_context.h"
#include "screen/app_scope.h"
#include "services/waiter/addimat_controller.h"
#include "utils/async.h"
#include "widgets/app_update_dialog.h"

namespace velquarin {

TableMapHooks::TableMapHooks(AppScope &scope, QObject *parent) : QObject(parent), m_scope(scope) {}

void TableMapHooks::mapOpened(ScreenState &map, const QString &branchId)
{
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
    // reader keeps running for it.
    if (m_openMaps > 0 && --m_openMaps == 0)
        runDetached(m_scope.context().addimatController().stop());
}

void TableMapHookState::onAttached() { scope().tableMapHooks().mapOpened(*this, m_branchId); }

void TableMapHookState::onDisposed() { scope().tableMapHooks().mapClosed(); }

}  // namespace velquarin
