#pragma once
#include "models/ids.h"
#include "monitor/presentation/monitor_derivation.h"
#include "screen/screen_state.h"
#include "utils/diffing_list_model.h"

#include <QDateTime>
#include <QPointer>
#include <QSet>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace velquarin {

class NotificationSound;

// The kitchen monitor of one branch ("/monitor/<branchId>"): the carts sent
// to the kitchen and the bar that nobody has taken on yet, read from the
// branch's floor data (shared with the table map), refreshed every 5 s, a
// ping for new work, and "Erledigt" to report an order done.
//
// Branches whose orders go only to the printers ("printer-only") show the
// off view; the floor data are still watched and refreshed.
class KitchenMonitorScreenState : public velquarin::ScreenState {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString branchId READ branchId WRITE setBranchId NOTIFY branchChanged)
    Q_PROPERTY(View view READ view NOTIFY viewChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY viewChanged)
    // "all", "kitchen" or "bar"
    Q_PROPERTY(QString filter READ filterName NOTIFY filterChanged)
    Q_PROPERTY(QString emptyText READ emptyText NOTIFY filterChanged)
    Q_PROPERTY(bool soundOn READ soundOn NOTIFY flagsChanged)
    Q_PROPERTY(bool autoRefresh READ autoRefresh NOTIFY flagsChanged)
    Q_PROPERTY(int countAll READ countAll NOTIFY countsChanged)
    Q_PROPERTY(int countKitchen READ countKitchen NOTIFY countsChanged)
    Q_PROPERTY(int countBar READ countBar NOTIFY countsChanged)
    Q_PROPERTY(int queueCount READ queueCount NOTIFY countsChanged)
    // Rows: "cartId", "title", "ageText", "ageTone", "kitchenLines", "barLines".
    Q_PROPERTY(QAbstractItemModel *cards READ cardsModel CONSTANT)

public:
    // What the page shows: the floor data loading, the off view of a
    // printer-only branch, the data that failed, or the cards.
    enum class View { Loading, Off, Error, Monitor };
    Q_ENUM(View)

    explicit KitchenMonitorScreenState(QObject *parent = nullptr);
    ~KitchenMonitorScreenState() override;

    QString branchId() const { return m_branchId.toRoute(); }
    void setBranchId(const QString &id);
    View view() const;
    QString errorText() const;
    MonitorFilter filter() const { return m_filter; }
    QString filterName() const;
    QString emptyText() const;
    bool soundOn() const { return m_soundOn; }
    bool autoRefresh() const { return m_autoRefresh; }
    int countAll() const { return m_counts.countAll; }
    int countKitchen() const { return m_counts.countKitchen; }
    int countBar() const { return m_counts.countBar; }
    int queueCount() const { return m_cards.count(); }
    QAbstractItemModel *cardsModel() { return &m_cards; }
    const std::vector<monitor::Card> &cards() const { return m_cards.rows(); }
    const QSet<QString> &completing() const { return m_completing; }

    // Tests shorten the refresh period and fix the clock of the age texts.
    void setRefreshInterval(std::chrono::milliseconds interval);
    void setClock(std::function<QDateTime()> now) { m_now = std::move(now); }

    Q_INVOKABLE void back();
    Q_INVOKABLE void setFilter(const QString &filter);
    Q_INVOKABLE void toggleSound();
    Q_INVOKABLE void toggleAutoRefresh();
    // The refresh button and "Erneut versuchen".
    Q_INVOKABLE void refresh();
    // A card's "Erledigt".
    Q_INVOKABLE void complete(const QString &cartId);
    Q_INVOKABLE int columnsFor(double width) const { return monitor::gridColumns(width); }

    QCoro::Task<void> handleCompleteOrder(QString cartId);

signals:
    void branchChanged();
    void viewChanged();
    void filterChanged();
    void flagsChanged();
    void countsChanged();

protected:
    void onAttached() override;
    void onDisposed() override;

private:
    AsyncValue<MapDataRef> &mapData() const;
    bool isOff() const;
    void afterFirstFrame();
    void startAutoRefresh();
    void onMapDataChanged();
    void onSettingsChanged();
    void redraw();
    void playNotificationSound();

    BranchId m_branchId;
    MonitorFilter m_filter = MonitorFilter::All;
    bool m_soundOn = true;
    bool m_autoRefresh = true;
    bool m_wasOff = false;
    QTimer m_refreshTimer;
    // Keys of the last derivation; none until the first one after the
    // monitor started or came back from the off view.
    std::optional<QSet<QString>> m_pendingKeys;
    QSet<QString> m_completing;
    // Completing ids that leave the set with the next floor data fetched:
    // their completion was answered (or their cart must be shown again).
    QSet<QString> m_releaseOnNextData;
    monitor::Derivation m_counts;
    std::unique_ptr<NotificationSound> m_sound;
    std::function<QDateTime()> m_now = [] { return QDateTime::currentDateTime(); };
    DiffingListModel<monitor::Card> m_cards;
};

}  // namespace velquarin
