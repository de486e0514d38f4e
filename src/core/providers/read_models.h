/*
 * Holds the storage behind the accessors of read_models.cpp: the services first, then the holders,
 * many of which call them. Each pointer starts empty and is filled at the first request; data that
 * differs by branch sits in maps keyed by BranchId. Members are destroyed from last to first, so
 * the order of the fields decides which objects still exist during teardown.
 */
#pragma once
// The app-wide holders of the server's read models and settings, owned by
// AppContext. Included by app_context.cpp only (its destructor needs them).
#include "providers/app_context.h"
#include "providers/async_value.h"
#include "providers/device_settings.h"
#include "providers/pos_settings_providers.h"
#include "services/catalog_service.h"
#include "services/company_settings_service.h"
#include "services/customer_service.h"
#include "services/map_service.h"
#include "services/order_service.h"
#include "services/payment_service.h"
#include "services/pos_settings_service.h"
#include "services/warehouse_lookup_service.h"

#include <map>
#include <memory>

namespace velquarin {

// Declaration order matters: holders go before the services they use.
struct AppContext::ReadModels {
    std::unique_ptr<CompanySettingsService> companySettingsService;
    std::unique_ptr<POSSettingsService> posSettingsService;
    std::unique_ptr<CatalogService> catalogService;
    std::unique_ptr<PaymentService> paymentService;
    std::unique_ptr<OrderService> orderService;
    std::unique_ptr<WarehouseLookupService> warehouseService;
    std::unique_ptr<CustomerService> customerService;
    // Outlives mapData, whose loaders hold a reference to it.
    std::unique_ptr<MapService> mapService;

    std::unique_ptr<AsyncValue<std::optional<CompanySettings>>> companySettings;
    // Stands before posSettings because that holder's loader reads the branch through a reference.
    std::unique_ptr<CurrentBranchId> currentBranchId;
    std::unique_ptr<PosSettingsValue> posSettings;
    std::map<BranchId, std::unique_ptr<PosSettingsValue>> posSettingsByBranch;
    std::unique_ptr<DeviceShowAllCategoriesNotifier> showAllCategories;
    std::unique_ptr<DeviceLockAfterCheckoutNotifier> lockAfterCheckout;
    std::unique_ptr<AsyncValue<CatalogData>> catalogData;
    std::map<BranchId, std::unique_ptr<AsyncValue<WarehouseCatalog>>> warehouseCatalogs;
    std::unique_ptr<CustomerNotifier> customers;
    std::map<BranchId, std::unique_ptr<AsyncValue<MapDataRef>>> mapData;
};

}  // namespace velquarin
