/*
 * Keeps a short history of which terminal ID issued which receipt number at which address, and
 * works out from it which IDs belong to one device. note() writes straight to the store, while an
 * object works on the entries it read when constructed, so it does not see later notes. idsOf()
 * replays those entries in order, links an old ID to a new one when the numbers continue, and
 * returns the linked group. withKnownIds() applies this to each ID a terminal reports.
 */
#include "services/terminal/terminal_journal.h"

#include "utils/kept_records.h"
#include "utils/logging.h"
#include "utils/preferences.h"

#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <optional>

VQ_LOGGER(lcTerminalJournal, "ZvtTerminal")

namespace velquarin {

namespace {

const QString kJournalKey = QStringLiteral("zvt_device_journal");

// The entries of the last two days, read once through the strict reader.
QJsonArray recentEntries(Preferences &store)
{
    // Both sides of the comparison are points in time, with "at" written in UTC, so a change of
    // the till's time zone does not move the two-day limit.
    const QDateTime since = QDateTime::currentDateTimeUtc().addDays(-2);
    QJsonArray recent;
    for (const QJsonValue &v :
         readableList(store, kJournalKey, &TerminalJournal::entryReads, TerminalJournal::kMostEntries)) {
        if (QDateTime::fromString(v.toObject().value(QStringLiteral("at")).toString(), Qt::ISODateWithMs) >= since)
            recent.append(v);
    }
    return recent;
}

}  // namespace

TerminalJournal::TerminalJournal(Preferences &store)
{
    const QJsonArray recent = recentEntries(store);
    m_entries.reserve(recent.size());
    for (const QJsonValue &v : recent) {
        const QJsonObject e = v.toObject();
        m_entries.append(Entry{e.value(QStringLiteral("address")).toString(),
                               e.value(QStringLiteral("terminalId")).toString(), e.value(QStringLiteral("number")).toInt()});
    }
}

const QString &TerminalJournal::key()
{
    return kJournalKey;
}

bool TerminalJournal::entryReads(const QString &, const QJsonValue &entry)
{
    // A missing number, a text or a fraction such as 12.5 becomes 0 through toInteger(0) and fails
    // the lower bound, so no separate type check is needed.
    const QJsonObject e = entry.toObject();
    const QJsonValue number = e.value(QStringLiteral("number"));
    return entry.isObject() && e.value(QStringLiteral("address")).isString() &&
           e.value(QStringLiteral("terminalId")).isString() && number.toInteger(0) >= 1 &&
           number.toInteger(0) <= 999999 &&
           QDateTime::fromString(e.value(QStringLiteral("at")).toString(), Qt::ISODateWithMs).isValid();
}

void TerminalJournal::note(Preferences &store, const QString &address, const QString &terminalId, int receiptNumber)
{
    if (address.isEmpty() || terminalId.isEmpty() || receiptNumber <= 0)
        return;
    // Reads the store afresh, so entries older than two days drop out for good with the next
    // write.
    QJsonArray kept = recentEntries(store);
    const QJsonObject last = kept.isEmpty() ? QJsonObject{} : kept.last().toObject();
    // Only the newest entry is compared. Repeating the last receipt adds nothing, but the same
    // number is noted again once another terminal has reported in between.
    if (last.value(QStringLiteral("address")).toString() == address &&
        last.value(QStringLiteral("terminalId")).toString() == terminalId &&
        last.value(QStringLiteral("number")).toInt() == receiptNumber)
        return;
    kept.append(QJsonObject{{QStringLiteral("address"), address},
                            {QStringLiteral("terminalId"), terminalId},
                            {QStringLiteral("number"), receiptNumber},
                            {QStringLiteral("at"), QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs)}});
    // The reader treats a longer list as damaged, so the oldest entries go before writing: with
    // 2001 entries the first one is removed.
    while (kept.size() > kMostEntries)
        kept.removeFirst();
    store.setString(kJournalKey, QString::fromUtf8(QJsonDocument(kept).toJson(QJsonDocument::Compact)));
    if (!store.sync())
        qCWarning(lcTerminalJournal).noquote() << "Terminal journal could not be written";
}

QStringList TerminalJournal::idsOf(const QString &address, const QString &terminalId) const
{
    QStringList ids{terminalId};
    if (address.isEmpty() || terminalId.isEmpty())
        return ids;
    // The devices seen at the address, each ID linked to the one before it
    // when its receipt numbers went on from there.
    QHash<QString, QString> linkedTo;  // ID -> an ID of the same device
    // Follows the links back to the earliest ID of the group. It ends because links are only made
    // between two different roots, so no circle can form: after A, B and A again, both have root A
    // and nothing is added.
    const auto root = [&linkedTo](QString id) {
        while (linkedTo.contains(id))
            id = linkedTo.value(id);
        return id;
    };
    struct Change {
        QString from;
        int lastNumber;
    };
    std::optional<Change> open;
    QString current;
    int lastNumber = 0;
    for (const Entry &e : std::as_const(m_entries)) {
        // Only what was seen at this very endpoint: an entry kept under a
        // host name matches that name alone, never through a lookup.
        if (e.terminalId.isEmpty() || e.number <= 0 || !sameTerminalAddress(e.address, address).value_or(false))
            continue;
        // If the ID changes again before a decision, the pending change is replaced by the newer
        // one.
        if (!current.isEmpty() && e.terminalId != current)
            open = Change{current, lastNumber};
        current = e.terminalId;
        lastNumber = e.number;
        // The first number under the new ID that is not the old one's last
        // (the repeat of the last receipt shows that one again) decides.
        if (!open || e.number == open->lastNumber)
            continue;
        // Example: A issues 12, then B reports 12 and 13. The 12 only repeats A's last receipt and
        // is skipped; 13 follows 12, so B is linked to A. Had B gone on with 1 instead, the two
        // would stay separate devices.
        if (receiptNotYetIssued(e.number, open->lastNumber)) {
            const QString a = root(open->from);
            const QString b = root(e.terminalId);
            if (a != b)
                linkedTo.insert(b, a);
        }
        // Each change of ID is decided once, whichever way it went; later numbers under the same
        // ID do not reopen it.
        open.reset();
    }
    // Collects all IDs with the same root, so asking for the old or the new ID gives the same
    // group. The requested ID comes first; the rest follow in hash order, which is not fixed.
    const QString own = root(terminalId);
    for (auto it = linkedTo.cbegin(); it != linkedTo.cend(); ++it) {
        for (const QString &id : {it.key(), it.value()}) {
            if (!ids.contains(id) && root(id) == own)
                ids.append(id);
        }
    }
    return ids;
}

TerminalIdentity TerminalJournal::withKnownIds(TerminalIdentity terminal) const
{
    // Loops over a copy, because addId changes the terminal's own list during the loop.
    const QStringList reported = terminal.terminalIds;
    for (const QString &id : reported) {
        for (const QString &known : idsOf(terminal.address, id))
            terminal.addId(known);
    }
    return terminal;
}

}  // namespace velquarin
