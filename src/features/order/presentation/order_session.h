#pragma once
// The working state of one open order screen: the seat and its cart, the
// parts that act on them (each in files of its own and testable alone over
// an OrderScreenCore), the product search shared by both catalogues, and the
// way back to the waiter (snack bars).
//   CartSync                 load, save chain, conflict adoption, poll
//   SeatPresence             who else has the seat open; starts the poll
//   OrderBooking             adding products, sides, deposits, plus
//   KitchenAndCancellations  send to kitchen/bar, minus with the
//                            cancellation queue, the way back to the map
//   WarehouseScanning, SpecialBooking, MoveAndSplit, CheckoutStart, VoucherSale
//
// Rule: OrderScreenState creates the session once the seat is known and
// hands it to QML as `session`; every screen part QML declares
// (OrderCatalogPart, OrderDirectSalePart, OrderCartPart,
// OrderDialogsPart, OrderHeaderPart) takes it as its own
// `session` property and reads and acts through it. The session holds no
// view state of a part. A test builds a session alone over orderUses().
#include "order/services/cart_sync.h"
#include "order/services/checkout_start.h"
#include "order/services/kitchen_and_cancellations.h"
#include "order/services/move_and_split.h"
#include "order/services/order_booking.h"
#include "order/presentation/order_screen_core.h"
#include "order/services/seat_presence.h"
#include "order/services/special_booking.h"
#include "order/services/voucher_sale.h"
#include "order/services/warehouse_scanning.h"
#include "order/presentation/wedge_scanner.h"

#include "models/map_data.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

namespace velquarin {

class Debouncer;
class Router;
class SeatPicker;
class SplitDialog;
struct WarehouseCatalog;

class OrderSession : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Die Sitzung entsteht mit dem Bestellbildschirm.")
public:
    // `router` may be null (a part tested alone goes nowhere).
    OrderSession(OrderUses uses, Router *router, OrderSeat seat, OrderTimings timings, SeatPicker &picker,
                 SplitDialog &splitDialog, QObject *parent = nullptr);
    ~OrderSession() override;

    // Loads the catalogue, the cart, the seat and starts the presence; the
    // session acts until stop().
    void start();
    // The screen went away: no poll, no presence, no scans; the seat is left.
    void stop();
    bool isActive() const { return m_active; }
    static bool alive(const QPointer<OrderSession> &self) { return self && self->m_active; }

    const OrderUses &uses() const { return m_core.uses; }
    Router *router() const { return m_core.router; }
    const OrderSeat &seat() const { return m_core.seat; }
    const std::optional<Seat> &seatRecord() const { return m_seatRecord; }
    QString title() const;
    // The cart is being moved or split: the screen takes no taps, scans or sends.
    bool isMoving() const { return m_core.cart.isTransferring; }
    // The units on the cart.
    int cartItemCount() const;

    // ---- catalogue and settings ----
    const CatalogData *catalog() const { return m_core.catalog(); }
    // "loading", "error" or "ready" and the failure's text.
    QString catalogStatus() const;
    QString catalogError() const;
    void retryCatalog();
    // The catalogue's records that did not read and were left out, named
    // ("Produkt Bruschetta nicht lesbar · …"); empty when all read.
    QString catalogNotice() const;
    bool erpEnabled() const;
    bool showAllCategories() const;
    // The kitchen monitor receives the orders (the branch's output mode).
    bool isMonitorEnabled() const;
    // The branch's warehouse catalogue of direct sale, none elsewhere or while it loads.
    const WarehouseCatalog *warehouseCatalog() const;

    // ---- the product search of both catalogues ----
    QString searchQuery() const { return m_searchQuery; }
    void setSearchText(const QString &text);  // debounced 300 ms
    void clearSearch();
    // Ends the search now; a keystroke still waiting may start it again.
    void clearQuery();
    // Empties the query and the field at once (a scan never stays in it).
    void emptySearch();

    // ---- actions shared by the parts ----
    // Runs a waiter's action that ends in a save; a refused or failed save
    // tells the waiter which action (`action`, e.g. "+1 Cola") was not stored.
    void book(QCoro::Task<void> task, QString action = {});
    void showSnack(const QString &text, MessageKind kind, std::chrono::milliseconds duration);
    // "Abschließen" of a special booking seat ("Platz leeren" once booked).
    void submitSpecialBooking();
    bool isSpecialBookingBooked() const { return m_core.seat.isSpecialBooking() && m_special->isBooked(); }
    // A code from the wedge scanner.
    void scanned(const QString &code);
    QCoro::Task<void> loadSeatInfo();

    // ---- the parts ----
    OrderScreenCore &core() { return m_core; }
    const OrderScreenCore &core() const { return m_core; }
    CartSync &cartSync() { return *m_cartSync; }
    SeatPresence &presence() { return *m_presence; }
    OrderBooking &booking() { return *m_booking; }
    KitchenAndCancellations &kitchen() { return *m_kitchen; }
    const KitchenAndCancellations &kitchen() const { return *m_kitchen; }
    WarehouseScanning &scanning() { return *m_scanning; }
    SpecialBooking &specialBooking() { return *m_special; }
    MoveAndSplit &moves() { return *m_moves; }
    CheckoutStart &checkoutStart() { return *m_checkoutStart; }
    VoucherSale &voucherSale() { return *m_voucherSale; }
    WedgeScanFilter &wedge() { return *m_wedge; }

signals:
    void seatChanged();
    void flagsChanged();
    void linesChanged();
    void otherClientsChanged();
    void catalogChanged();
    void settingsChanged();
    void searchChanged();
    void directSaleChanged();
    // The search field's text is emptied / the field takes the focus.
    void searchFieldCleared();
    void searchFieldFocusRequested();
    void scrollCartToEnd();
    // The cart changed before "Stornieren" reached the server: ask again.
    void clearCartRefused();
    // Every snack bar of the screen (the screen hands it to the app's toasts).
    void snackShown(const QString &text, velquarin::MessageKind kind, int durationMs);

private:
    void onSeatLost(const QString &message);
    void goToMap();
    static QString notStored(const QString &action, const QString &error);
    static QString notStoredAfterConflict(const QString &action);

    OrderScreenCore m_core;
    bool m_active = false;
    std::unique_ptr<CartSync> m_cartSync;
    std::unique_ptr<SeatPresence> m_presence;
    std::unique_ptr<OrderBooking> m_booking;
    std::unique_ptr<KitchenAndCancellations> m_kitchen;
    std::unique_ptr<WarehouseScanning> m_scanning;
    std::unique_ptr<SpecialBooking> m_special;
    std::unique_ptr<MoveAndSplit> m_moves;
    std::unique_ptr<CheckoutStart> m_checkoutStart;
    std::unique_ptr<VoucherSale> m_voucherSale;
    std::unique_ptr<WedgeScanFilter> m_wedge;
    std::unique_ptr<Debouncer> m_searchDebouncer;
    std::optional<Seat> m_seatRecord;
    QString m_searchQuery;
};

}  // namespace velquarin
