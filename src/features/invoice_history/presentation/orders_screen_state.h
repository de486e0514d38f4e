#pragma once
#include "models/ids.h"
#include "models/order.h"
#include "models/message_kind.h"
#include "providers/async_value.h"
#include "services/order_history_service.h"
#include "screen/screen_state.h"
#include "utils/diffing_list_model.h"

#include <QPointer>
#include <QTimer>
#include <QVariantList>
#include <QVariantMap>

#include <QCoro/QCoroTask>
#include <QLoggingCategory>

#include <memory>
#include <optional>
#include <vector>

namespace velquarin {

Q_DECLARE_LOGGING_CATEGORY(lcOrders)

class ApiClient;
class LinkOpener;
class PrinterProviders;
class ShareSheet;
struct OrderPaymentMethod;

// What the work on one invoice uses (see InvoiceDetailPart).
struct InvoiceWorkUses {
    ApiClient &api;
    PrinterProviders &printers;
    LinkOpener &links;
    ShareSheet &shares;
    AsyncValue<std::vector<OrderPaymentMethod>> &paymentMethods;  // the choices of a change of method
    BranchId branch;                                              // the list's
};

enum class OrderFilter { all, today, paid, canceled };

// One loaded invoice list (with the invoices left out as unreadable); its
// identity is what the filter memo compares.
using OrderList = std::shared_ptr<const InvoiceList>;

// The invoice list of a branch (GET /api/pos/orders/<branchId>, "?all=1"
// only for the filter "Alle"). Raises the API client's error, or
// JsonFormatError for an answer without a list of invoices; an invoice that
// does not read is left out and named.
QCoro::Task<OrderList> fetchOrders(ApiClient &api, BranchId branch, bool all);

// The figures of the invoice detail, as shown: rows of label and value.
struct DetailRow {
    QString label;
    QString value;
    bool operator==(const DetailRow &) const = default;
};
// "€12.50": the invoice history writes amounts with a point.
QString historyMoney(double amount);
// One "MwSt <rate>%" row per whole rate, rates ascending; the rows add up
// to the invoice's tax.
std::vector<DetailRow> taxBreakdownRows(const Order &order);
// Zwischensumme, the breakdown, MwSt gesamt, Trinkgeld, the voucher and Gesamt.
std::vector<DetailRow> totalsRows(const Order &order);
// An invoice as a card and the detail name it: "Storniert", "Bezahlt" or
// "Offen" and its tone, "dd.MM.yyyy HH:mm", "<section> - <seat>".
QString invoiceBadge(const Order &order);
QString invoiceBadgeTone(const Order &order);
QString invoiceTimeText(const Order &order);
QString invoicePlace(const Order &order);
// The discount line under an item ("Rabatt -25% (statt €10.00): -€2.50"), or empty.
QString lineDiscountText(const OrderItem &item);

// The receipt of a reprint, from the server's whole invoice record. Raises
// JsonFormatError for a value of the wrong kind and std::runtime_error for a
// "createdAt" that is no date-time.
struct CustomerReceipt;
CustomerReceipt reprintReceipt(const QJsonObject &invoice);

// The invoice history (the screen keeps its established name, OrdersScreen):
// "/orders/<branchId>", the booked invoices of a branch, filtered and
// searched, one of them in detail, with reprint, A4 invoice, receipt link
// and the corrections (cancel, change of payment method, restore).
//
// The shell holds the list, its filter and search and the selection; the
// page declares the detail's part over it (InvoiceDetailPart: the figures, the
// work on the selected invoice, its buttons and dialogs).
class OrdersScreenState : public velquarin::ScreenState {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString branchId READ branchId WRITE setBranchId NOTIFY branchChanged)
    // "all", "today", "paid" or "canceled"
    Q_PROPERTY(QString filter READ filterName WRITE setFilterName NOTIFY filterChanged)
    Q_PROPERTY(QString searchQuery READ searchQuery NOTIFY filterChanged)
    Q_PROPERTY(Status status READ status NOTIFY listChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY listChanged)
    Q_PROPERTY(bool refreshing READ refreshing NOTIFY listChanged)
    // Rows: "orderId", "number", "badge", "badgeTone", "place", "staff", "time", "amount", "selected".
    Q_PROPERTY(QAbstractItemModel *orders READ ordersModel CONSTANT)
    Q_PROPERTY(int orderCount READ orderCount NOTIFY listChanged)
    // The invoices of the answer the till could not read and left out,
    // named; empty when all read.
    Q_PROPERTY(QString unreadableNotice READ unreadableNotice NOTIFY listChanged)
    Q_PROPERTY(bool hasSelection READ hasSelection NOTIFY selectionChanged)

public:
    // What the list shows: its first load, the error, or the invoices.
    enum class Status { Loading, Error, Data };
    Q_ENUM(Status)

