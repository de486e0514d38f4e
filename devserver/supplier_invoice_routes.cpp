// Supplier invoices and their recognition ("QV"):
// POST /api/qv/invoices/upload, GET /api/qv/invoices/<id> and
// POST /api/qv/invoices/<id>/rescan.
//
// The upload is multipart/form-data: "branchId", "uploadedBy" and 1 to 8
// "file" parts. Every page is stored with its bytes, content type and name
// (equal names stay apart: each page has its own row). Recognition is played:
// the first polls of an invoice answer "scanning" (three unless the test
// switch "scanPolls" says otherwise), then "awaiting-confirmation" with the
// fields of one of a few seeded supplier invoices, chosen by the uploaded
// bytes, whose positions name seeded warehouse articles with a price
// difference. Test switches in qv_settings: "mode" = "rejected" (with
// "rejectedReason"), "never" (never ready) or "malformed" (an answer the
// till cannot read). A rescan sets the invoice back to scanning first.
#include "dev_json.h"
#include "dev_limits.h"
#include "dev_module.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QRegularExpression>

#include <cmath>

namespace velquarin::dev {
namespace {

// Takes uploaded pages apart, stores them, and plays a recognition that moves forward by being
// asked, with no timer or background work. An upload writes the invoice with zero polls and a
// fixed sample number; each fetch raises the count and works out the status from it and from
// qv_settings. A rescan puts the count back to zero, so the same sequence starts over. The status
// column is written along the way, but fetch derives its answer afresh and does not read it.
constexpr int kMaxPages = 8;
// Applies to a single page; eight full pages make 32 MB for one invoice.
constexpr qsizetype kMaxPageBytes = 4 * 1024 * 1024;

void schema(QSqlDatabase &db)
{
    // sample is fixed at upload, so later polls and rescans of an invoice find the same supplier
    // data. polls drives the change from scanning to the result.
    exec(db, QStringLiteral("CREATE TABLE IF NOT EXISTS qv_invoices (id TEXT PRIMARY KEY, branch_id TEXT NOT NULL,"
                            " uploaded_by TEXT NOT NULL, uploaded_at TEXT NOT NULL, polls INTEGER NOT NULL,"
                            " sample INTEGER NOT NULL, status TEXT NOT NULL)"));
    // position starts at 0 and follows the order of the upload, while the page ids that fetch
    // hands out count from 1.
    exec(db, QStringLiteral("CREATE TABLE IF NOT EXISTS qv_pages (invoice_id TEXT NOT NULL, position INTEGER NOT NULL,"
                            " file_name TEXT NOT NULL, content_type TEXT NOT NULL, bytes BLOB NOT NULL,"
                            " PRIMARY KEY (invoice_id, position))"));
    exec(db, QStringLiteral("CREATE TABLE IF NOT EXISTS qv_settings (key TEXT PRIMARY KEY, value TEXT NOT NULL)"));
}

// Nothing has to be there beforehand: the sample invoices are built in code, and every setting
// that is read has a fallback.
void seed(QSqlDatabase &) {}

// The fallback stands in for a missing row. The table is read on every call, so a test can change
// a switch between two polls.
QString setting(QSqlDatabase &db, const QString &key, const QString &fallback)
{
    const QVariant v = scalar(db, QStringLiteral("SELECT value FROM qv_settings WHERE key = ?"), {key});
    return v.isValid() ? v.toString() : fallback;
}

// One part of the form, either a plain field or a file. The body stays raw bytes, since a page may
// be an image or a PDF; text fields are decoded by upload.
struct Part {
    QByteArray name;
    QByteArray fileName;
    // Set when the part has a filename parameter, even an empty one; this is what separates a page
    // from a text field.
    bool isFile = false;
    QByteArray contentType;
    QByteArray body;
};

// The parts of a multipart/form-data body; none when it is not one.
std::optional<QList<Part>> multipartParts(const QByteArray &contentType, const QByteArray &body)
{
    // Takes the boundary with or without quotes and stops at a quote or semicolon, so both
    // boundary=abc and boundary="abc" give abc.
    static const QRegularExpression boundaryPattern(QStringLiteral("boundary=\"?([^\";]+)\"?"));
    const QRegularExpressionMatch m = boundaryPattern.match(QString::fromLatin1(contentType));
    if (!contentType.startsWith("multipart/form-data") || !m.hasMatch())
        return std::nullopt;
    // In the body the boundary appears with two leading dashes: abc is searched for as --abc.
    const QByteArray delimiter = "--" + m.captured(1).toLatin1();
    QList<Part> parts;
    // Anything before the first delimiter is skipped, as multipart allows a preamble there.
    qsizetype at = body.indexOf(delimiter);
    if (at < 0)
        return std::nullopt;
    // At the top of each round "at" stands on a delimiter. Two dashes after it mark the end of the
    // form, a line break marks another part, and anything else makes the body invalid. A body that
    // breaks off before the closing delimiter therefore yields none rather than the parts read so
    // far.
    for (;;) {
        at += delimiter.size();
        if (body.mid(at, 2) == "--")
            return parts;
        if (body.mid(at, 2) != "\r\n")
            return std::nullopt;
        at += 2;
        const qsizetype headEnd = body.indexOf("\r\n\r\n", at);
        // The line break before a delimiter belongs to the delimiter, so it is part of the search
        // and stays out of the page's bytes.
        const qsizetype next = body.indexOf("\r\n" + delimiter, at);
        // A blank line found beyond the next delimiter belongs to a later part, which means this
        // one has no proper end to its headers.
        if (headEnd < 0 || next < 0 || headEnd > next)
            return std::nullopt;
        Part part;
        // Splitting at the line feed leaves a carriage return on the lines; trimmed() removes it.
        for (const QByteArray &line : body.mid(at, headEnd - at).split('\n')) {
            const QByteArray header = line.trimmed();
            const qsizetype colon = header.indexOf(':');
            if (colon < 0)
                continue;
            // Header names are case-insensitive, so they are compared in lower case.
            const QByteArray key = header.left(colon).trimmed().toLower();
            const QByteArray value = header.mid(colon + 1).trimmed();
            if (key == "content-type") {
                part.contentType = value;
            } else if (key == "content-disposition") {
                // Reads quoted parameters; the leading word form-data has no equals sign and is
                // passed over. \w+ takes the whole word, so filename is not mistaken for name.
                static const QRegularExpression param(QStringLiteral("(\\w+)=\"([^\"]*)\""));
                for (auto it = param.globalMatch(QString::fromUtf8(value)); it.hasNext();) {
                    const QRegularExpressionMatch p = it.next();
                    if (p.captured(1) == u"name")
                        part.name = p.captured(2).toUtf8();
                    else if (p.captured(1) == u"filename") {
                        part.fileName = p.captured(2).toUtf8();
                        part.isFile = true;
                    }
                }
            }
        }
        // The 4 skips the blank line after the headers: with headEnd at 60 and next at 70, the
        // body is the 6 bytes from 64 on.
        part.body = body.mid(headEnd + 4, next - headEnd - 4);
        parts << part;
        // Steps over the line break onto the delimiter, as the next round expects.
        at = next + 2;
    }
}

// The seeded supplier invoices recognition "finds".
QJsonObject sampleInvoice(int sample)
{
    // Builds one invoice line. Tax rates are fractions here, 0.2 for 20 percent, unlike the 0 to
    // 100 of special bookings. The line total is rounded to cents: 48 at 0.51 give 24.48.
    const auto position = [](int n, const char *description, double quantity, const char *unit, double price,
                             double taxRate, const char *warehouseId, double confidence, double delta) {
        QJsonObject p{{"n", n},
                      {"description", QString::fromUtf8(description)},
                      {"quantity", quantity},
                      {"unit", unit},
                      {"unitPriceNet", price},
                      {"lineTotalNet", std::round(quantity * price * 100) / 100},
                      {"taxRate", taxRate}};
        // Without a warehouse article the suggestion keys are left out entirely, so the zeros
        // passed for "Pfand Kiste" do not reach the answer.
        if (warehouseId) {
            p.insert("suggestedWarehouseId", warehouseId);
            p.insert("suggestionConfidence", confidence);
            p.insert("suggestionReason", delta == 0 ? "Lager-Match" : "Artikelnummer und Bezeichnung");
            p.insert("priceDeltaPct", delta);
        }
        return p;
    };
    switch (sample) {
    case 0:
        // The totals are written out, not computed: 24.48 + 25.20 = 49.68 net, 9.94 tax, 59.62
        // gross. Whoever changes a position here has to adjust them by hand.
        return {{"supplier", "Getränke Gruber GmbH"},
                {"invoiceNumber", "GG-2025-0417"},
                {"invoiceDate", "2025-03-12"},
                {"dueDate", "2025-03-26"},
                {"totalNet", 49.68},
                {"totalGross", 59.62},
                {"taxLines", QJsonArray{QJsonObject{{"rate", 0.2}, {"net", 49.68}, {"tax", 9.94}}}},
                {"positions", QJsonArray{position(1, "Mineralwasser 0,5 l Flasche", 48, "Stk", 0.51, 0.2, "/warehouse/1", 0.93, 13.3),
                                         position(2, "Pfand Kiste", 2, "Stk", 12.6, 0.2, nullptr, 0, 0)}},
                {"suggestedAccount", QJsonObject{{"code", "5010"}, {"label", "Wareneinsatz Getränke"}, {"confidence", 0.875}}}};
    case 1:
        // This invoice has no dueDate, so the key is absent from the answer and the till has to
        // manage without it.
        return {{"supplier", "Feinkost Steiner"},
                {"invoiceNumber", "FS-88213"},
                {"invoiceDate", "2025-03-10"},
                {"totalNet", 93.9},
                {"totalGross", 103.29},
                {"taxLines", QJsonArray{QJsonObject{{"rate", 0.1}, {"net", 93.9}, {"tax", 9.39}}}},
                {"positions", QJsonArray{position(1, "Kürbiskernöl 250 ml", 12, "Stk", 6.53, 0.1, "/warehouse/2", 0.88, -4),
                                         position(2, "Marmelade hausgemacht", 6, "Stk", 2.1, 0.1, "/warehouse/3", 0.71, 0)}},
                {"suggestedAccount", QJsonObject{{"code", "5020"}, {"label", "Wareneinsatz Küche"}, {"confidence", 0.64}}}};
    // Reached for sample 2, and it gives the function a result for any other number too. 23.75 +
    // 85.50 = 109.25 net.
    default:
        return {{"supplier", "Mühle Hofer KG"},
                {"invoiceNumber", "MH/25/311"},
                {"invoiceDate", "2025-03-11"},
                {"dueDate", "2025-04-10"},
                {"totalNet", 109.25},
                {"totalGross", 120.18},
                {"taxLines", QJsonArray{QJsonObject{{"rate", 0.1}, {"net", 109.25}, {"tax", 10.93}}}},
                {"positions", QJsonArray{position(1, "Mehl glatt 1 kg", 25, "kg", 0.95, 0.1, "/warehouse/4", 0.9, 6.7),
                                         position(2, "Kaffeebohnen 1 kg", 6, "kg", 14.25, 0.1, "/warehouse/5", 0.82, -1.7)}},
                {"suggestedAccount", QJsonObject{{"code", "5020"}, {"label", "Wareneinsatz Küche"}, {"confidence", 0.77}}}};
    }
}

// The stored id of the invoice a path names, in its short ("7") or its
// whole, percent-encoded form ("%2Finvoice%2F7").
QString invoiceKey(const DevRequest &req)
{
    const QString prefix = QStringLiteral("/invoice/");
    const QString id = req.params.value(QStringLiteral("id"));
    return id.startsWith(prefix) ? id : prefix + id;
}

// Refuses whatever it can before the transaction starts, then stores the invoice and its pages as
// one unit. Recognition does not begin here; it advances with the calls to fetch.
DevReply upload(DevServer &server, const DevRequest &req)
{
    const auto parts = multipartParts(req.header("Content-Type"), req.body);
    if (!parts)
        return DevReply::error(400, QStringLiteral("Erwartet wird multipart/form-data."));
    QString branchId, uploadedBy;
    QList<Part> pages;
    // The order of the parts does not matter. If a text field comes twice the last one counts, and
    // a "file" part without a filename is ignored.
    for (const Part &p : *parts) {
        if (p.isFile && p.name == "file")
            pages << p;
        else if (p.name == "branchId")
            branchId = QString::fromUtf8(p.body).trimmed();
        else if (p.name == "uploadedBy")
            uploadedBy = QString::fromUtf8(p.body).trimmed();
    }
    if (pages.isEmpty())
        return DevReply::error(400, QStringLiteral("Die Rechnung hat keine Seite."));
    if (pages.size() > kMaxPages)
        return DevReply::error(400, QStringLiteral("Höchstens %1 Seiten pro Rechnung.").arg(kMaxPages));
    for (const Part &p : pages) {
        if (p.body.isEmpty() || p.body.size() > kMaxPageBytes)
            return DevReply::error(400, QStringLiteral("Eine Seite ist leer oder größer als %1 MB.").arg(kMaxPageBytes / (1024 * 1024)));
    }
    if (branchId.isEmpty() || branchId.size() > kMaxIdLength)
        return DevReply::error(400, QStringLiteral("Filiale fehlt oder ist ungültig."));
    if (uploadedBy.isEmpty() || uploadedBy.size() > kMaxIdLength)
        return DevReply::error(400, QStringLiteral("Der Name des Hochladenden fehlt oder ist ungültig."));
    QSqlDatabase &db = server.db();
    // Tills send the branch's key ("1"); its full id is taken too.
    if (!exec(db, QStringLiteral("SELECT 1 FROM branches WHERE id = ?"), {branchPath(branchId)}).next())
        return DevReply::error(404, QStringLiteral("Filiale nicht gefunden."));
    // The hash covers the bytes of the pages in their order and not their names, so the same files
    // always lead to the same sample.
    QCryptographicHash hash(QCryptographicHash::Sha1);
    for (const Part &p : pages)
        hash.addData(p.body);
    // The cast matters because char may be signed: a byte of 200 gives 200 % 3 = 2, but read as
    // -56 it would give -2, outside the range 0 to 2.
    const int sample = static_cast<unsigned char>(hash.result().at(0)) % 3;
    if (!db.transaction())
        return DevReply::error(500, QStringLiteral("Datenbank nicht verfügbar."));
    try {
        const QString id = server.nextId(QStringLiteral("/invoice/"));
        // branch_id keeps the form the till sent, short or full, and fetch returns it that way;
        // branchPath was used for the lookup alone.
        exec(db, QStringLiteral("INSERT INTO qv_invoices(id, branch_id, uploaded_by, uploaded_at, polls, sample, status)"
                                " VALUES (?, ?, ?, ?, 0, ?, 'uploaded')"),
             {id, branchId, uploadedBy, QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs), sample});
        // Counting without gaps lets fetch derive the page ids from the number of rows.
        int position = 0;
        for (const Part &p : pages)
            exec(db, QStringLiteral("INSERT INTO qv_pages(invoice_id, position, file_name, content_type, bytes)"
                                    " VALUES (?, ?, ?, ?, ?)"),
                 {id, position++, QString::fromUtf8(p.fileName), QString::fromLatin1(p.contentType), p.body});
        db.commit();
        return DevReply::json(QJsonObject{{QStringLiteral("invoiceId"), id}}, 201);
    } catch (...) {
        // Drops the invoice along with any pages already written, so no invoice is left with some
        // of its pages missing.
        db.rollback();
        throw;
    }
}

// A GET that changes state: each call for a known invoice counts as a poll, whatever the mode, and
// this count is what moves the scan on.
DevReply fetch(DevServer &server, const DevRequest &req)
{
    QSqlDatabase &db = server.db();
    const QString id = invoiceKey(req);
    QSqlQuery q = exec(db, QStringLiteral("SELECT branch_id, uploaded_by, uploaded_at, polls, sample FROM qv_invoices WHERE id = ?"), {id});
    if (!q.next())
        return DevReply::error(404, QStringLiteral("Rechnung nicht gefunden."));
    // Includes the current call, so the first poll after an upload or a rescan is number 1.
    const int polls = q.value(3).toInt() + 1;
    exec(db, QStringLiteral("UPDATE qv_invoices SET polls = ? WHERE id = ?"), {polls, id});
    // "ready" is merely the default; any word other than "malformed", "never" and "rejected"
    // behaves the same.
    const QString mode = setting(db, QStringLiteral("mode"), QStringLiteral("ready"));
    // Leaves with the id alone, after the poll was counted but before the stored status is
    // touched.
    if (mode == u"malformed")
        return DevReply::json(QJsonObject{{QStringLiteral("invoice"), QJsonObject{{QStringLiteral("id"), id}}}});
    const int pages = scalar(db, QStringLiteral("SELECT COUNT(*) FROM qv_pages WHERE invoice_id = ?"), {id}).toInt();
    QJsonArray images;
    for (int k = 0; k < pages; ++k)
        images.append(QStringLiteral("%1/page/%2").arg(id).arg(k + 1));
    QJsonObject invoice{{QStringLiteral("id"), id},
                        {QStringLiteral("branchId"), q.value(0).toString()},
                        {QStringLiteral("uploadedBy"), q.value(1).toString()},
                        {QStringLiteral("uploadedAt"), q.value(2).toString()},
                        {QStringLiteral("imageResourceIds"), images},
                        {QStringLiteral("currency"), QStringLiteral("EUR")}};
    // The comparison is strict: with scanPolls at 3, polls 1 to 3 answer "scanning" and the fourth
    // is ready. A value of 0, or one that is not a number, is ready on the first poll.
    const bool ready = mode != u"never" && polls > setting(db, QStringLiteral("scanPolls"), QStringLiteral("3")).toInt();
    QString status = ready ? QStringLiteral("awaiting-confirmation") : QStringLiteral("scanning");
    // A rejection also waits for the scan to finish, so the till sees "scanning" before it.
    if (ready && mode == u"rejected") {
        status = QStringLiteral("rejected");
        invoice.insert(QStringLiteral("rejectedReason"),
                       setting(db, QStringLiteral("rejectedReason"), QStringLiteral("Kein Rechnungsdokument erkannt")));
    } else if (ready) {
        const QJsonObject found = sampleInvoice(q.value(4).toInt());
        // Copies the supplier fields to the top level of the invoice. None of their names match
        // the keys set above, so nothing is overwritten.
        for (auto it = found.begin(); it != found.end(); ++it)
            invoice.insert(it.key(), it.value());
        invoice.insert(QStringLiteral("rawScanConfidence"), 0.91);
        invoice.insert(QStringLiteral("scanDurationMs"), 12345);
        invoice.insert(QStringLiteral("scanModel"), QStringLiteral("qv-stand-in-1"));
    }
    invoice.insert(QStringLiteral("status"), status);
    exec(db, QStringLiteral("UPDATE qv_invoices SET status = ? WHERE id = ?"), {status, id});
    return DevReply::json(QJsonObject{{QStringLiteral("invoice"), invoice}});
}

// Keeps the pages and the sample number, so after the new round of scanning the same supplier data
// comes back unless the test switches have changed.
DevReply rescan(DevServer &server, const DevRequest &req)
{
    QSqlDatabase &db = server.db();
    const QString id = invoiceKey(req);
    if (!scalar(db, QStringLiteral("SELECT id FROM qv_invoices WHERE id = ?"), {id}).isValid())
        return DevReply::error(404, QStringLiteral("Rechnung nicht gefunden."));
    // Setting polls to zero is what restarts the scan, since fetch works out the status from the
    // count.
    exec(db, QStringLiteral("UPDATE qv_invoices SET polls = 0, status = 'scanning' WHERE id = ?"), {id});
    return DevReply::json(QJsonObject{{QStringLiteral("success"), true}});
}

void routes(DevServer &server)
{
    server.route("POST", QStringLiteral("/api/qv/invoices/upload"), [&server](const DevRequest &req) { return upload(server, req); });
    server.route("GET", QStringLiteral("/api/qv/invoices/:id"), [&server](const DevRequest &req) { return fetch(server, req); });
    server.route("POST", QStringLiteral("/api/qv/invoices/:id/rescan"),
                 [&server](const DevRequest &req) { return rescan(server, req); });
}

}  // namespace
}  // namespace velquarin::dev

VQ_DEV_MODULE(supplier_invoices, 43, velquarin::dev::schema, velquarin::dev::seed, velquarin::dev::routes)
