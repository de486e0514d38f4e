#include "warehouse/presentation/warehouse_hub_screen_state.h"

#include "routing/router.h"

namespace velquarin {

void WarehouseHubScreenState::open(const QString &page)
{
    static const QStringList pages{QStringLiteral("stock"), QStringLiteral("label"), QStringLiteral("create"),
                                   QStringLiteral("edit-picker")};
    if (isShown() && pages.contains(page))
        router().push(QStringLiteral("/warehouse/") + branchId() + u'/' + page);
}

}  // namespace velquarin
