#pragma once
#include "models/terminal_identity.h"

#include <QJsonValue>
#include <QString>
#include <QStringList>

namespace velquarin {

class Preferences;

// What the card terminals told this till, for two days: at each address,
// the terminal ID a device reported with each receipt number it issued (a
// sale, a reversal, the repeat of its last receipt). It decides when a
// device reports another ID than before (a terminal restarted with a new
// one): a device whose receipt numbers go on from the last one the till
// saw under the old ID (13 after 12, within half the terminal's round of
// 9999) is the same device under both IDs; one whose numbers start again
// is another terminal.
class TerminalJournal {
public:
    explicit TerminalJournal(Preferences &store) : m_store(store) {}

    void note(const QString &address, const QString &terminalId, int receiptNumber);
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
    Preferences &m_store;
};

}  // namespace velquarin
