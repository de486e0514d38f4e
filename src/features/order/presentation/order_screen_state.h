#pragma once
// The order screen of one seat: a table, the counter ("kiosk"), direct sale,
// a special booking, a deposit return, a customer's seat or the voucher sale.
//
// The shell of the screen: it takes the seat and branch from the route,
// creates the OrderSession once both are known, and leaves (back, "Tische",
// swipe, direct-sale switch). It also owns what lies over the whole screen:
// the scan sheet, the seat picker of "Umbuchen", the split dialog and the
// voucher-sale form.
//
// Rule: OrderScreen.qml declares the screen parts (OrderCatalogPart,
// OrderDirectSalePart, OrderCartPart, OrderDialogsPart,
// OrderHeaderPart) next to this shell and wires each by
// `session: orderState.session`; every sub-view is given only its own part.
#include "order/presentation/order_screen_core.h"
#include "order/presentation/order_session.h"
#include "order/presentation/split_dialog.h"
#include "order/presentation/warehouse_scan_sheet.h"

#include "screen/screen_state.h"
#include "map/presentation/seat_picker.h"

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

namespace velquarin {

class AppContext;

// The app's services and the read models of branch `branchId` that an order
// screen's parts use.
OrderUses orderUses(AppContext &app, const BranchId &branch);

class OrderScreenState : public velquarin::ScreenState {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString branchId READ branchId WRITE setBranchId NOTIFY seatChanged)
    Q_PROPERTY(QString seatId READ seatId WRITE setSeatId NOTIFY seatChanged)
    Q_PROPERTY(bool isDirectSale READ isDirectSale NOTIFY seatChanged)
    Q_PROPERTY(bool isVoucherSale READ isVoucherSale NOTIFY seatChanged)
    Q_PROPERTY(bool loadingCart READ isLoadingCart NOTIFY flagsChanged)
    // The seat's cart did not read: why, for the waiter; empty once it reads.
    Q_PROPERTY(QString cartError READ cartError NOTIFY flagsChanged)
    // A move or split runs: the screen takes no taps, scans or sends until it ended.
    Q_PROPERTY(bool moving READ isMoving NOTIFY flagsChanged)
    // The sales catalogue: "loading", "error" or "ready", and the failure.
    Q_PROPERTY(QString catalogStatus READ catalogStatus NOTIFY catalogChanged)
    Q_PROPERTY(QString catalogError READ catalogError NOTIFY catalogChanged)
    // The catalogue's records the till could not read and left out, named.
    Q_PROPERTY(QString catalogNotice READ catalogNotice NOTIFY catalogChanged)
    // What the screen parts work on; none until the seat is known.
    Q_PROPERTY(velquarin::OrderSession *session READ session NOTIFY sessionChanged)
    Q_PROPERTY(QObject *scanSheet READ scanSheetObject CONSTANT)
    // The target choice of "Umbuchen" and of a split part's move.
    Q_PROPERTY(velquarin::SeatPicker *seatPicker READ seatPicker CONSTANT)
    Q_PROPERTY(velquarin::SplitDialog *splitDialog READ splitDialog CONSTANT)
    // The voucher sale form of the voucher-sale seat (none until started).
    Q_PROPERTY(QObject *voucherSale READ voucherSaleObject NOTIFY sessionChanged)
public:
    explicit OrderScreenState(QObject *parent = nullptr);
    ~OrderScreenState() override;

    // ---- seat ----
    QString branchId() const { return m_seat.branchId.toRoute(); }
    QString seatId() const { return m_seat.seatId.toRoute(); }
    void setBranchId(const QString &id);
    void setSeatId(const QString &id);
    bool isDirectSale() const { return seat().isDirectSale(); }
    bool isKioskMode() const { return seat().isKioskMode(); }
    bool isVoucherSale() const { return seat().isVoucherSale(); }
    bool isSpecialBooking() const { return seat().isSpecialBooking(); }
    bool isDepositReturn() const { return seat().isDepositReturn(); }
    const std::optional<Seat> &seatRecord() const;

