#pragma once
#include "utils/kept_records.h"

#include <QJsonValue>
#include <QString>

#include <span>

namespace velquarin {

class Preferences;

// Every store of records the till keeps in the preferences store across a
// quit, as one list: payments, voucher uses, kitchen and bar work, QR
// claims, pre-orders, closings, reports, the kept requests that move money,
// the last terminal slip and the sign-in. A store the till writes that is
// not on it is a fault (the tests' harness fails on one). The time clock
// keeps nothing: a clock-in or -out is the server's alone.
//
// Each store is read through the one strict reader (utils/kept_records.h):
// at every start, before any owner acts on what the last run left (sweep()),
// and by its owner whenever it reads it. A record, or any part of one, that
// does not read as written is set aside whole, named at every start until
// seen (SetAsideRecords, with the words listed here), and what it stands for
// is never printed, booked, sent or dropped by the till itself.
struct KeptStore {
    enum class Shape {
        Record,       // one JSON object
        RecordsById,  // a JSON object of records by id
        List,         // a JSON array of records
    };
    const char *key;  // the preferences key; with `perKey`, the prefix of one store per key
    bool perKey;
    Shape shape;
    // Whether one record reads as written; none: read only by its owner,
    // which sets aside the same way (the kitchen's work, the checkout's
    // split part).
    bool (*reads)(const QString &id, const QJsonValue &record);
    // What the waiter reads of a record set aside: "<what> nicht lesbar –
    // beiseitegelegt, <notDone>: bitte <ask>."
    const char *what;
    const char *notDone;
    const char *ask;
    // A per-key store whose record goes aside whole under this prefix and
    // the rest of its key (as its one text); none: `<key>_unreadable`.
    const char *asidePrefix = nullptr;
    // Read at each start by the sweep; false: its owner reads it at its own
    // start through the same reader, and names a record that does not read
    // in words of its own (a closing's create, whose closing may be made).
    bool swept = true;
    // A list of more records than its owner ever keeps is damaged whole; 0: no bound.
    qsizetype most = 0;
};

class KeptStores {
public:
    static std::span<const KeptStore> all();
    // The store `preferencesKey` belongs to; none for a key of no store (a
    // setting) and for the aside keys.
    static const KeptStore *of(const QString &preferencesKey);
    // A key that holds records set aside from a store.
    static bool isAsideKey(const QString &preferencesKey);
    // The store whose records `asideKey` holds.
    static const KeptStore *ofAside(const QString &asideKey);

    // Reads the store under `preferencesKey` through the strict reader with
    // its list entry's reads: what does not read is set aside (named by
    // SetAsideRecords). Nothing for a key of no store; of a store only its
    // owner reads, only a line the file holds as no text.
    static void read(Preferences &store, const QString &preferencesKey);
    // Reads every swept store so (each start, before the stores' owners
    // resume what the last run left).
    static void sweep(Preferences &store);
};

// The kept requests that move money, each under its own key until the
// server answered it (PendingRequestKey).
namespace kept_requests {
inline QString cardTopUp() { return QStringLiteral("cardTopUp.pending"); }
inline QString voucherSale() { return QStringLiteral("voucherSale.pending"); }
inline QString expense() { return QStringLiteral("expense.pending"); }
}  // namespace kept_requests

}  // namespace velquarin
