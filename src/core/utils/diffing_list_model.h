#pragma once
#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QSet>

#include <algorithm>
#include <concepts>
#include <functional>
#include <utility>
#include <vector>

namespace velquarin {

// A list shown on screen that is refreshed by handing it the whole new list:
// apply() compares it with what the view shows, row by row and key by key,
// and tells the view only what changed (rows removed, inserted, moved; a
// dataChanged of exactly the changed roles of a changed row). It never resets
// the model, so delegates, scroll position and running animations survive a
// periodic refresh, and an unchanged refresh emits nothing at all.
//
// Use it by naming a key and the roles, then applying lists:
//
//     struct TableRow { QString seatId; QString name; double total = 0;
//                       bool operator==(const TableRow &) const = default; };
//
//     DiffingListModel<TableRow> tables(
//         [](const TableRow &r) { return r.seatId; },
//         {{"seatId", [](const TableRow &r) { return QVariant(r.seatId); }},
//          {"name",   [](const TableRow &r) { return QVariant(r.name); }},
//          {"total",  [](const TableRow &r) { return QVariant(r.total); }}});
//     tables.apply(rowsFromServer);            // on the UI thread
//
// QML binds the roles by name (`required property string name`) and reads
// `count`. Give the screen state a Q_PROPERTY of type QAbstractItemModel* (or
// QObject*) that returns the model.
//
// - Keys identify a row across refreshes and must be unique within a list;
//   a repeated key keeps its first row (later ones are dropped with a warning).
// - A row type with operator== is compared whole first, so an unchanged row
//   costs one comparison; the roles are only read for rows that differ.
// - Only the UI thread may call apply(); build the rows anywhere.
class DiffingListModelBase : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    using QAbstractListModel::QAbstractListModel;

    int count() const { return rowCount(); }
    QHash<int, QByteArray> roleNames() const override { return m_roleNames; }
    // The role id of a role name, or -1.
    int role(const QByteArray &name) const { return m_roleNames.key(name, -1); }

signals:
    void countChanged();

protected:
    static void warnDuplicateKey();

    QHash<int, QByteArray> m_roleNames;
};

template <typename Row, typename Key = QString>
class DiffingListModel : public DiffingListModelBase {
public:
    struct Role {
        QByteArray name;
        std::function<QVariant(const Row &)> value;
    };
    using KeyOf = std::function<Key(const Row &)>;

    DiffingListModel(KeyOf keyOf, QList<Role> roles, QObject *parent = nullptr)
        : DiffingListModelBase(parent), m_keyOf(std::move(keyOf)), m_roles(std::move(roles))
    {
        for (qsizetype i = 0; i < m_roles.size(); ++i)
            m_roleNames.insert(firstRole + int(i), m_roles[i].name);
    }

    int rowCount(const QModelIndex &parent = {}) const override
    {
        return parent.isValid() ? 0 : int(m_rows.size());
    }

    QVariant data(const QModelIndex &index, int role) const override
    {
        const int r = role - firstRole;
        if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid) || r < 0
            || r >= m_roles.size())
            return {};
        return m_roles[r].value(m_rows[size_t(index.row())]);
    }

    const std::vector<Row> &rows() const { return m_rows; }
    const Row &at(int row) const { return m_rows.at(size_t(row)); }
    Key keyAt(int row) const { return m_keyOf(at(row)); }
    // The row of a key, or -1.
    int indexOf(const Key &key) const
    {
        for (size_t i = 0; i < m_rows.size(); ++i)
            if (m_keyOf(m_rows[i]) == key)
                return int(i);
        return -1;
    }

    // Makes the model show `next`, emitting only the differences.
    void apply(std::vector<Row> next)
    {
        const int before = int(m_rows.size());
        dropRepeatedKeys(next);

        QSet<Key> wanted;
        wanted.reserve(qsizetype(next.size()));
        for (const Row &row : next)
            wanted.insert(m_keyOf(row));
        removeRowsNotIn(wanted);

        QSet<Key> kept;
        kept.reserve(qsizetype(m_rows.size()));
        for (const Row &row : m_rows)
            kept.insert(m_keyOf(row));

        for (size_t i = 0; i < next.size(); ++i) {
            const Key key = m_keyOf(next[i]);
            if (i < m_rows.size() && m_keyOf(m_rows[i]) == key) {
                update(i, std::move(next[i]));
                continue;
            }
            if (!kept.contains(key)) {
                // A run of new keys goes in as one insertion.
                size_t end = i + 1;
                while (end < next.size() && !kept.contains(m_keyOf(next[end])))
                    ++end;
                beginInsertRows({}, int(i), int(end - 1));
                m_rows.insert(m_rows.begin() + qsizetype(i), std::make_move_iterator(next.begin() + qsizetype(i)),
                              std::make_move_iterator(next.begin() + qsizetype(end)));
                endInsertRows();
                i = end - 1;
                continue;
            }
            // A kept row that sits further down: rows before i already match.
            size_t from = i + 1;
            while (m_keyOf(m_rows[from]) != key)
                ++from;
            beginMoveRows({}, int(from), int(from), {}, int(i));
            std::rotate(m_rows.begin() + qsizetype(i), m_rows.begin() + qsizetype(from),
                        m_rows.begin() + qsizetype(from) + 1);
            endMoveRows();
            update(i, std::move(next[i]));
        }

        if (int(m_rows.size()) != before)
            emit countChanged();
    }

private:
    static constexpr int firstRole = Qt::UserRole + 1;

    void dropRepeatedKeys(std::vector<Row> &next) const
    {
        QSet<Key> seen;
        seen.reserve(qsizetype(next.size()));
        const auto repeated = std::remove_if(next.begin(), next.end(), [&](const Row &row) {
            const Key key = m_keyOf(row);
            if (seen.contains(key))
                return true;
            seen.insert(key);
            return false;
        });
        if (repeated != next.end()) {
            warnDuplicateKey();
            next.erase(repeated, next.end());
        }
    }

    void removeRowsNotIn(const QSet<Key> &wanted)
    {
        // From the bottom up, one removal per contiguous run.
        int last = int(m_rows.size()) - 1;
        while (last >= 0) {
            if (wanted.contains(m_keyOf(m_rows[size_t(last)]))) {
                --last;
                continue;
            }
            int first = last;
            while (first > 0 && !wanted.contains(m_keyOf(m_rows[size_t(first - 1)])))
                --first;
            beginRemoveRows({}, first, last);
            m_rows.erase(m_rows.begin() + first, m_rows.begin() + last + 1);
            endRemoveRows();
            last = first - 1;
        }
    }

    void update(size_t i, Row &&row)
    {
        Row &current = m_rows[i];
        if constexpr (std::equality_comparable<Row>) {
            if (current == row)
                return;
        }
        QList<int> changed;
        for (qsizetype r = 0; r < m_roles.size(); ++r)
            if (m_roles[r].value(current) != m_roles[r].value(row))
                changed << firstRole + int(r);
        current = std::move(row);
        if (!changed.isEmpty()) {
            const QModelIndex at = index(int(i));
            emit dataChanged(at, at, changed);
        }
    }

    KeyOf m_keyOf;
    QList<Role> m_roles;
    std::vector<Row> m_rows;
};

}  // namespace velquarin
