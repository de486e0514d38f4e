#pragma once
// The order screen of one seat: a table, the counter ("kiosk"), direct sale,
// a special booking, a deposit return, a customer's seat or the voucher sale.
//
// One QML-facing state made of parts by concern, each in files of its own
// and testable alone over an OrderScreenCore:
//   CartSync                 load, save chain, conflict adoption, poll
//   SeatPresence             who else has the seat open; starts the poll
//   OrderBooking             adding products, sides, deposits, plus
//   KitchenAndCancellations  send to kitchen/bar, minus with the
//                            cancellation queue, the way back to the map
// Leaving (back, "Tische", swipe, direct-sale switch) and start-up live here.
#include "order/presentation/cart_sync.h"
#include "order/presentation/checkout_start.h"
#include "order/presentation/kitchen_and_cancellations.h"
#include "order/presentation/move_and_split.h"
#include "order/presentation/split_dialog.h"
#include "order/presentation/order_booking.h"
#include "order/presentation/order_screen_core.h"
#include "order/presentation/seat_presence.h"
#include "order/presentation/special_booking.h"
#include "order/presentation/voucher_sale.h"
#include "order/presentation/warehouse_scan_sheet.h"
#include "order/presentation/warehouse_scanning.h"
#include "order/presentation/wedge_scanner.h"

#include "models/map_data.h"
#include "models/payment_method.h"
#include "screen/screen_state.h"

#include <QCoro/QCoroTask>
#include <QVariantList>

#include <memory>
#include <optional>

namespace velquarin {

class Debouncer;
struct CartLineRow;
template <typename Row, typename Key>
class DiffingListModel;

class OrderScreenState : public ScreenState {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString branchId READ branchId WRITE setBranchId NOTIFY seatChanged)
    Q_PROPERTY(QString seatId READ seatId WRITE setSeatId NOTIFY seatChanged)
    Q_PROPERTY(QString title READ title NOTIFY seatChanged)
    Q_PROPERTY(bool isDirectSale READ isDirectSale NOTIFY seatChanged)
    Q_PROPERTY(bool isKioskMode READ isKioskMode NOTIFY seatChanged)
    Q_PROPERTY(bool isVoucherSale READ isVoucherSale NOTIFY seatChanged)
    Q_PROPERTY(bool isSpecialBooking READ isSpecialBooking NOTIFY seatChanged)
    Q_PROPERTY(bool isDepositReturn READ isDepositReturn NOTIFY seatChanged)
    Q_PROPERTY(bool loadingCart READ isLoadingCart NOTIFY flagsChanged)
    Q_PROPERTY(bool saving READ isSaving NOTIFY flagsChanged)
    Q_PROPERTY(bool sending READ isSending NOTIFY flagsChanged)
    Q_PROPERTY(bool checkingOut READ isCheckingOut NOTIFY flagsChanged)
    // A move or split runs: the screen takes no taps, scans or sends until it ended.
    Q_PROPERTY(bool moving READ isMoving NOTIFY flagsChanged)
    // A special booking went through but its seat is not cleared yet.
    Q_PROPERTY(bool specialBookingBooked READ isSpecialBookingBooked NOTIFY flagsChanged)
    Q_PROPERTY(QObject *cartLines READ cartLinesModel CONSTANT)
    Q_PROPERTY(bool hasUnprintedUnits READ hasUnprintedUnits NOTIFY linesChanged)
    Q_PROPERTY(int cartItemCount READ cartItemCount NOTIFY linesChanged)
    Q_PROPERTY(double cartTotal READ cartTotal NOTIFY linesChanged)
    Q_PROPERTY(QString cartTotalText READ cartTotalText NOTIFY linesChanged)
    Q_PROPERTY(QVariantList otherClients READ otherClients NOTIFY otherClientsChanged)
    Q_PROPERTY(QString otherClientNames READ otherClientNames NOTIFY otherClientsChanged)
    Q_PROPERTY(QString currentStaffName READ currentStaffName NOTIFY otherClientsChanged)
    Q_PROPERTY(QString catalogStatus READ catalogStatus NOTIFY catalogChanged)
    Q_PROPERTY(QString catalogError READ catalogError NOTIFY catalogChanged)
    Q_PROPERTY(bool erpEnabled READ erpEnabled NOTIFY settingsChanged)
    Q_PROPERTY(QString selectedCategoryId READ selectedCategoryId NOTIFY categoryChanged)
    Q_PROPERTY(QString selectedMetaCategoryId READ selectedMetaCategoryId NOTIFY categoryChanged)
    Q_PROPERTY(QString searchQuery READ searchQuery NOTIFY searchChanged)
    Q_PROPERTY(QVariantList categories READ categories NOTIFY categoryChanged)
    Q_PROPERTY(QVariantList metaCategories READ metaCategories NOTIFY categoryChanged)
    Q_PROPERTY(bool showAllCategories READ showAllCategories NOTIFY settingsChanged)
    Q_PROPERTY(QObject *products READ productsModel CONSTANT)
    Q_PROPERTY(QObject *sideGroupSelection READ sideGroupSelection CONSTANT)
    Q_PROPERTY(QVariantList offeredSides READ offeredSidesList NOTIFY dialogRequested)
    Q_PROPERTY(QString dialogTitle READ dialogTitle NOTIFY dialogRequested)
    Q_PROPERTY(bool searchHasFocus READ searchHasFocus WRITE setSearchHasFocus NOTIFY searchFocusChanged)
    // Direct sale: the warehouse catalogue ("loading", "error", "ready"),
    // its chips, the chosen category and the two grids.
    Q_PROPERTY(bool directSaleSearching READ isDirectSaleSearching NOTIFY directSaleChanged)
    Q_PROPERTY(QString directSaleStatus READ directSaleStatus NOTIFY directSaleChanged)
    Q_PROPERTY(QString directSaleError READ directSaleError NOTIFY directSaleChanged)
    Q_PROPERTY(QVariantList directSaleChips READ directSaleChipList NOTIFY directSaleChanged)
    Q_PROPERTY(QString directSaleCategoryId READ directSaleCategoryId NOTIFY directSaleChanged)
    Q_PROPERTY(bool stockTracking READ stockTracking NOTIFY directSaleChanged)
    Q_PROPERTY(QObject *directSaleProducts READ directSaleProductsModel CONSTANT)
    Q_PROPERTY(QObject *warehouseTiles READ warehouseTilesModel CONSTANT)
    Q_PROPERTY(QObject *scanSheet READ scanSheetObject CONSTANT)
    // The target choice of "Umbuchen" and of a split part's move.
    Q_PROPERTY(velquarin::SeatPicker *seatPicker READ seatPicker CONSTANT)
    Q_PROPERTY(velquarin::SplitDialog *splitDialog READ splitDialog CONSTANT)
    // The voucher sale form of the voucher-sale seat (none until attached).
    Q_PROPERTY(QObject *voucherSale READ voucherSaleObject NOTIFY seatChanged)
public:
    explicit OrderScreenState(QObject *parent = nullptr);
    ~OrderScreenState() override;

