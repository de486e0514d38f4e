// The staff's working-time entries: POST /api/pos/time-tracking/clock-in and
// /clock-out. A member has at most one open entry: a clock-in while one is
// open answers that entry's id (a till that was restarted has forgotten it),
// so the following clock-out closes the one real entry.
#include "dev_json.h"
#include "dev_module.h"

#include <QDateTime>

#include <cmath>

namespace velquarin::dev {
namespace {

// Keeps working-time entries in one table, where an empty clock_out marks an entry as open. The
// clock-in handler checks staff and branch, then returns the id of an open entry or inserts a new
// row. The till sends that id back as timeEntryId, and the clock-out handler fills in the end time
// and the break on that row. The handlers share no state beyond the table, so a clock-out depends
// on the id from an earlier clock-in.
void schema(QSqlDatabase &db)
{
    exec(db, QStringLiteral("CREATE TABLE IF NOT EXISTS time_entries (id TEXT PRIMARY KEY, staff_id TEXT NOT NULL,"
                            " branch_id TEXT NOT NULL, clock_in TEXT NOT NULL, clock_out TEXT,"
                            " break_minutes INTEGER)"));
}

// UTC with milliseconds in a fixed ISO layout, so stored times sort correctly as plain text.
QString now() { return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs); }

// Takes both forms of an id: "7" becomes "/staff/7", while "/staff/7" stays as it is.
QString staffPath(const QString &id) { return id.startsWith(u'/') ? id : QStringLiteral("/staff/") + id; }

// A non-empty text member of the body, or none.
std::optional<QString> text(const std::optional<QJsonObject> &body, const char *key)
{
    // A missing body and a missing key end alike, as a value that is not a string. Trimming serves
    // just the emptiness test; the text is returned with its spaces.
    const QJsonValue v = body ? body->value(QLatin1String(key)) : QJsonValue();
    return v.isString() && !v.toString().trimmed().isEmpty() ? std::optional<QString>(v.toString()) : std::nullopt;
}

DevReply clockIn(DevServer &server, const DevRequest &req)
{
    const auto body = req.json();
    const auto staff = text(body, "staffId");
    const auto branch = text(body, "branchId");
    if (!staff || !branch)
        return DevReply::error(400, QStringLiteral("staffId und branchId werden benötigt."));
    QSqlDatabase &db = server.db();
    const QString staffId = staffPath(*staff);
    if (!scalar(db, QStringLiteral("SELECT 1 FROM staff WHERE id = ?"), {staffId}).isValid())
        return DevReply::error(404, QStringLiteral("Unbekannter Mitarbeiter."));
    if (!scalar(db, QStringLiteral("SELECT 1 FROM branches WHERE id = ?"), {branchPath(*branch)}).isValid())
        return DevReply::error(404, QStringLiteral("Unbekannte Filiale."));
    // Looked up by staff member alone, after both ids have been checked, so a request with an
    // unknown branch gets 404 even while an entry is open.
    const QVariant open =
        scalar(db, QStringLiteral("SELECT id FROM time_entries WHERE staff_id = ? AND clock_out IS NULL"), {staffId});
    if (open.isValid())
        return DevReply::json(QJsonObject{{QStringLiteral("timeEntryId"), open.toString()}});
    const QString id = server.nextId(QStringLiteral("/time-entry/"));
    exec(db, QStringLiteral("INSERT INTO time_entries(id, staff_id, branch_id, clock_in) VALUES (?, ?, ?, ?)"),
         {id, staffId, branchPath(*branch), now()});
    return DevReply::json(QJsonObject{{QStringLiteral("timeEntryId"), id}});
}

DevReply clockOut(DevServer &server, const DevRequest &req)
{
    const auto body = req.json();
    const auto id = text(body, "timeEntryId");
    const QJsonValue breakValue = body ? body->value(QStringLiteral("breakMinutes")) : QJsonValue();
    if (!id)
        return DevReply::error(400, QStringLiteral("timeEntryId wird benötigt."));
    // The break is required: a missing or non-numeric value becomes -1 and is refused. 0 and 1440
    // pass, 1441 and 30.5 do not. The whole-number test also keeps the later cast to int from
    // dropping a fraction.
    const double minutes = breakValue.toDouble(-1);
    if (!breakValue.isDouble() || minutes < 0 || minutes > 24 * 60 || minutes != std::floor(minutes))
        return DevReply::error(400, QStringLiteral("Die Pausenzeit muss eine ganze Zahl von Minuten sein."));
    QSqlDatabase &db = server.db();
    // One query tells three cases apart: no row gives an invalid value (404), 1 means already
    // closed (409), 0 means open. The 409 keeps a repeated clock-out from overwriting the first
    // end time and break.
    const QVariant closed = scalar(db, QStringLiteral("SELECT clock_out IS NOT NULL FROM time_entries WHERE id = ?"), {*id});
    if (!closed.isValid())
        return DevReply::error(404, QStringLiteral("Unbekannter Zeiteintrag."));
    if (closed.toBool())
        return DevReply::error(409, QStringLiteral("Der Zeiteintrag ist bereits abgeschlossen."));
    exec(db, QStringLiteral("UPDATE time_entries SET clock_out = ?, break_minutes = ? WHERE id = ?"),
         {now(), static_cast<int>(minutes), *id});
    return DevReply::json(QJsonObject{{QStringLiteral("success"), true}});
}

void routes(DevServer &server)
{
    server.route("POST", QStringLiteral("/api/pos/time-tracking/clock-in"),
                 [&server](const DevRequest &req) { return clockIn(server, req); });
    server.route("POST", QStringLiteral("/api/pos/time-tracking/clock-out"),
                 [&server](const DevRequest &req) { return clockOut(server, req); });
}

}  // namespace
}  // namespace velquarin::dev

// The nullptr stands where the voucher modules pass their seed function: no demo entries are
// created here.
VQ_DEV_MODULE(time_tracking, 18, velquarin::dev::schema, nullptr, velquarin::dev::routes)