    struct Card {
        QString orderId;
        QString number;
        QString badge;
        QString badgeTone;
        QString place;
        QString staff;
        QString time;
        QString amount;
        bool selected = false;
        bool operator==(const Card &) const = default;
    };

    explicit OrdersScreenState(QObject *parent = nullptr);
    ~OrdersScreenState() override;

    QString branchId() const { return m_branchId.toRoute(); }
    void setBranchId(const QString &id);
    OrderFilter filter() const { return m_filter; }
    void setFilter(OrderFilter filter);
    QString filterName() const;
    void setFilterName(const QString &name);
    QString searchQuery() const { return m_searchQuery; }
    Status status() const;
    QString errorText() const;
    bool refreshing() const { return m_refreshing; }
    QAbstractItemModel *ordersModel() { return &m_cards; }
    const std::vector<Card> &cards() const { return m_cards.rows(); }
    int orderCount() const { return int(m_cards.rows().size()); }
    QString unreadableNotice() const;
    bool hasSelection() const { return m_selected.has_value(); }
    const std::optional<Order> &selectedOrder() const { return m_selected; }

    // The shown list for the current filter and search (memo on the list's identity).
    const std::vector<Order> &filterOrders(const OrderList &orders);
    // The loaded list of the current key, if any.
    OrderList loadedOrders() const;

    // Every change of the search field (applied after 400 ms without another).
    Q_INVOKABLE void searchTextEdited(const QString &text);
    // The clear button: empty at once.
    Q_INVOKABLE void clearSearch();
    Q_INVOKABLE void selectOrder(const QString &orderId);
    Q_INVOKABLE void clearSelection();
    // The app bar's back button; `wide` is the layout in force.
    Q_INVOKABLE void back(bool wide);
    // The reload button and "Erneut versuchen".
    Q_INVOKABLE void reload();
    // Pull to refresh: `refreshing` stays true until the answer arrives.
    Q_INVOKABLE void pullToRefresh();

    // What the detail's work uses, while the screen is shown.
    std::optional<InvoiceWorkUses> invoiceWorkUses() const;
    // The list asks the server again (after a correction).
    void invalidateOrders();
    void toast(const QString &text, MessageKind type);

signals:
    void branchChanged();
    void filterChanged();
    void listChanged();
    void selectionChanged();

protected:
    void onAttached() override;
    void onDisposed() override;

private:
    void watchOrders();
    void rebuild();

    BranchId m_branchId;
    OrderFilter m_filter = OrderFilter::today;
    QString m_searchQuery;
    QString m_pendingSearch;
    QTimer m_searchDebouncer;
    std::optional<Order> m_selected;
    bool m_refreshing = false;

    // The list of the current key only: a key that is left is dropped.
    std::unique_ptr<AsyncValue<OrderList>> m_orders;
    bool m_ordersAll = false;

    struct Memo {
        OrderList input;
        OrderFilter filter;
        QString search;
        std::vector<Order> result;
    };
    std::optional<Memo> m_memo;
    DiffingListModel<Card> m_cards;
};

}  // namespace velquarin
