#pragma once
#include <QObject>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "auth/auth_notifier.h"
#include "models/ids.h"
#include "network/http_client.h"

class QNetworkAccessManager;

namespace velquarin {

class AddimatController;
class AddimatReaderService;
class ApiClient;
class KitchenDispatcher;
class PaymentController;
class ClosingReports;
class SetAsideRecords;
class AppUpdateService;
struct AppUpdateInfo;
class AuthService;
class CartService;
class SeatPresenceService;
template <typename T>
class AsyncValue;
struct CatalogData;
struct ClosingData;
struct OrderPaymentMethod;
struct TurnoverHistoryEntry;
struct ShiftClosureData;
struct ShiftClosureHistoryEntry;
struct ExpensePaymentMethod;
class CatalogService;
struct CompanySettings;
class CurrentBranchId;
class CustomerNotifier;
class CustomerService;
class DeviceLockAfterCheckoutNotifier;
class DeviceShowAllCategoriesNotifier;
struct MapData;
using MapDataRef = std::shared_ptr<const MapData>;
class MapService;
class OrderService;
class PaymentService;
class POSSettingsService;
class PosSettingsValue;
struct WarehouseCatalog;
class WarehouseLookupService;
class Preferences;
class PrinterProviders;
class ServerConfigNotifier;
class Haptics;
class MonitorService;
class NotificationSound;
class ImagePicker;
class NfcReader;
class NfcCardService;
struct StaffMember;
class TimeTrackingService;
class TimeTrackingNotifier;
class PreOrderAutoPrintController;
class QrOrderAlerts;
class QrOrderNotificationService;
class PaymentProviderRegistry;
class ZvtTerminalDirectory;

// The composition root: owns every app-wide object, each created on first
// use, and the per-branch families. Tests build their own context over a
// temporary preferences file and an in-process stand-in server.
class AppContext : public QObject {
    Q_OBJECT
public:
    explicit AppContext(std::unique_ptr<Preferences> preferences, QObject *parent = nullptr);
    ~AppContext() override;

    // Limits applied to objects created afterwards (tests shorten them).
    void setHttpLimits(HttpLimits limits);

    // Before the context ends: lets the kitchen's sends and tickets and the
    // payment controller's bookings on their way finish, for at most
    // `limit`, with the event loop running. True when nothing is left;
    // what is left is kept and done at the next start.
    bool finishRunningWork(std::chrono::milliseconds limit);
    void setAuthLimits(AuthNotifier::Limits limits) { m_authLimits = limits; }

    Preferences &preferences() { return *m_preferences; }
    // The one network manager of the app; every HTTP client runs on it.
    QNetworkAccessManager &network() { return *m_network; }
    ApiClient &apiClient();
    AuthService &authService();
    // The sign-in state of this till.
    AuthNotifier &authNotifier();
    ServerConfigNotifier &serverConfig();

    // ---- server read models and settings (providers/read_models.cpp) ----
    // The company settings; never fails (no settings on any problem). Each
    // screen that needs them fresh calls invalidate() when it opens.
    AsyncValue<std::optional<CompanySettings>> &companySettingsProvider();
    POSSettingsService &posSettingsService();
    CurrentBranchId &currentBranchIdProvider();
    // The settings of the current branch; an error while no branch is current.
    PosSettingsValue &posSettingsProvider();
    PosSettingsValue &posSettingsByBranchProvider(const BranchId &branch);
    DeviceShowAllCategoriesNotifier &deviceShowAllCategoriesProvider();
    DeviceLockAfterCheckoutNotifier &deviceLockAfterCheckoutProvider();
    CatalogService &catalogService();
    // Screens invalidate it when they open (the catalogue is not kept between screens).
    AsyncValue<CatalogData> &catalogDataProvider();
    // The branch's payment methods (it books nothing: see paymentController()).
    PaymentService &paymentService();
    OrderService &orderService();
    WarehouseLookupService &warehouseLookupService();
    AsyncValue<WarehouseCatalog> &warehouseCatalogProvider(const BranchId &branch);
    CustomerService &customerService();
    CustomerNotifier &customerProvider();
    MapService &mapService();
    // Per branch; kept for the run, screens invalidate it to refresh. An
    // unchanged answer keeps the same pointer (MapService::loadMapData).
    AsyncValue<MapDataRef> &mapDataProvider(const BranchId &branch);
    // Loads every branch's map data again (the table map's retry).
    void invalidateAllMapData();

