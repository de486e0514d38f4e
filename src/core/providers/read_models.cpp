/*
 * Builds the app-wide services and the holders of what they load, each when it is first asked for.
 * The accessors use readModels() for the storage and lazy() for creation, and the accessor of a
 * loading holder gets its service first, because the loader captures a reference to it. Building
 * an AsyncValue sends no request; the first ensureLoaded(), future() or invalidate() does. Nothing
 * here removes map entries, so a returned reference stays usable between calls.
 */
#include "providers/read_models.h"

namespace velquarin {

AppContext::ReadModels &AppContext::readModels()
{
    if (!m_readModels)
        m_readModels = std::make_unique<ReadModels>();
    return *m_readModels;
}

namespace {
// The arguments are evaluated on each call, even when the slot is full and they go unused. A
// different argument on a later call does not alter the existing object.
template <typename T, typename... Args>
T &lazy(std::unique_ptr<T> &slot, Args &&...args)
{
    if (!slot)
        slot = std::make_unique<T>(std::forward<Args>(args)...);
    return *slot;
}
}  // namespace

AsyncValue<std::optional<CompanySettings>> &AppContext::companySettingsProvider()
{
    auto &m = readModels();
    auto &service = lazy(m.companySettingsService, apiClient());
    return lazy(m.companySettings, [&service]() { return service.load(); });
}

POSSettingsService &AppContext::posSettingsService()
{
    return lazy(readModels().posSettingsService, network(), m_httpLimits);
}

CurrentBranchId &AppContext::currentBranchIdProvider() { return lazy(readModels().currentBranchId); }

PosSettingsValue &AppContext::posSettingsProvider()
{
    auto &m = readModels();
    // The holder and its connection to the current branch are made together, once; connecting on
    // each call would make one branch change start several loads.
    if (!m.posSettings) {
        auto &service = posSettingsService();
        auto &current = currentBranchIdProvider();
        m.posSettings = std::make_unique<PosSettingsValue>([&service, &current]() -> QCoro::Task<POSSettings> {
            // Read at load time, not at creation. If the branch goes from A to B during a load,
            // changed starts a second load for B, and the answer for A is dropped because its
            // generation is old.
            const auto branchId = current.value();
            if (!branchId)
                throw std::runtime_error("No branchId set for POS settings");
            co_return co_await service.loadSettings(*branchId);
        });
        // A change of the current branch loads again.
        QObject::connect(&current, &CurrentBranchId::changed, m.posSettings.get(),
                         [value = m.posSettings.get()] { value->invalidate(); });
    }
    return *m.posSettings;
}

// Returned as PosSettingsValue because its ensureLoaded() and future() hide non-virtual base
// versions; through a base reference a fallback would count as loaded.
PosSettingsValue &AppContext::posSettingsByBranchProvider(const BranchId &branch)
{
    auto &slot = readModels().posSettingsByBranch[branch];
    auto &service = posSettingsService();
    return lazy(slot, [&service, branch]() { return service.loadSettings(branch); });
}

DeviceShowAllCategoriesNotifier &AppContext::deviceShowAllCategoriesProvider()
{
    return lazy(readModels().showAllCategories, preferences());
}

DeviceLockAfterCheckoutNotifier &AppContext::deviceLockAfterCheckoutProvider()
{
    return lazy(readModels().lockAfterCheckout, preferences());
}

CatalogService &AppContext::catalogService() { return lazy(readModels().catalogService, network(), m_httpLimits); }

AsyncValue<CatalogData> &AppContext::catalogDataProvider()
{
    auto &service = catalogService();
    return lazy(readModels().catalogData, [&service]() { return service.getCatalog(); });
}

PaymentService &AppContext::paymentService() { return lazy(readModels().paymentService, network(), m_httpLimits); }

OrderService &AppContext::orderService() { return lazy(readModels().orderService, network(), m_httpLimits); }

WarehouseLookupService &AppContext::warehouseLookupService()
{
    return lazy(readModels().warehouseService, apiClient());
}

AsyncValue<WarehouseCatalog> &AppContext::warehouseCatalogProvider(const BranchId &branch)
{
    auto &service = warehouseLookupService();
    return lazy(readModels().warehouseCatalogs[branch], [&service, branch]() { return service.loadCatalog(branch.toRoute()); });
}

CustomerService &AppContext::customerService() { return lazy(readModels().customerService, network(), m_httpLimits); }

CustomerNotifier &AppContext::customerProvider() { return lazy(readModels().customers, customerService()); }

MapService &AppContext::mapService() { return lazy(readModels().mapService, apiClient()); }

AsyncValue<MapDataRef> &AppContext::mapDataProvider(const BranchId &branch)
{
    auto &service = mapService();
    return lazy(readModels().mapData[branch], [&service, branch]() { return service.loadMapData(branch); });
}

void AppContext::invalidateAllMapData()
{
    // Branches never asked for have no entry and are not loaded.
    for (auto &[branch, value] : readModels().mapData)
        value->invalidate();
}

}  // namespace velquarin
