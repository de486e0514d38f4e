#pragma once
// What this till knows of a table's units at their stations while a named
// entry's fate is unknown (a claim whose answer never came, a ticket cut by
// the till's end or not confirmed by its printer).
#include <QJsonObject>
#include <QString>

#include <functional>
#include <map>

namespace velquarin {

// Per line of a table (keyed by the caller: one seat's line at its station)
// the units surely at the station, the units each named entry holds (its
// ticket may or may not have come out) and the cancellations made here that
// wait on an entry's answer. A plain value: every event that changes a
// line's units goes through one function here, and the answer says what to
// print or which STORNO is owed; printing and reading the server are the
// caller's.
//
// The one rule: units whose ticket may not have come out are the first any
// cancellation takes, whichever till makes it. A line no entry names any
// more leaves the account: the saved cart is the whole truth of it again.
class StationAccount {
public:
    using Line = QString;
    using Entry = QString;
    using Units = std::map<Line, qint64>;

    // Entry `entry` names `units` of `line` whose ticket may not have come
    // out; `sureBefore` is the line's printed count before them. A line the
    // account holds already keeps what it knows of the units surely there.
    void name(const Entry &entry, const Line &line, qint64 units, qint64 sureBefore);
    // This till's own ticket of `units` of `line` is under way (its claim
    // landed); negative: a failed station gave them back.
    void sent(const Line &line, qint64 units);
    // A cancellation at this till of `units` printed units of `line` (its
    // write landed): named units first, their STORNO waiting on the entry's
    // answer; then units surely there. Answers the units whose STORNO is
    // owed now.
    qint64 cancelHere(const Line &line, qint64 units);
    // The table's printed units of `line` as the server holds them after
    // every write of this till (an open cart's printed count; a paid
    // table's units on its invoice; a cleared one: 0). Fewer than counted
    // here: another till cancelled, named units first (that till printed
    // its STORNO). More: another till's ticket went out.
    void savedBack(const Line &line, qint64 units);
    // "Drucken": the units entry `entry` prints now, per line, and then
    // holds surely; the cancellations waiting on it are not owed (the
    // station never had what they name). The entry leaves.
    Units print(const Entry &entry);
    // The print of entry `entry` failed for `units` (what print() gave):
    // they are in doubt again, and so are the cancellations that waited.
    void reopen(const Entry &entry, const Units &units, const Units &waiting);
    // "Angekommen": the entry's units were there all along; answers the
    // STORNO owed now per line. The entry leaves.
    Units arrived(const Entry &entry);
    // The entry leaves without a word of its station (its record was set
    // aside): its units count as surely there, nothing waits on it.
    void forget(const Entry &entry);

    qint64 sure(const Line &line) const;
    // The units of `line` surely there or named: a saved quantity of at
    // least these says nothing was cancelled elsewhere.
    qint64 counted(const Line &line) const;
    Units named(const Entry &entry) const;
    Units waiting(const Entry &entry) const;
    bool holds(const Line &line) const;
    bool names(const Entry &entry) const;
    bool empty() const;
    // Every line the account holds, and every entry it names.
    std::vector<Line> lines() const;
    std::vector<Entry> entries() const;

    // The same units under the keys `to` gives (lines that meet under one
    // key add up): a caller whose keys changed reads an older account.
    StationAccount rekeyed(const std::function<Line(const Line &)> &to) const;

    QJsonObject toJson() const;
    // Strict: a value of another kind anywhere throws JsonFormatError.
    static StationAccount fromJson(const QJsonObject &json);

    // Equal in what they hold (a line left by the last print aside).
    bool operator==(const StationAccount &other) const { return toJson() == other.toJson(); }

private:
    struct LineUnits {
        qint64 sure = 0;
        std::map<Entry, qint64> named;
        std::map<Entry, qint64> waiting;
        bool operator==(const LineUnits &) const = default;
    };
    // Takes `units` named units of `line` off its entries, in entry order;
    // with `wait`, they wait on their entry. Answers the units left over.
    qint64 takeNamed(LineUnits &line, qint64 units, bool wait);
    Units leave(const Entry &entry, bool arrivedThere);
    // A line no entry names or waits on any more; the next event forgets it.
    static bool idle(const LineUnits &line);
    static qint64 countedIn(const LineUnits &line);
    void prune();

    std::map<Line, LineUnits> m_lines;
};

}  // namespace velquarin
