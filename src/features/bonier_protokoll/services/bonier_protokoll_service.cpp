/*
 * Requests one seat's log entries from the server and parses the JSON reply into BonierEntry
 * values. The call is a coroutine that logs the request, the number of entries or the error.
 * Errors are passed on to the caller, which decides what the user sees.
 */
#include "bonier_protokoll/services/bonier_protokoll_service.h"

#include "network/api_client.h"
#include "utils/json_reader.h"
#include "utils/logging.h"

#include <QJsonArray>

VQ_LOGGER(lcBonier, "BonierProtokollService")

namespace velquarin {

namespace {
QString flag(bool on) { return on ? QStringLiteral("true") : QStringLiteral("false"); }
}  // namespace

QCoro::Task<std::vector<BonierEntry>> BonierProtokollService::getEntriesForSeat(SeatId seat, bool activeOnly,
                                                                                BranchId branch, bool sinceLastClosing)
{
    // Converted once, so the query and both log lines name the seat in the same form.
    const QString onServer = seat.toServer();
    qCInfo(lcBonier).noquote() << QStringLiteral("Fetching entries for seat: %1 (activeOnly: %2, sinceLastClosing: %3)")
                                      .arg(onServer, flag(activeOnly), flag(sinceLastClosing));
    try {
        const QueryParameters query{{QStringLiteral("seatId"), onServer},
                                    {QStringLiteral("activeOnly"), flag(activeOnly)},
                                    {QStringLiteral("sinceLastClosing"), flag(sinceLastClosing)},
                                    {QStringLiteral("branchId"), branch.key()}};
        const auto resp = co_await m_api.get(QStringLiteral("/api/pos/bonier-protokoll"), query);
        // Checked before the reader is built, because toObject() would turn another JSON value
        // into an empty object and hide what really came.
        if (!resp.data.isObject())
            throw JsonFormatError(QStringLiteral("Bonier-Protokoll: die Antwort ist kein JSON-Objekt"));
        const JsonReader r(resp.data.toObject(), QStringLiteral("Bonier-Protokoll"));
        auto entries = r.requireList<BonierEntry>(QStringLiteral("entries"), &BonierEntry::fromJson);
        qCInfo(lcBonier).noquote() << QStringLiteral("Loaded %1 entries for seat %2").arg(entries.size()).arg(onServer);
        co_return entries;
    } catch (const std::exception &e) {
        qCWarning(lcBonier).noquote() << QStringLiteral("Error loading entries: ") + QString::fromUtf8(e.what());
        // Rethrows the same exception with its type intact. The block covers the request as well
        // as the parsing.
        throw;
    }
}

}  // namespace velquarin
