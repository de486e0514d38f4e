/*
 * Gives the warehouse screens their branch, a guarded way back, the warehouse client and toasts,
 * mostly by forwarding to shared objects.
 */
#include "warehouse/presentation/warehouse_screen_state.h"

#include "providers/app_context.h"
#include "routing/router.h"

namespace velquarin {

void WarehouseScreenState::setBranchId(const QString &text)
{
    const BranchId id = BranchId::from(text);
    // Ids are compared, not texts, so a text yielding the same id sends no signal.
    if (id != m_branchId) {
        m_branchId = id;
        emit branchChanged();
    }
}

void WarehouseScreenState::back()
{
    if (isShown() && router().canPop())
        router().pop();
}

WarehouseLookupService &WarehouseScreenState::warehouse() const { return context().warehouseLookupService(); }

void WarehouseScreenState::toast(const QString &text, MessageKind type) const
{
    toasts().showAppToast(text, type);
}

}  // namespace velquarin
