#pragma once
#include "models/bonier.h"
#include "models/ids.h"
#include "screen/screen_state.h"
#include "utils/diffing_list_model.h"

#include <QColor>
#include <QHash>
#include <QVariantList>

#include <QCoro/QCoroTask>

#include <functional>
#include <vector>

namespace velquarin {

// The ticket log of one seat, a page pushed over the table map or the order
// screen: what was sent to kitchen and bar, cancelled, cleared, moved and
// paid, either for the seat's active order or everything since the last
// closing. Read-only; every toggle, refresh and retry loads again, and only
// the newest load may change the page.
class BonierProtokollScreenState : public velquarin::ScreenState {
    Q_OBJECT
    QML_ELEMENT
    // Set before the page is attached: the seat's id as the floor data has
    // it ("/seat/<id>"), its name for the title, and the branch id.
    Q_PROPERTY(QString seatId READ seatId WRITE setSeatId NOTIFY seatChanged)
    Q_PROPERTY(QString seatName READ seatName WRITE setSeatName NOTIFY seatChanged)
    Q_PROPERTY(QString branchId READ branchId WRITE setBranchId NOTIFY seatChanged)
    Q_PROPERTY(bool showAll READ showAll NOTIFY stateChanged)
    Q_PROPERTY(bool loading READ isLoading NOTIFY stateChanged)
    Q_PROPERTY(QString error READ error NOTIFY stateChanged)
    // Whether the last successful load had entries at all (before filtering).
    Q_PROPERTY(bool hasEntries READ hasEntries NOTIFY stateChanged)
    // Rows: "entryId", "kind" (BonierAction name), "title", "time",
    // "staffName", "positions", "move", "items" (list of {quantity, name,
    // hasNote, total}).
    Q_PROPERTY(QAbstractItemModel *cards READ cardModel CONSTANT)

public:
    struct Card {
        QString entryId;
        QString kind;
        QString title;
        QString time;
        QString staffName;
        QString positions;  // "<n> Pos." on a kitchen send with items
        QString move;       // "<from> → <to>" on a move with both seats
        QVariantList items;
        bool operator==(const Card &) const = default;
    };
    using Fetch = std::function<QCoro::Task<std::vector<BonierEntry>>(SeatId seat, bool activeOnly, BranchId branch,
                                                                     bool sinceLastClosing)>;

    explicit BonierProtokollScreenState(QObject *parent = nullptr);
    ~BonierProtokollScreenState() override;

    QString seatId() const { return m_seat.isEmpty() ? QString() : m_seat.toServer(); }
    void setSeatId(const QString &id);
    QString seatName() const { return m_seatName; }
    void setSeatName(const QString &name);
    QString branchId() const { return m_branch.toRoute(); }
    void setBranchId(const QString &id);
    bool showAll() const { return m_showAll; }
    bool isLoading() const { return m_loading; }
    QString error() const { return m_error; }
    bool hasEntries() const { return !m_entries.empty(); }
    QAbstractItemModel *cardModel() { return &m_cards; }
    const std::vector<Card> &cards() const { return m_cards.rows(); }

    // Refresh button, "Erneut versuchen", pull to refresh.
    Q_INVOKABLE void reload();
    // The title bar's switch: active order <-> everything since the last closing.
    Q_INVOKABLE void toggleShowAll();
    Q_INVOKABLE static QColor actionColor(const QString &kind, bool dark);

    QCoro::Task<void> loadData();

    // Tests replace the server read (overlapping loads).
    void setFetch(Fetch fetch) { m_fetch = std::move(fetch); }

    // The entries the page shows: of several carts only the one with the
    // most entries (the first of equal ones), and only the kinds worth
    // showing (sends, removals, clears, moves, payments).
    static std::vector<BonierEntry> relevantEntries(const std::vector<BonierEntry> &entries);
    // The cards of the shown entries; kitchen sends are numbered from the
    // bottom of the list up.
    static std::vector<Card> cardsFor(const std::vector<BonierEntry> &shown, const QHash<SeatId, QString> &seatNames);
    // The seat's name from the floor data, else its bare id.
    static QString seatNameOf(const QHash<SeatId, QString> &seatNames, const SeatId &seat);

signals:
    void seatChanged();
    void stateChanged();

protected:
    void onAttached() override;

private:
    void setLoadState(bool loading, const QString &error);

    SeatId m_seat;
    QString m_seatName;
    BranchId m_branch;
    bool m_showAll = false;
    bool m_loading = true;
    QString m_error;
    std::vector<BonierEntry> m_entries;
    QHash<SeatId, QString> m_seatNames;
    quint64 m_loadGeneration = 0;
    Fetch m_fetch;
    DiffingListModel<Card> m_cards;
};

}  // namespace velquarin
