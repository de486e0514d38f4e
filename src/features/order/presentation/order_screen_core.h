#pragma once
// What the parts of the order screen share: the seat, the working cart and
// the few ways back into the screen (is it shown, a snack bar, "the lines
// changed"). OrderScreenState owns one and hands it to every part; a test
// builds its own to drive one part alone.
#include "order/models/local_cart_item.h"

#include "models/ids.h"
#include "models/message_kind.h"
#include "models/user.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace velquarin {

class ApiClient;
template <typename T>
class AsyncValue;
class AuthNotifier;
class CartService;
class CurrentBranchId;
class DeviceLockAfterCheckoutNotifier;
class DeviceShowAllCategoriesNotifier;
class KitchenDispatcher;
class MapService;
class PaymentController;
class PaymentService;
class POSSettingsService;
class PosSettingsValue;
class Preferences;
class PrinterProviders;
class Router;
class SeatPresenceService;
class WarehouseLookupService;
struct CatalogData;
struct MapData;
using MapDataRef = std::shared_ptr<const MapData>;
struct WarehouseCatalog;

// What the order screen's parts use of the app: its services and the read
// models of the seat's branch. The screen shell fills it (orderUses()); a
// part reaches nothing else.
struct OrderUses {
    Preferences &preferences;
    ApiClient &apiClient;  // the cart moves, special and voucher bookings
    AuthNotifier &authNotifier;
    CartService &cartService;
    MapService &mapService;
    SeatPresenceService &seatPresenceService;
    KitchenDispatcher &kitchenDispatcher;
    POSSettingsService &posSettingsService;
    PaymentService &paymentService;
    PaymentController &paymentController;  // this till's bookings (its own closing of the cart)
    PrinterProviders &printers;
    WarehouseLookupService &warehouseLookupService;
    AsyncValue<CatalogData> &catalog;
    AsyncValue<std::optional<StaffMember>> &currentStaff;
    CurrentBranchId &currentBranchId;
    PosSettingsValue &posSettings;  // of the current branch
    DeviceShowAllCategoriesNotifier &showAllCategories;
    DeviceLockAfterCheckoutNotifier &lockAfterCheckout;
    AsyncValue<MapDataRef> &mapData;                 // of the seat's branch
    AsyncValue<WarehouseCatalog> &warehouseCatalog;  // of the seat's branch
};

// Which kind of seat the screen serves, read from the seat id alone (plus
// the branch's kiosk flag once the seat record has loaded).
struct OrderSeat {
    BranchId branchId;
    SeatId seatId;
    std::optional<QString> name;  // the seat record's name, once loaded (tickets)
    bool branchKioskMode = false;

    bool isDirectSale() const { return seatId.kind() == SeatKind::DirectSale; }
    bool isKioskMode() const { return seatId.kind() == SeatKind::Kiosk || isDirectSale() || branchKioskMode; }
    bool isVoucherSale() const { return seatId.kind() == SeatKind::VoucherSale; }
    bool isDepositReturn() const { return seatId.kind() == SeatKind::DepositReturn; }
    bool isSpecialBooking() const { return seatId.kind() == SeatKind::SpecialBooking; }
    // The seat a checkout of this screen names: the kiosk for a screen without one.
    SeatId checkoutSeat() const { return seatId.isEmpty() ? SeatId::from(u"kiosk") : seatId; }
};

// The working copy of the seat's server cart.
struct OrderCartData {
    std::vector<LocalCartItem> items;
    std::vector<LocalCartItem> loadedItems;  // the lines as last taken from the server
    std::optional<QString> cartId;
    std::optional<QString> updatedAt;
    bool isLoadingCart = true;
    // The seat's cart did not read (a line the till cannot take, such as a
    // quantity beyond reason): what the waiter reads. Nothing is written
    // until a read succeeds: a write would replace the lines not shown.
    QString loadError;
    bool isSaving = false;
    bool isAcceptedByKitchen = false;
    bool isSyncingCart = false;
    bool isTransferring = false;
    bool isSendingToKitchen = false;
    bool isNavigatingBack = false;
    bool isCheckingOut = false;
    std::optional<qint64> lastSaveAtMs;
};

// Delays of the screen; tests shorten them.
struct OrderTimings {
    std::chrono::milliseconds presenceInterval{3000};
    std::chrono::milliseconds pollInterval{1000};
    std::chrono::milliseconds alonePollInterval{5000};  // no other device on the seat
    std::chrono::milliseconds quietAfterWrite{3000};  // no poll this soon after a write
    std::chrono::milliseconds loadWaitStep{100};      // a save waits for the load in steps ...
    int loadWaitSteps = 50;                           // ... at most this many
};

struct OrderScreenCore {
    OrderScreenCore(OrderUses u, Router *r, OrderSeat s) : uses(u), router(r), seat(std::move(s)) {}

    OrderUses uses;
    Router *router;  // none in tests of a single part
    OrderSeat seat;
    OrderCartData cart;
    OrderTimings timings;

    // Filled by the screen state; the defaults suit a part tested alone.
    std::function<bool()> isShown = [] { return true; };
    std::function<void(const QString &, MessageKind, std::chrono::milliseconds)> snack = [](auto &&...) {};
    std::function<void()> linesChanged = [] {};  // the lines or their counters changed
    std::function<void()> flagsChanged = [] {};  // a busy flag or the cart identity changed
    // Milliseconds since the epoch (an injectable clock for the quiet time).
    std::function<qint64()> nowMs = [] { return QDateTime::currentMSecsSinceEpoch(); };
    // The staff member working on the till. Answers none until the staff
    // choice provides one; the sign-in state's ids stand in then.
    std::function<QCoro::Task<std::optional<StaffMember>>()> currentStaff;

    void showSnack(const QString &text, MessageKind kind,
                   std::chrono::milliseconds duration = std::chrono::milliseconds(4000)) const
    {
        if (isShown())
            snack(text, kind, duration);
    }
    const CatalogData *catalog() const;
    double cartTotal() const;
};

}  // namespace velquarin