    // The one cart service of the app. Cart operations
    // have no provider: callers build a CartOperationsService on apiClient().
    CartService &cartService();
    // Seat presence with the client id of this run.
    SeatPresenceService &seatPresenceService();
    // Kitchen and bar tickets, printed-state writes and the cancellation
    // queues: work that outlives the order screen.
    KitchenDispatcher &kitchenDispatcher();
    // Bookings of checkouts and the steps after them: work that outlives
    // the checkout screen.
    PaymentController &paymentController();
    // The day closing's reports, owed until printed: work that outlives the
    // closing screen.
    ClosingReports &closingReports();
    // The records of every store that did not read, set aside: named at
    // each start until the waiter marks them seen.
    SetAsideRecords &setAsideRecords();

    // ---- staff identity (providers/staff_identity.cpp) ----
    // The device's touch feedback (none on a desktop till; tests record it).
    Haptics &haptics();
    void setHaptics(std::unique_ptr<Haptics> haptics);
    // The staff list of a branch ("/branch/1" and "1" find the same list).
    // A loaded list is kept for the run.
    AsyncValue<std::vector<StaffMember>> &staffProvider(const BranchId &branch);
    // The member signed in at this till: none while the sign-in state loads
    // or lacks a branch or staff id; the staff list's error when it failed.
    AsyncValue<std::optional<StaffMember>> &currentStaffProvider();
    TimeTrackingService &timeTrackingService();
    TimeTrackingNotifier &timeTrackingProvider();
    // ---- self-update (providers/update_providers.cpp) ----
    AppUpdateService &appUpdateService();
    // The release check of this run: checks on first read, then keeps it.
    AsyncValue<std::optional<AppUpdateInfo>> &appUpdateInfoProvider();
    // Tests point the update at the stand-in and a fake platform.
    void setAppUpdateService(AppUpdateService *service);

    // The device's image picker (camera and gallery); tests install a fake.
    ImagePicker &imagePicker();
    void setImagePicker(std::unique_ptr<ImagePicker> picker);

    // ---- customer cards (providers/nfc_providers.cpp) ----
    // The contactless reader (PC/SC); tests install the recording fake.
    NfcReader &nfcReader();
    void setNfcReader(std::unique_ptr<NfcReader> reader);
    NfcCardService &nfcCardService();

    // The printer settings, print services and the device's printer choice (services/printing/printer_provider.h).
    PrinterProviders &printers();

    // ---- background jobs of the table map (providers/unattended_jobs.cpp) ----
    // One pre-order printer per branch id, kept for the run.
    PreOrderAutoPrintController &preOrderAutoPrintControllerProvider(const BranchId &branch);
    QrOrderNotificationService &qrOrderNotificationService();
    QrOrderAlerts &qrOrderAlerts();

    // ---- invoice history (providers/order_history_providers.cpp) ----
    // The payment methods the corrections offer (GET /api/pos/payments),
    // loaded at the first read and kept for the run.
    AsyncValue<std::vector<OrderPaymentMethod>> &orderPaymentMethodsProvider();