    // ---- seat ----
    QString branchId() const { return m_seat.branchId; }
    QString seatId() const { return m_seat.seatId; }
    void setBranchId(const QString &id);
    void setSeatId(const QString &id);
    QString title() const;
    bool isDirectSale() const { return seat().isDirectSale(); }
    bool isKioskMode() const { return seat().isKioskMode(); }
    bool isVoucherSale() const { return seat().isVoucherSale(); }
    bool isSpecialBooking() const { return seat().isSpecialBooking(); }
    bool isDepositReturn() const { return seat().isDepositReturn(); }
    const std::optional<Seat> &seatRecord() const { return m_seatRecord; }

    // ---- cart ----
    bool isLoadingCart() const { return m_started ? m_core->cart.isLoadingCart : false; }
    bool isSaving() const { return m_core && m_core->cart.isSaving; }
    bool isSending() const { return m_core && m_core->cart.isSendingToKitchen; }
    bool isCheckingOut() const { return m_core && m_core->cart.isCheckingOut; }
    bool isMoving() const { return m_core && m_core->cart.isTransferring; }
    QObject *cartLinesModel() const;
    bool hasUnprintedUnits() const { return m_kitchen && m_kitchen->hasUnprintedUnits(); }
    // The kitchen monitor receives the orders (the branch's output mode).
    bool isMonitorEnabled() const;
    // Units not yet sent (or, with the monitor, not yet accepted) of a line.
    qint64 newItemsCount(const LocalCartItem &line) const;
    static QString formatNewItemsLabel(qint64 count) { return count > 1 ? QString::number(count) + QStringLiteral(" neu") : QStringLiteral("neu"); }
    // The name a line card shows.
    QString shownName(const LocalCartItem &line) const;
    // The sides grouped by group name in first-seen order: [{group, sides: [{name, negative, priceText}]}].
    static QVariantList groupedSides(const std::vector<Side> &sides);
    int cartItemCount() const;
    double cartTotal() const;
    QString cartTotalText() const;
    const OrderCartData &cart() const { return m_core->cart; }

    // ---- other devices ----
    QVariantList otherClients() const;
    QString otherClientNames() const;
    QString currentStaffName() const;

