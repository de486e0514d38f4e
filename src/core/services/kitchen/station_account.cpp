/*
 * Keeps, for each line, how many units count as surely at the station and how many are only named
 * under an entry whose outcome is still open. Cancelled named units move to a waiting count, since
 * their STORNO is owed only once that entry is said to have arrived. name() opens a line,
 * cancelHere() and savedBack() draw units off it, and print(), arrived() or forget() ends an
 * entry. A line without entries is idle and gets pruned, so its sure count lasts only while some
 * entry is open on it.
 */
#include "services/kitchen/station_account.h"

#include "utils/json_reader.h"

#include <QJsonArray>

#include <algorithm>
#include <set>

namespace velquarin {

// Puts units of a line under an entry, adding to what that entry already names. `sureBefore`
// counts only for a line new to the account: with 3 sure before and 2 named, the line counts 5.
void StationAccount::name(const Entry &entry, const Line &line, qint64 units, qint64 sureBefore)
{
    // Must come before the lookup: an idle line left behind by print() would pass as known, and
    // its old sure count would win over `sureBefore`.
    prune();
    if (units <= 0)
        return;
    const bool known = m_lines.contains(line);
    LineUnits &account = m_lines[line];
    if (!known)
        account.sure = std::max<qint64>(0, sureBefore);
    account.named[entry] += units;
}

// Lines without an open entry are skipped, because a later name() brings their sure count along.
void StationAccount::sent(const Line &line, qint64 units)
{
    prune();
    const auto it = m_lines.find(line);
    if (it != m_lines.end())
        it->second.sure = std::max<qint64>(0, it->second.sure + units);
}

// Draws units from the entries in key order and returns what they could not cover. With `wait` the
// taken units are remembered per entry as cancelled.
qint64 StationAccount::takeNamed(LineUnits &line, qint64 units, bool wait)
{
    for (auto it = line.named.begin(); it != line.named.end() && units > 0; ++it) {
        const qint64 take = std::min(it->second, units);
        // An entry drained to zero stays in the map, so the line does not become idle and the
        // entry can still be answered.
        it->second -= take;
        units -= take;
        if (wait && take > 0)
            line.waiting[it->first] += take;
    }
    return units;
}

// Returns the units whose STORNO is due now. With 1 sure and 2 named, cancelling 3 moves 2 to
// waiting, returns 1 and leaves 0 sure; for a line not in the account all units are due.
qint64 StationAccount::cancelHere(const Line &line, qint64 units)
{
    prune();
    const auto it = m_lines.find(line);
    if (units <= 0 || it == m_lines.end())
        return std::max<qint64>(0, units);
    const qint64 rest = takeNamed(it->second, units, true);
    // What no entry held was surely there: its STORNO goes out now. Units
    // beyond what the account counts came with another till's ticket since
    // the table was last read (the cancellation's write went on a cart that
    // held them printed): they are there too.
    it->second.sure = std::max<qint64>(0, it->second.sure - rest);
    return rest;
}

// Brings the line to the count another till saved. With 2 sure and 3 named, a saved count of 1
// takes off 4: the 3 named ones, then 1 sure; a saved count of 7 adds 2 to sure.
void StationAccount::savedBack(const Line &line, qint64 units)
{
    prune();
    const auto it = m_lines.find(line);
    if (it == m_lines.end())
        return;
    LineUnits &account = it->second;
    const qint64 counted = countedIn(account);
    units = std::max<qint64>(0, units);
    if (units > counted) {
        account.sure += units - counted;
        return;
    }
    // The other till's STORNO went out for these; named units go first.
    const qint64 rest = takeNamed(account, counted - units, false);
    account.sure = std::max<qint64>(0, account.sure - rest);
}

// Ends the entry on every line and answers the cancelled units if it arrived, else the units still
// named. With 3 named and 1 of them cancelled, that is 1 or 2. It does not prune; callers decide
// when.
StationAccount::Units StationAccount::leave(const Entry &entry, bool arrivedThere)
{
    prune();
    Units out;
    for (auto &[line, account] : m_lines) {
        const auto named = account.named.find(entry);
        const auto waiting = account.waiting.find(entry);
        const qint64 units = named == account.named.end() ? 0 : named->second;
        const qint64 cancelled = waiting == account.waiting.end() ? 0 : waiting->second;
        if (named != account.named.end())
            account.named.erase(named);
        if (waiting != account.waiting.end())
            account.waiting.erase(waiting);
        // Done for either answer, so print() counts the units as there before its ticket has
        // succeeded; reopen() reverses this.
        account.sure += units;
        const qint64 answer = arrivedThere ? cancelled : units;
        if (answer > 0)
            out[line] = answer;
    }
    return out;
}

// The entry's waiting units are dropped without being returned, so a caller that may need reopen()
// has to read waiting() first.
StationAccount::Units StationAccount::print(const Entry &entry)
{
    // The lines stay known until the next event: a print that fails puts
    // its units back (reopen) against the units surely there.
    return leave(entry, false);
}

// Undoes print() after a failure. Pruning comes last here, since pruning first would drop the idle
// lines whose sure count the units are taken back from.
void StationAccount::reopen(const Entry &entry, const Units &units, const Units &waiting)
{
    for (const auto &[line, count] : units) {
        LineUnits &account = m_lines[line];
        // Taken back from what counted as there, as far as it still does.
        const qint64 back = std::min(count, account.sure);
        account.sure -= back;
        if (back > 0)
            account.named[entry] += back;
    }
    for (const auto &[line, count] : waiting) {
        if (count > 0)
            m_lines[line].waiting[entry] += count;
    }
    prune();
}

StationAccount::Units StationAccount::arrived(const Entry &entry)
{
    Units out = leave(entry, true);
    prune();
    return out;
}

void StationAccount::forget(const Entry &entry)
{
    leave(entry, false);
    prune();
}

// Tests for entries, not amounts: an entry with zero units still keeps its line.
bool StationAccount::idle(const LineUnits &line)
{
    return line.named.empty() && line.waiting.empty();
}

void StationAccount::prune()
{
    std::erase_if(m_lines, [](const auto &line) { return idle(line.second); });
}

// Checks for idle lines instead of an empty map, as print() leaves some behind until the next
// prune.
bool StationAccount::empty() const
{
    return std::all_of(m_lines.begin(), m_lines.end(), [](const auto &line) { return idle(line.second); });
}

qint64 StationAccount::sure(const Line &line) const
{
    const auto it = m_lines.find(line);
    return it == m_lines.end() ? 0 : it->second.sure;
}

// Waiting units are left out because the cancellation already took them off the line.
qint64 StationAccount::countedIn(const LineUnits &line)
{
    qint64 counted = line.sure;
    for (const auto &[entry, named] : line.named)
        counted += named;
    return counted;
}

qint64 StationAccount::counted(const Line &line) const
{
    const auto it = m_lines.find(line);
    return it == m_lines.end() ? 0 : countedIn(it->second);
}

// Unlike waiting(), this also lists lines where the entry's count has dropped to zero.
StationAccount::Units StationAccount::named(const Entry &entry) const
{
    Units out;
    for (const auto &[line, account] : m_lines) {
        if (const auto it = account.named.find(entry); it != account.named.end())
            out[line] = it->second;
    }
    return out;
}

StationAccount::Units StationAccount::waiting(const Entry &entry) const
{
    Units out;
    for (const auto &[line, account] : m_lines) {
        if (const auto it = account.waiting.find(entry); it != account.waiting.end() && it->second > 0)
            out[line] = it->second;
    }
    return out;
}

// Also true for an idle line that has not been pruned yet, which lines() leaves out.
bool StationAccount::holds(const Line &line) const
{
    return m_lines.contains(line);
}

bool StationAccount::names(const Entry &entry) const
{
    return std::any_of(m_lines.begin(), m_lines.end(), [&](const auto &line) {
        return line.second.named.contains(entry) || line.second.waiting.contains(entry);
    });
}

std::vector<StationAccount::Line> StationAccount::lines() const
{
    std::vector<Line> out;
    for (const auto &[line, account] : m_lines) {
        if (!idle(account))
            out.push_back(line);
    }
    return out;
}

std::vector<StationAccount::Entry> StationAccount::entries() const
{
    std::set<Entry> out;
    for (const auto &[line, account] : m_lines) {
        for (const auto &[entry, units] : account.named)
            out.insert(entry);
        for (const auto &[entry, units] : account.waiting)
            out.insert(entry);
    }
    return {out.begin(), out.end()};
}

// Lines that map to the same new key are merged by adding their counts, so 2 sure and 3 sure
// become 5. This account stays unchanged.
StationAccount StationAccount::rekeyed(const std::function<Line(const Line &)> &to) const
{
    StationAccount out;
    for (const auto &[line, account] : m_lines) {
        LineUnits &units = out.m_lines[to(line)];
        units.sure += account.sure;
        for (const auto &[entry, count] : account.named)
            units.named[entry] += count;
        for (const auto &[entry, count] : account.waiting)
            units.waiting[entry] += count;
    }
    out.prune();
    return out;
}

namespace {

QJsonObject unitsToJson(const std::map<QString, qint64> &units)
{
    QJsonObject out;
    for (const auto &[entry, count] : units)
        out.insert(entry, count);
    return out;
}

std::map<QString, qint64> unitsFromJson(const QJsonObject &json)
{
    std::map<QString, qint64> out;
    const JsonReader r(json, QStringLiteral("Stationskonto"));
    for (auto it = json.begin(); it != json.end(); ++it) {
        const qint64 units = r.requireInt<qint64>(it.key());
        if (units < 0)
            throw JsonFormatError(QStringLiteral("Stationskonto: negative Menge bei %1").arg(it.key()));
        out[it.key()] = units;
    }
    return out;
}

}  // namespace

QJsonObject StationAccount::toJson() const
{
    QJsonArray lines;
    for (const auto &[line, account] : m_lines) {
        if (idle(account))
            continue;
        lines.append(QJsonObject{{QStringLiteral("line"), line},
                                 {QStringLiteral("sure"), account.sure},
                                 {QStringLiteral("named"), unitsToJson(account.named)},
                                 {QStringLiteral("waiting"), unitsToJson(account.waiting)}});
    }
    return QJsonObject{{QStringLiteral("lines"), lines}};
}

// Negative counts throw, as the arithmetic above relies on counts of zero or more.
StationAccount StationAccount::fromJson(const QJsonObject &json)
{
    StationAccount account;
    const JsonReader all(json, QStringLiteral("Stationskonto"));
    for (const QJsonValue &value : all.requireArray(QStringLiteral("lines"))) {
        if (!value.isObject())
            throw JsonFormatError(QStringLiteral("Stationskonto: Zeile ist kein Objekt"));
        const JsonReader r(value.toObject(), QStringLiteral("Stationskonto"));
        LineUnits units;
        units.sure = r.requireInt<qint64>(QStringLiteral("sure"));
        if (units.sure < 0)
            throw JsonFormatError(QStringLiteral("Stationskonto: negative Menge"));
        units.named = unitsFromJson(r.requireObject(QStringLiteral("named")));
        units.waiting = unitsFromJson(r.requireObject(QStringLiteral("waiting")));
        // Should a line appear twice, the later one replaces the earlier; nothing is summed.
        account.m_lines[r.requireString(QStringLiteral("line"))] = std::move(units);
    }
    account.prune();
    return account;
}

}  // namespace velquarin
