#pragma once
// What the kitchen dispatcher gives each of its parts (the send course, the
// cancellations, the named entries). Not for use outside
// src/core/services/kitchen/.
#include "models/pos_settings.h"
#include "services/kitchen/kitchen_types.h"
#include "services/kitchen/station_journal.h"

#include <QString>

#include <QCoro/QCoroTask>

#include <functional>

namespace velquarin::kitchen_parts {

// The dispatcher's own means, shared by every part: the services, the
// station journal, the one store of unfinished work (written whole), the
// counting of background jobs, one sequence for the ids of kept work, and
// the signals the parts raise on the dispatcher. No part's state is here:
// a part asks another one only through the links it is given.
struct Common {
    QObject &dispatcher;  // the parts' sign of life (ended with it)
    KitchenUses uses;
    StationJournal &stations;
    quint64 &lastId;
    std::function<bool()> store;  // false when the store did not take it
    std::function<void(QCoro::Task<void>)> track;
    std::function<KitchenJob()> countJob;
    std::function<void(const QString &message, const QString &key)> failureNotice;
    std::function<void(const QString &key)> noticeWithdrawn;
    std::function<void(const QString &seatKey)> pendingCancellationsChanged;
};

// One round of kitchen and bar tickets (the dispatcher's printKitchenReceipts).
using PrintRound = std::function<QCoro::Task<KitchenPrintResult>(POSSettings, QString staffName, TicketSeat,
                                                                 std::vector<CartItem>, bool useExactQuantities,
                                                                 QString owner)>;

// A new owner of station tickets in the journal.
QString newOwner();

// The base of a part: the common means under the names the dispatcher's
// code uses for them (its signals raised with `emit` as before).
class Part {
public:
    Part(const Part &) = delete;
    Part &operator=(const Part &) = delete;

protected:
    explicit Part(Common common)
        : m_common(std::move(common)), m_uses(m_common.uses), m_stations(m_common.stations),
          m_lastMarkId(m_common.lastId)
    {
    }
    ~Part() = default;

    bool storeUnfinished() { return m_common.store(); }
    // Runs `task` as a background job the quit waits for; its failure is logged.
    void track(QCoro::Task<void> task) { m_common.track(std::move(task)); }
    KitchenJob countJob() { return m_common.countJob(); }
    void failureNotice(const QString &message, const QString &key = QString()) { m_common.failureNotice(message, key); }
    void noticeWithdrawn(const QString &key) { m_common.noticeWithdrawn(key); }
    void pendingCancellationsChanged(const QString &seatKey) { m_common.pendingCancellationsChanged(seatKey); }

    Common m_common;
    const KitchenUses &m_uses;
    StationJournal &m_stations;
    quint64 &m_lastMarkId;
};

}  // namespace velquarin::kitchen_parts
