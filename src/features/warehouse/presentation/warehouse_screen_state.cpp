#include "warehouse/presentation/warehouse_screen_state.h"

#include "providers/app_context.h"
#include "routing/router.h"
#include "services/warehouse_lookup_service.h"

namespace velquarin {

void WarehouseScreenState::setBranchId(const QString &id)
{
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

void WarehouseScreenState::toast(const QString &text, Toasts::ToastType type) const
{
    toasts().showAppToast(text, type);
}

QCoro::Task<std::optional<WarehouseLookupItem>> WarehouseScreenState::findArticle(QString text) const
{
    WarehouseLookupService &service = warehouse();
    const QString branch = m_branchId;
    auto found = co_await service.findByBarcode(text, branch, true);
    if (found)
        co_return found;
    const auto hits = co_await service.search(text, branch, true);
    if (hits.empty())
        co_return std::nullopt;
    co_return hits.front();
}

}  // namespace velquarin