    // ---- state of the whole screen ----
    bool isLoadingCart() const { return m_session ? m_session->core().cart.isLoadingCart : false; }
    QString cartError() const { return m_session ? m_session->core().cart.loadError : QString(); }
    // Reads the cart again after it did not read.
    Q_INVOKABLE void retryCart();
    bool isSaving() const { return m_session && m_session->core().cart.isSaving; }
    bool isCheckingOut() const { return m_session && m_session->core().cart.isCheckingOut; }
    bool isMoving() const { return m_session && m_session->isMoving(); }
    QString catalogStatus() const;
    QString catalogError() const;
    QString catalogNotice() const;
    OrderSession *session() const { return m_session.get(); }
    // Loads the catalogue again after a failed load.
    Q_INVOKABLE void retryCatalog();

    // ---- leaving ----
    Q_INVOKABLE void leave();
    Q_INVOKABLE void switchToDirectSale();
    QCoro::Task<void> leaveOrderScreen();
    QCoro::Task<void> navigateToDirectSale();
    // The ticket log of the seat, opened over the screen.
    Q_INVOKABLE void showTicketLog();

    // ---- the warehouse scanner ----
    Q_INVOKABLE void openWarehouseScanner();
    // The scan sheet reads the scanner into its own field while it is open.
    Q_INVOKABLE void setScanSheetOpen(bool open);
    // A page over the order screen (the ticket log) takes no scans for it.
    Q_INVOKABLE void setPageActive(bool active);
    // The scan sheet's chosen article: booked when available, then saved.
    Q_INVOKABLE void bookFromScanSheet(QObject *sheet);
    QObject *scanSheetObject() { return &m_scanSheet; }
    WarehouseScanSheetState &scanSheet() { return m_scanSheet; }

    SeatPicker *seatPicker() { return &m_seatPicker; }
    SplitDialog *splitDialog() { return &m_splitDialog; }
    QObject *voucherSaleObject() const { return m_session ? &m_session->voucherSale() : nullptr; }

    // ---- the session's parts (tests and the app reach them here) ----
    OrderScreenCore &core() { return m_session->core(); }
    const OrderCartData &cart() const { return m_session->core().cart; }
    CartSync &cartSync() { return m_session->cartSync(); }
    SeatPresence &presence() { return m_session->presence(); }
    OrderBooking &booking() { return m_session->booking(); }
    KitchenAndCancellations &kitchen() { return m_session->kitchen(); }
    WarehouseScanning &scanning() { return m_session->scanning(); }
    SpecialBooking &specialBooking() { return m_session->specialBooking(); }
    MoveAndSplit &moves() { return m_session->moves(); }
    CheckoutStart &checkoutStart() { return m_session->checkoutStart(); }
    VoucherSale &voucherSale() { return m_session->voucherSale(); }
    WedgeScanFilter &wedge() { return m_session->wedge(); }

    // Tests shorten the delays before the screen is attached.
    void setTimings(OrderTimings timings) { m_timings = timings; }
    void setClock(std::function<qint64()> nowMs) { m_clock = std::move(nowMs); }

signals:
    void seatChanged();
    void flagsChanged();
    void catalogChanged();
    void sessionChanged();
    // The warehouse scan sheet is to be shown.
    void scanSheetRequested();
    // The ticket log of the seat, to be opened over the screen.
    void ticketLogRequested(const QString &seatId, const QString &seatName);

protected:
    void onAttached() override;
    void onDisposed() override;

private:
    const OrderSeat &seat() const { return m_session ? m_session->seat() : m_seat; }
    void startWhenSeatKnown();
    void updateWedge();

    OrderSeat m_seat;  // until the session starts; then the session's
    OrderTimings m_timings;
    std::function<qint64()> m_clock;
    WarehouseScanSheetState m_scanSheet;
    SeatPicker m_seatPicker;
    SplitDialog m_splitDialog;
    std::unique_ptr<OrderSession> m_session;
    bool m_scanSheetOpen = false;
    bool m_pageActive = true;
};

}  // namespace velquarin