    // ---- catalogue and search ----
    QString catalogStatus() const;
    QString catalogError() const;
    bool erpEnabled() const;
    QString selectedCategoryId() const { return m_selectedCategoryId.value_or(QString()); }
    QString selectedMetaCategoryId() const { return m_selectedMetaCategoryId.value_or(QString()); }
    QString searchQuery() const { return m_searchQuery; }
    bool searchHasFocus() const { return m_searchHasFocus; }
    void setSearchHasFocus(bool focus);
    // Chooses the first meta-category and category once.
    void ensureInitialCategorySelection(const CatalogData &catalog);
    Q_INVOKABLE void setSearchText(const QString &text);  // debounced 300 ms
    Q_INVOKABLE void clearSearch();

    // ---- catalogue panel ----
    QVariantList categories() const;
    QVariantList metaCategories() const;
    bool showAllCategories() const;
    QObject *productsModel() const;
    QObject *sideGroupSelection() const;
    QVariantList offeredSidesList() const { return m_offeredSides; }
    QString dialogTitle() const { return m_dialogProduct ? (m_dialogProduct->shortLabel && !m_dialogProduct->shortLabel->isEmpty() ? *m_dialogProduct->shortLabel : m_dialogProduct->name) : QString(); }
    Q_INVOKABLE void selectCategory(const QString &id);
    Q_INVOKABLE void selectMetaCategory(const QString &id);
    // A tap on a product: books it, or asks for the dialog it needs first
    // (dialogRequested with "flexiblePrice", "sideGroups" or "sides").
    Q_INVOKABLE void tapProduct(const QString &productId);
    Q_INVOKABLE void confirmSideGroups(const QString &notes);
    Q_INVOKABLE void confirmSides(const QStringList &sideIds, const QString &notes);
    // Checks the typed price and description; false keeps the dialog open.
    Q_INVOKABLE bool confirmFlexiblePrice(const QString &priceText, const QString &description);
    // The keypad dialog: a quantity and an optional note.
    Q_INVOKABLE void addQuantity(const QString &productId, int quantity, const QString &note);

    // ---- warehouse articles, direct sale and special bookings ----
    bool isDirectSaleSearching() const { return m_scanning && m_scanning->isDirectSaleSearching(); }
    QString directSaleStatus() const;
    QString directSaleError() const;
    QVariantList directSaleChipList() const;
    QString directSaleCategoryId() const { return m_directSaleCategoryId.value_or(QString()); }
    bool stockTracking() const;
    QObject *directSaleProductsModel() const;
    QObject *warehouseTilesModel() const;
    Q_INVOKABLE void submitDirectSaleSearch(const QString &text);
    Q_INVOKABLE void selectDirectSaleCategory(const QString &id);
    Q_INVOKABLE void reloadDirectSale();
    // A tap on an article tile (no save: the next save takes it along).
    Q_INVOKABLE void tapWarehouseArticle(const QString &warehouseId);
    // "Abschließen" of a special booking seat ("Platz leeren" once booked).
    Q_INVOKABLE void submitSpecialBooking();
    bool isSpecialBookingBooked() const { return m_special && isSpecialBooking() && m_special->isBooked(); }
    // "Bezahlen" (on a special booking seat "Abschließen").
    Q_INVOKABLE void checkout();
    // The scan sheet reads the scanner into its own field while it is open.
    Q_INVOKABLE void setScanSheetOpen(bool open);
    // A page over the order screen (the ticket log) takes no scans for it.
    Q_INVOKABLE void setPageActive(bool active);
    // The scan sheet's chosen article: booked when available, then saved.
    Q_INVOKABLE void bookFromScanSheet(QObject *sheet);
    WedgeScanFilter &wedge() { return *m_wedge; }
    QObject *scanSheetObject() { return &m_scanSheet; }
    WarehouseScanSheetState &scanSheet() { return m_scanSheet; }

    // ---- actions ----
    Q_INVOKABLE void leave();
    Q_INVOKABLE void switchToDirectSale();
    Q_INVOKABLE void showTicketLog();
    Q_INVOKABLE void openWarehouseScanner();
    Q_INVOKABLE void increase(int index);
    Q_INVOKABLE void decrease(int index);
    Q_INVOKABLE void send();
    // "Stornieren" confirmed in its dialog.
    Q_INVOKABLE void clearCart();
    // "Umbuchen" and "Splitten".
    Q_INVOKABLE void showTransferDialog();
    Q_INVOKABLE void showSplitDialog();
    SeatPicker *seatPicker() { return &m_seatPicker; }
    SplitDialog *splitDialog() { return &m_splitDialog; }
    QCoro::Task<void> leaveOrderScreen();
    QCoro::Task<void> navigateToDirectSale();
    QCoro::Task<void> loadSeatInfo();
    QObject *voucherSaleObject() const { return m_voucherSale.get(); }

