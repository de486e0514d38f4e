/*
 * Maps a tile's name to the route function of its page and pushes the result for the current
 * branch.
 */
#include "warehouse/presentation/warehouse_hub_screen_state.h"

#include "models/routes.h"
#include "routing/router.h"

namespace velquarin {

void WarehouseHubScreenState::open(const QString &page)
{
    using Location = QString (*)(const BranchId &);
    static const QHash<QString, Location> pages{{QStringLiteral("stock"), &routes::warehouseStock},
                                                {QStringLiteral("label"), &routes::warehouseLabel},
                                                {QStringLiteral("create"), &routes::warehouseCreate},
                                                {QStringLiteral("edit-picker"), &routes::warehouseEditPicker}};
    // An unknown name yields a null pointer, so the check below lets such a tap do nothing.
    const Location location = pages.value(page);
    if (isShown() && location)
        router().push(location(branch()));
}

}  // namespace velquarin
