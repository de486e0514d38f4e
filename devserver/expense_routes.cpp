// Expenses: POST /api/expenses/add stores one expense and its receipt photo.
//
// The till sends the photo as a JPEG data URL ("data:image/jpeg;base64,…");
// the stand-in keeps the decoded bytes beside the expense row. A photo that
// is not a JPEG data URL, does not decode as a picture or is larger than
// kMaxPhotoBytes is refused with a German 400 and nothing is stored.
// An expense is cash that left the drawer: its "idempotencyKey" stores it
// once (the same key with the same request answers the first answer).
#include "dev_json.h"
#include "dev_limits.h"
#include "dev_module.h"

#include <QDateTime>
#include <QImage>

#include <cmath>
#include <variant>

namespace velquarin::dev {
namespace {

// Takes one expense over HTTP, checks it field by field and writes it to SQLite as up to three
// rows: the expense, its photo and the answer kept under the idempotency key. A request runs
// through the checks first, then through the lookup of an earlier answer, and only then into one
// transaction, so a refused field never leaves anything to undo. The limit here bounds the decoded
// photo, not its longer base64 text.
constexpr qsizetype kMaxPhotoBytes = 4 * 1024 * 1024;

// IF NOT EXISTS lets this run again on a database file that already holds expenses. The photo
// bytes have a table of their own, so reading an expense's JSON does not load its picture.
void schema(QSqlDatabase &db)
{
    exec(db, QStringLiteral("CREATE TABLE IF NOT EXISTS expenses (id TEXT PRIMARY KEY, branch_id TEXT NOT NULL,"
                            " created_at TEXT NOT NULL, data TEXT NOT NULL)"));
    exec(db, QStringLiteral("CREATE TABLE IF NOT EXISTS expense_photos (expense_id TEXT PRIMARY KEY,"
                            " content_type TEXT NOT NULL, bytes BLOB NOT NULL)"));
    // The request is kept whole beside its answer, so a reused key can be told apart from a true
    // repeat.
    exec(db, QStringLiteral("CREATE TABLE IF NOT EXISTS expense_keys (idempotency_key TEXT PRIMARY KEY,"
                            " request TEXT NOT NULL, answer TEXT NOT NULL)"));
}

void seed(QSqlDatabase &) {}

// The photo's JPEG bytes, or the German reason it is refused.
std::variant<QByteArray, QString> photoOf(const QString &dataUrl)
{
    const QString prefix = QStringLiteral("data:image/jpeg;base64,");
    if (!dataUrl.startsWith(prefix))
        return QStringLiteral("Das Belegfoto muss ein JPEG-Bild sein (data:image/jpeg;base64,…).");
    // Checks the text length before decoding, so an oversized photo costs no decoding. 4194304
    // bytes divided by 3 is 1398101, plus 1 and times 4 gives 5592408 characters, exactly the
    // padded base64 length of the largest photo allowed.
    if (dataUrl.size() - prefix.size() > (kMaxPhotoBytes / 3 + 1) * 4)
        return QStringLiteral("Das Belegfoto ist zu groß (höchstens %1 MB).").arg(kMaxPhotoBytes / (1024 * 1024));
    // Without the abort option Qt skips characters outside the base64 alphabet, and a damaged
    // photo would decode to other bytes instead of failing.
    const auto decoded = QByteArray::fromBase64Encoding(dataUrl.mid(prefix.size()).toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.isEmpty())
        return QStringLiteral("Das Belegfoto ist nicht gültig kodiert.");
    // The length check above is not exact: 5592408 characters without padding decode to 4194306
    // bytes, two more than allowed.
    if (decoded.decoded.size() > kMaxPhotoBytes)
        return QStringLiteral("Das Belegfoto ist zu groß (höchstens %1 MB).").arg(kMaxPhotoBytes / (1024 * 1024));
    // The three leading bytes of a JPEG are compared first, so the costlier full decode runs only
    // on data that at least starts like one.
    if (!decoded.decoded.startsWith("\xFF\xD8\xFF") || QImage::fromData(decoded.decoded, "JPEG").isNull())
        return QStringLiteral("Das Belegfoto ist kein lesbares JPEG-Bild.");
    return decoded.decoded;
}

DevReply add(DevServer &server, const DevRequest &req)
{
    const auto body = req.json();
    if (!body)
        return DevReply::error(400, QStringLiteral("Ungültige Anfrage."));
    // A key that is absent yields an undefined value, which is neither a string, a number nor
    // null, so the checks below need no separate test for presence.
    const auto text = [&](const char *key) { return body->value(QLatin1String(key)); };
    // An empty string passes here; for the date and the branch the later checks decide.
    for (const char *key : {"date", "description", "category", "paymentMethod", "branchId", "staffName"}) {
        if (!text(key).isString() || text(key).toString().size() > kMaxTextLength)
            return DevReply::error(400, QStringLiteral("Feld \"%1\" fehlt oder ist ungültig.").arg(QLatin1String(key)));
    }
    // These may be null but not absent: an undefined value is not null, so leaving the key out is
    // refused as well.
    for (const char *key : {"supplier", "invoiceNumber", "notes"}) {
        const QJsonValue v = text(key);
        if (!(v.isNull() || (v.isString() && v.toString().size() <= kMaxTextLength)))
            return DevReply::error(400, QStringLiteral("Feld \"%1\" ist ungültig.").arg(QLatin1String(key)));
    }
    // Cash that left the drawer follows the money rule of every sale.
    if (const auto reason = moneyRefusal(text("amount"), MoneySign::Positive))
        return DevReply::error(400, QStringLiteral("Ungültiger Betrag: Er ") + *reason + u'.');
    // The rate is a fraction: 0.2 and 0 pass, 20 is refused. Anything that is not a number becomes
    // -1 and fails the range as well.
    const double rate = text("taxRate").toDouble(-1);
    if (!text("taxRate").isDouble() || rate < 0 || rate >= 1)
        return DevReply::error(400, QStringLiteral("Ungültiger Steuersatz."));
    // The date is only tested for being readable; the row keeps the text as it was sent, while
    // created_at takes the server's own UTC time.
    if (!QDateTime::fromString(text("date").toString(), Qt::ISODateWithMs).isValid())
        return DevReply::error(400, QStringLiteral("Ungültiges Datum."));
    QSqlDatabase &db = server.db();
    // Only the part after the last slash counts, so "/branch/1" and "1" both pass "1" on to
    // branchPath.
    const QString branchId = branchPath(text("branchId").toString().section(u'/', -1));
    if (!scalar(db, QStringLiteral("SELECT id FROM branches WHERE id = ?"), {branchId}).isValid())
        return DevReply::error(404, QStringLiteral("Filiale nicht gefunden."));

    std::optional<QByteArray> photo;
    const QJsonValue image = text("receiptImageUrl");
    if (!image.isNull() && !image.isUndefined()) {
        if (!image.isString())
            return DevReply::error(400, QStringLiteral("Das Belegfoto muss ein JPEG-Bild sein (data:image/jpeg;base64,…)."));
        auto checked = photoOf(image.toString());
        if (const QString *reason = std::get_if<QString>(&checked))
            return DevReply::error(400, *reason);
        photo = std::get<QByteArray>(checked);
    }

    // Filled by the lookup and used again for the insert below; while it is empty, no answer is
    // recorded and a repeat would store a second expense.
    std::optional<QString> key;
    if (auto earlier = earlierAnswer(db, QStringLiteral("expense_keys"), *body,
                                     QStringLiteral("Diese Ausgabe wurde bereits mit anderen Angaben erfasst."), key))
        return *earlier;

    // Starts from the whole body, so fields not checked above are stored too. The flag and the id
    // are inserted afterwards and replace whatever the request sent under those names.
    QJsonObject stored = *body;
    stored.remove(QStringLiteral("receiptImageUrl"));
    stored.remove(QStringLiteral("idempotencyKey"));
    stored.insert(QStringLiteral("hasReceiptImage"), photo.has_value());
    if (!db.transaction())
        return DevReply::error(500, QStringLiteral("Datenbank nicht verfügbar."));
    // The id, the expense, the photo and the key share one transaction: a key without its expense
    // would answer a repeat with an id that does not exist.
    try {
        const QString id = server.nextId(QStringLiteral("/expense/"));
        stored.insert(QStringLiteral("id"), id);
        exec(db, QStringLiteral("INSERT INTO expenses(id, branch_id, created_at, data) VALUES (?, ?, ?, ?)"),
             {id, branchId, QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs), jsonText(stored)});
        if (photo)
            exec(db, QStringLiteral("INSERT INTO expense_photos(expense_id, content_type, bytes) VALUES (?, 'image/jpeg', ?)"),
                 {id, *photo});
        const QJsonObject answer{{QStringLiteral("success"), true}, {QStringLiteral("expenseId"), id}};
        if (key)
            exec(db, QStringLiteral("INSERT INTO expense_keys VALUES (?, ?, ?)"), {*key, jsonText(*body), jsonText(answer)});
        db.commit();
        return DevReply::json(answer, 201);
    } catch (...) {
        db.rollback();
        throw;
    }
}

void routes(DevServer &server)
{
    server.route("POST", QStringLiteral("/api/expenses/add"), [&server](const DevRequest &req) { return add(server, req); });
}

}  // namespace
}  // namespace velquarin::dev

VQ_DEV_MODULE(expenses, 42, velquarin::dev::schema, velquarin::dev::seed, velquarin::dev::routes)
