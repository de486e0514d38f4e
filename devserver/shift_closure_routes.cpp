// Interim closings ("Zwischenabschluss"): POST /api/pos/shift-closure/create,
// GET /api/pos/shift-closure/history/<branch>?limit= and
// GET /api/pos/shift-closure/<id>.
//
// An interim closing settles the takings of chosen staff members before the
// day closing. Our choice of what it covers: every invoice of the branch
// booked by one of the chosen members (the invoice's "staffId", compared by
// its last path segment) that no earlier interim closing and no day closing
// covers, up to the end of the asked day — so a second closing for a member
// starts where that member's last one ended, and the first one after a day
// closing starts after it. Cancellations of invoices counted earlier are
// taken back as in the day closing. Special bookings, voucher sales and
// card top-ups stay with the day closing. The figures are those of the day
// closing (closing_routes.cpp). Interim closings do not change the day
// closing's figures. A closing that would cover nothing new is refused as
// the day closing's is ("code" "No new orders"). A create carrying an
// "idempotencyKey" is made once: a repeat (its answer was lost) answers the
// first closing.
#include "closing_figures.h"
#include "dev_json.h"
#include "dev_limits.h"
#include "dev_module.h"

#include <QDateTime>

namespace velquarin::dev {
namespace {

void schema(QSqlDatabase &db)
{
    exec(db, QStringLiteral("CREATE TABLE IF NOT EXISTS shift_closures (id TEXT PRIMARY KEY, branch_id TEXT NOT NULL,"
                            " date TEXT NOT NULL, created_at TEXT NOT NULL, data TEXT NOT NULL)"));
    exec(db, QStringLiteral("CREATE TABLE IF NOT EXISTS shift_closure_items (kind TEXT NOT NULL, item_id TEXT NOT NULL,"
                            " closure_id TEXT NOT NULL, PRIMARY KEY (kind, item_id))"));
    exec(db, QStringLiteral("CREATE TABLE IF NOT EXISTS shift_closure_keys (idempotency_key TEXT PRIMARY KEY,"
                            " request TEXT NOT NULL, answer TEXT NOT NULL)"));
}

void seed(QSqlDatabase &) {}

constexpr qsizetype kMaxStaff = 100;

// A list of non-empty texts of at most kMaxIdLength characters; none when
// the value is anything else.
std::optional<QStringList> texts(const QJsonValue &value, bool mayBeEmpty)
{
    if (!value.isArray() || value.toArray().size() > kMaxStaff || (!mayBeEmpty && value.toArray().isEmpty()))
        return std::nullopt;
    QStringList out;
    for (const QJsonValue &v : value.toArray()) {
        if (!v.isString() || v.toString().trimmed().isEmpty() || v.toString().size() > kMaxIdLength)
            return std::nullopt;
        out << v.toString();
    }
    return out;
}

DevReply create(DevServer &server, const DevRequest &req)
{
    const auto body = req.json();
    if (!body)
        return DevReply::error(400, QStringLiteral("Ungültige Anfrage."));
    const QString dateText = body->value(QStringLiteral("date")).toString();
    const QDate day = QDate::fromString(dateText, Qt::ISODate);
    const QString branch = body->value(QStringLiteral("branchId")).toString().trimmed();
    if (!day.isValid() || dateText.size() != 10 || branch.isEmpty())
        return DevReply::error(400, QStringLiteral("Datum und Filiale sind erforderlich."));
    const auto staffIds = texts(body->value(QStringLiteral("staffIds")), false);
    if (!staffIds)
        return DevReply::error(400, QStringLiteral("Bitte mindestens einen Mitarbeiter wählen."));
    const QJsonValue namesValue = body->value(QStringLiteral("staffNames"));
    const auto staffNames = namesValue.isUndefined() ? std::optional<QStringList>(QStringList()) : texts(namesValue, true);
    if (!staffNames)
        return DevReply::error(400, QStringLiteral("Die Mitarbeiternamen sind ungültig."));
    const QString branchId = branchPath(branch);
    QSqlDatabase &db = server.db();
    if (!scalar(db, QStringLiteral("SELECT id FROM branches WHERE id = ?"), {branchId}).isValid())
        return DevReply::error(404, QStringLiteral("Filiale nicht gefunden."));

    std::optional<QString> key;
    if (auto earlier = earlierAnswer(db, QStringLiteral("shift_closure_keys"), *body,
                                     QStringLiteral("Dieser Zwischenabschluss wurde bereits mit anderen Angaben erstellt."),
                                     key))
        return *earlier;
    const std::optional<QStringList> awaiting = awaitingCorrectionOf(*body);
    if (!awaiting)
        return DevReply::error(400, QStringLiteral("awaitingCorrection muss eine Liste von Rechnungs-IDs sein."));
    QStringList segments;
    for (const QString &id : *staffIds) {
        segments << id.section(u'/', -1);
        if (!scalar(db, QStringLiteral("SELECT 1 FROM staff WHERE id = ?"), {QStringLiteral("/staff/") + segments.last()}).isValid())
            return DevReply::error(404, QStringLiteral("Unbekannter Mitarbeiter: %1").arg(id));
    }
    if (!db.transaction())
        return DevReply::error(500, QStringLiteral("Datenbank nicht verfügbar."));
    try {
        Figures f = computeFigures(db, branchId, day, FigureScope{segments, *awaiting});
        if (f.covered.empty()) {
            db.rollback();
            // "code" is what tills match; the message is the waiter's.
            return DevReply::json(
                QJsonObject{{QStringLiteral("error"), QStringLiteral("Keine neuen Rechnungen der gewählten Mitarbeiter bis %1.")
                                                          .arg(day.toString(Qt::ISODate))},
                            {QStringLiteral("code"), QStringLiteral("No new orders")}},
                400);
        }
        const QString id = server.nextId(QStringLiteral("/shift-closure/"));
        const QString now = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
        QJsonObject &c = f.closing;
        c.insert(QStringLiteral("id"), id);
        c.insert(QStringLiteral("createdAt"), now);
        c.insert(QStringLiteral("staffIds"), QJsonArray::fromStringList(*staffIds));
        c.insert(QStringLiteral("staffNames"), QJsonArray::fromStringList(*staffNames));
        c.insert(QStringLiteral("createdByStaffId"), body->value(QStringLiteral("createdByStaffId")).toString());
        c.insert(QStringLiteral("createdByStaffName"), body->value(QStringLiteral("createdByStaffName")).toString());
        exec(db, QStringLiteral("INSERT INTO shift_closures(id, branch_id, date, created_at, data) VALUES (?, ?, ?, ?, ?)"),
             {id, branchId, day.toString(Qt::ISODate), now, jsonText(c)});
        for (const auto &[kind, item] : f.covered)
            exec(db, QStringLiteral("INSERT INTO shift_closure_items(kind, item_id, closure_id) VALUES (?, ?, ?)"),
                 {kind, item, id});
        const QJsonObject answer{{QStringLiteral("success"), true},
                                 {QStringLiteral("shiftClosureId"), id},
                                 {QStringLiteral("summary"), c.value(QStringLiteral("summary"))}};
        if (key)
            exec(db, QStringLiteral("INSERT INTO shift_closure_keys(idempotency_key, request, answer) VALUES (?, ?, ?)"),
                 {*key, jsonText(*body), jsonText(answer)});
        db.commit();
        return DevReply::json(answer);
    } catch (...) {
        db.rollback();
        throw;
    }
}

DevReply history(DevServer &server, const DevRequest &req)
{
    bool ok = false;
    int limit = req.queryValue(QStringLiteral("limit")).toInt(&ok);
    limit = ok ? std::clamp(limit, 1, 100) : 20;
    QJsonArray closures;
    QSqlQuery q = exec(server.db(),
                       QStringLiteral("SELECT data FROM shift_closures WHERE branch_id = ?"
                                      " ORDER BY created_at DESC, rowid DESC LIMIT ?"),
                       {branchPath(req.params.value(QStringLiteral("branch"))), limit});
    while (q.next()) {
        const QJsonObject c = jsonObject(q.value(0));
        QJsonObject entry = closingHistoryEntry(c);
        entry.insert(QStringLiteral("staffNames"), c.value(QStringLiteral("staffNames")));
        closures.append(entry);
    }
    return DevReply::json(QJsonObject{{QStringLiteral("closures"), closures}});
}

DevReply stored(DevServer &server, const DevRequest &req)
{
    const QVariant data = scalar(server.db(), QStringLiteral("SELECT data FROM shift_closures WHERE id = ?"),
                                 {QStringLiteral("/shift-closure/") + req.params.value(QStringLiteral("id"))});
    if (!data.isValid())
        return DevReply::error(404, QStringLiteral("Zwischenabschluss nicht gefunden."));
    return DevReply::json(jsonObject(data));
}

void routes(DevServer &server)
{
    server.route("POST", QStringLiteral("/api/pos/shift-closure/create"),
                 [&server](const DevRequest &req) { return create(server, req); });
    server.route("GET", QStringLiteral("/api/pos/shift-closure/history/:branch"),
                 [&server](const DevRequest &req) { return history(server, req); });
    server.route("GET", QStringLiteral("/api/pos/shift-closure/:id"),
                 [&server](const DevRequest &req) { return stored(server, req); });
}

}  // namespace
}  // namespace velquarin::dev

VQ_DEV_MODULE(shift_closures, 41, velquarin::dev::schema, velquarin::dev::seed, velquarin::dev::routes)
