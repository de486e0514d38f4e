#pragma once
#include "map/presentation/table_map_part.h"
#include "utils/diffing_list_model.h"

#include <QSet>
#include <QVariantMap>

#include <QCoro/QCoroTask>

#include <chrono>

#include <optional>

namespace velquarin {

// The table map's pre-order list: the pre-orders of a pre-orders section,
// narrowed by a time filter, a status filter (both stored) and a search;
// a tap loads a pre-order into its table's or customer's cart and opens it.
// Owns its filters, its search and its model. The map page wires it to the
// map's core and the selected section; PreOrderList.qml, its filter
// buttons and its details dialog are given only this object.
class PreOrderListPart : public velquarin::TableMapPart {
    Q_OBJECT
    QML_ELEMENT
    // The section whose pre-orders are listed (the map's selected section);
    // another kind of section lists nothing.
    Q_PROPERTY(QString sectionId READ sectionId WRITE setSectionId NOTIFY sectionIdChanged)
    // Rows: "seatId", "name", "statusLabel", "statusColor", "articles",
    // "timeText", "relative", "overdue", "notes", "chips", "more".
    Q_PROPERTY(QAbstractItemModel *preOrders READ preOrderModel CONSTANT)
    Q_PROPERTY(QString preOrderSearch READ preOrderSearch WRITE setPreOrderSearch NOTIFY viewChanged)
    Q_PROPERTY(QString preOrderSummary READ preOrderSummary NOTIFY viewChanged)
    Q_PROPERTY(QString preOrderEmptyText READ preOrderEmptyText NOTIFY viewChanged)
    Q_PROPERTY(QString preOrderFilter READ preOrderFilter NOTIFY viewChanged)
    Q_PROPERTY(QString preOrderStatusFilter READ preOrderStatusFilter NOTIFY viewChanged)
public:
    struct PreOrderRow {
        SeatId seatId;
        QString name;
        QString statusLabel;
        QString statusColor;
        QString articles;
        QString timeText;
        QString relative;
        bool overdue = false;
        QString notes;
        QStringList chips;  // the first five items
        QString more;       // "+<n> weitere" beyond them
        bool operator==(const PreOrderRow &) const = default;
    };

    explicit PreOrderListPart(QObject *parent = nullptr);

    // The wait between the polls for a loaded pre-order's cart (300 ms).
    void setPreOrderPollInterval(std::chrono::milliseconds interval) { m_poll = interval; }

    QString sectionId() const { return m_sectionId; }
    void setSectionId(const QString &id);
    QAbstractItemModel *preOrderModel() { return &m_preOrders; }
    const DiffingListModel<PreOrderRow, SeatId> &preOrders() const { return m_preOrders; }
    QString preOrderSearch() const { return m_search; }
    void setPreOrderSearch(const QString &text);
    QString preOrderSummary() const { return m_summary; }
    QString preOrderEmptyText() const { return m_emptyText; }
    QString preOrderFilter() const { return m_filter; }
    QString preOrderStatusFilter() const { return m_statusFilter; }

    // The filter menus: set at once, then stored.
    Q_INVOKABLE void setPreOrderFilter(const QString &filter);
    Q_INVOKABLE void setPreOrderStatusFilter(const QString &filter);
    // "yyyy-MM-dd" of the date filter's date, else today (the date picker's start).
    Q_INVOKABLE QString preOrderFilterDate() const;
    // A tap on a pre-order card: loads it into its table's or customer's cart
    // and opens that order screen; a finished pre-order, or one without a
    // target, asks for its details instead (preOrderDetailsRequested).
    Q_INVOKABLE void openPreOrder(const QString &seatId);
    // The details dialog: "name", "timeText", "statusLabel", "statusColor",
    // "notes", "items" (each "quantity", "name", "total", "sides" with
    // "name" and "amount"), "total". Empty when the seat is not listed.
    Q_INVOKABLE QVariantMap preOrderDetails(const QString &seatId) const;

signals:
    void sectionIdChanged();
    void viewChanged();
    void preOrderDetailsRequested(const QString &seatId);

protected:
    void prepare(TableMapCore &core) override;
    void build(const MapData &data, const QDateTime &now) override;
    void clear() override;

private:
    const Seat *builtSeat(const SeatId &seat) const;
    QCoro::Task<void> loadPreOrderToCart(Seat seat);
    void changed();

    QString m_sectionId;
    QString m_filter = QStringLiteral("upcoming");
    QString m_statusFilter = QStringLiteral("open");
    QString m_search;
    QString m_summary;
    QString m_emptyText;
    std::chrono::milliseconds m_poll{300};
    QSet<SeatId> m_loading;
    DiffingListModel<PreOrderRow, SeatId> m_preOrders;
};

}  // namespace velquarin