    // ---- day closing (providers/closing_providers.cpp) ----
    // Kept per key for the run until invalidated. The open figures of a
    // branch up to a day ("yyyy-MM-dd"), GET /api/pos/closing/<branch>/<date>.
    AsyncValue<ClosingData> &closingDataProvider(const BranchId &branch, const QString &date);
    // The branch's stored closings, GET /api/pos/turnover/history/<branch>?limit=20.
    AsyncValue<std::vector<TurnoverHistoryEntry>> &turnoverHistoryProvider(const BranchId &branch);
    // One stored closing by its id (path-like or plain).
    AsyncValue<ClosingData> &turnoverDetailProvider(const QString &turnoverId);
    // Reload every key of the family.
    void invalidateClosingData();
    void invalidateTurnoverHistory();
    // Interim closings: the branch's history (GET
    // /api/pos/shift-closure/history/<branch>?limit=20; invalidating reloads
    // every branch key) and one closing by its id (path-like or plain).
    AsyncValue<std::vector<ShiftClosureHistoryEntry>> &shiftClosureHistoryProvider(const BranchId &branch);
    AsyncValue<ShiftClosureData> &shiftClosureDetailProvider(const QString &closureId);
    void invalidateShiftClosureHistory();
    // The payment methods an expense can be paid with (GET /api/pos/payments), kept for the run.
    AsyncValue<std::vector<ExpensePaymentMethod>> &expensePaymentMethodsProvider();

    // ---- kitchen monitor (providers/monitor_providers.cpp) ----
    MonitorService &monitorService();
    // A new player for the monitor's ping; each open monitor owns its own.
    // Tests install a recording one.
    std::unique_ptr<NotificationSound> makeNotificationSound();
    void setNotificationSoundFactory(std::function<std::unique_ptr<NotificationSound>()> factory);

    // ---- card terminals (providers/terminal_providers.cpp) ----
    ZvtTerminalDirectory &zvtTerminalDirectory();
    PaymentProviderRegistry &paymentProviderRegistry();

    // ---- waiter keys (providers/waiter_key_providers.cpp) ----
    AddimatReaderService &addimatReaderService();
    AddimatController &addimatController();

private:
    AddimatReaderService *m_addimatReaderService = nullptr;
    AddimatController *m_addimatController = nullptr;
    AppUpdateService *m_appUpdateService = nullptr;
    AsyncValue<std::optional<AppUpdateInfo>> *m_appUpdateInfo = nullptr;
    QObject *m_orderPaymentMethods = nullptr;  // AsyncValue<std::vector<OrderPaymentMethod>>, a child
    std::unique_ptr<Preferences> m_preferences;
    QNetworkAccessManager *m_network = nullptr;
    HttpLimits m_httpLimits;
    AuthNotifier::Limits m_authLimits;
    ApiClient *m_apiClient = nullptr;
    std::unique_ptr<AuthService> m_authService;
    AuthNotifier *m_authNotifier = nullptr;
    ServerConfigNotifier *m_serverConfig = nullptr;
    std::unique_ptr<CartService> m_cartService;
    std::unique_ptr<SeatPresenceService> m_seatPresenceService;
    KitchenDispatcher *m_kitchenDispatcher = nullptr;
    PaymentController *m_paymentController = nullptr;
    ClosingReports *m_closingReports = nullptr;
    SetAsideRecords *m_setAsideRecords = nullptr;
    std::unique_ptr<PrinterProviders> m_printers;
    std::unique_ptr<ImagePicker> m_imagePicker;
    std::unique_ptr<NfcReader> m_nfcReader;
    std::unique_ptr<NfcCardService> m_nfcCardService;  // uses m_nfcReader
    std::unique_ptr<ZvtTerminalDirectory> m_zvtTerminalDirectory;
    std::unique_ptr<PaymentProviderRegistry> m_paymentProviderRegistry;
    struct ReadModels;
    ReadModels &readModels();
    std::unique_ptr<ReadModels> m_readModels;
    struct StaffIdentity;
    StaffIdentity &staffIdentity();
    std::unique_ptr<StaffIdentity> m_staffIdentity;
    struct Closing;
    Closing &closing();
    std::unique_ptr<Closing> m_closing;
    std::unique_ptr<MonitorService> m_monitorService;
    std::function<std::unique_ptr<NotificationSound>()> m_notificationSoundFactory;
    struct UnattendedJobs;
    UnattendedJobs &unattendedJobs();
    std::unique_ptr<UnattendedJobs> m_unattendedJobs;  // last: goes first, before what it uses
};

}  // namespace velquarin
