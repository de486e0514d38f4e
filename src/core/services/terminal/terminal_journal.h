#pragma once
#include "models/terminal_identity.h"

#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

namespace velquarin {

class Preferences;

// What the card terminals told this till, for two days: at each address
// the link reached (the peer's address and port, never a host name), the
// terminal ID a device reported with each receipt number it issued (a
// sale, a reversal, the repeat of its last receipt). It decides when a
// device reports another ID than before (a terminal restarted with a new
// one): a device whose receipt numbers go on from the last one the till
// saw under the old ID (13 after 12, within half the terminal's round of
// 9999) is the same device under both IDs; one whose numbers start again
// is another terminal.
//
// An object is one reading of the journal: a check builds one and asks it
// as often as it needs. The journal is read through the kept stores' one
// strict reader, bounded: more entries than the till keeps is a damaged
// record, set aside whole and named, and read as empty. Entries an older
// version kept under a host name still read; they match only that name.
class TerminalJournal {
public:
    // The most entries the till keeps: receipt numbers are checked against
    // the invoices of two days, and a busy terminal's two days fit many times.
    static constexpr qsizetype kMostEntries = 2000;

    explicit TerminalJournal(Preferences &store);

    // Notes a receipt number the device at `address` issued under `terminalId`.
    static void note(Preferences &store, const QString &address, const QString &terminalId, int receiptNumber);
    // The IDs the device that reports `terminalId` at `address` is known
    // by: that one and every one the journal links to it.
    QStringList idsOf(const QString &address, const QString &terminalId) const;
    // `terminal` with every ID its device is known by here.
    TerminalIdentity withKnownIds(TerminalIdentity terminal) const;

    // The store's key, and whether one of its entries reads as written
    // (the list of kept stores reads it at each start).
    static const QString &key();
    static bool entryReads(const QString &id, const QJsonValue &entry);

private:
    struct Entry {
        QString address;
        QString terminalId;
        int number = 0;
    };
    QList<Entry> m_entries;  // the last two days', oldest first
};

}  // namespace velquarin