    // ---- the parts ----
    CartSync &cartSync() { return *m_cartSync; }
    SeatPresence &presence() { return *m_presence; }
    OrderBooking &booking() { return *m_booking; }
    KitchenAndCancellations &kitchen() { return *m_kitchen; }
    WarehouseScanning &scanning() { return *m_scanning; }
    SpecialBooking &specialBooking() { return *m_special; }
    MoveAndSplit &moves() { return *m_moves; }
    CheckoutStart &checkoutStart() { return *m_checkoutStart; }
    VoucherSale &voucherSale() { return *m_voucherSale; }
    OrderScreenCore &core() { return *m_core; }

    // Tests shorten the delays before the screen is attached.
    void setTimings(OrderTimings timings) { m_timings = timings; }
    void setClock(std::function<qint64()> nowMs) { m_clock = std::move(nowMs); }

    // "€12,50": the euro sign before the amount, decimal comma, no thousands separator.
    Q_INVOKABLE static QString formatCurrency(double amount);
    Q_INVOKABLE static QString formatAmount(double amount);
    // The postcode and city line of an address ("zip" and "city").
    static QString buildCityLine(const std::optional<QVariantMap> &address);

signals:
    void seatChanged();
    void flagsChanged();
    void linesChanged();
    void otherClientsChanged();
    void catalogChanged();
    void settingsChanged();
    void categoryChanged();
    void searchChanged();
    void searchFocusChanged();
    void directSaleChanged();
    // The search field's text is emptied / the field takes the focus.
    void searchFieldCleared();
    void searchFieldFocusRequested();
    // The warehouse scan sheet is to be shown.
    void scanSheetRequested();
    void scrollCartToEnd();
    void dialogRequested(const QString &kind);
    // Every snack bar of the screen (also handed to the app's toasts).
    void snackShown(const QString &text, int kind);
    // The ticket log of the seat, to be opened over the screen.
    void ticketLogRequested(const QString &seatId, const QString &seatName);

protected:
    void onAttached() override;
    void onDisposed() override;

private:
    const OrderSeat &seat() const { return m_core ? m_core->seat : m_seat; }
    void showSnack(const QString &text, MessageKind kind, std::chrono::milliseconds duration);
    void startWhenSeatKnown();
    bool m_started = false;

    OrderSeat m_seat;  // until attached; then the core's
    OrderTimings m_timings;
    std::function<qint64()> m_clock;
    std::unique_ptr<OrderScreenCore> m_core;
    std::unique_ptr<CartSync> m_cartSync;
    std::unique_ptr<SeatPresence> m_presence;
    std::unique_ptr<OrderBooking> m_booking;
    std::unique_ptr<KitchenAndCancellations> m_kitchen;
    std::unique_ptr<WarehouseScanning> m_scanning;
    std::unique_ptr<SpecialBooking> m_special;
    std::unique_ptr<WedgeScanFilter> m_wedge;
    void onScanned(const QString &code);
    void onSeatLost(const QString &message);
    void emptySearch();
    void refreshDirectSale();
    const WarehouseCatalog *warehouseCatalog() const;
    std::optional<QString> m_directSaleCategoryId;
    WarehouseScanSheetState m_scanSheet;
    bool m_scanSheetOpen = false;
    bool m_pageActive = true;
    void updateWedge();
    std::unique_ptr<DiffingListModel<struct ProductTile, QString>> m_directSaleProducts;
    std::unique_ptr<DiffingListModel<struct WarehouseTile, QString>> m_warehouseTiles;
    SeatPicker m_seatPicker;
    SplitDialog m_splitDialog;
    std::unique_ptr<MoveAndSplit> m_moves;
    std::unique_ptr<CheckoutStart> m_checkoutStart;
    std::unique_ptr<VoucherSale> m_voucherSale;
    std::unique_ptr<Debouncer> m_searchDebouncer;
    void refreshLineModel();
    void refreshProducts();
    // Runs a waiter's action that ends in a save; a refused or failed save
    // tells the waiter which action (`action`, e.g. "+1 Cola") was not stored.
    void book(QCoro::Task<void> task, QString action = {});
    static QString notStored(const QString &action, const QString &error);
    static QString notStoredAfterConflict(const QString &action);
    std::unique_ptr<DiffingListModel<struct ProductTile, QString>> m_productModel;
    std::unique_ptr<class SideGroupSelection> m_sideGroups;
    std::unique_ptr<DiffingListModel<CartLineRow, QString>> m_lineModel;
    std::optional<Product> m_dialogProduct;
    qint64 m_dialogQuantity = 1;
    QVariantList m_offeredSides;

    std::optional<Seat> m_seatRecord;
    std::optional<QString> m_selectedCategoryId;
    std::optional<QString> m_selectedMetaCategoryId;
    QString m_searchQuery;
    bool m_searchHasFocus = false;
};

}  // namespace velquarin
