// What the till's printing reads from the back office: the branch details
// with the branch's receipt printer (GET /api/pos/branch/<id>) and the A4
// invoice as a PDF (GET /api/invoice/<number>/pdf).
// /branch/1's receipt printer is the demo's simulator on 127.0.0.1:9100;
// /branch/2 has none.
#include "dev_json.h"
#include "dev_module.h"

#include <QUrl>

namespace velquarin::dev {
namespace {

// Answers two lookups from the `branches` and `invoices` tables, which must exist already because
// the schema step here creates nothing. The seed stores a printer inside a branch's JSON, and the
// branch route later returns that JSON with the id and name columns laid over it. For an invoice,
// the stored order goes through invoiceLines() to textPdf(), which escapes its lines with
// pdfText(). The PDF is built in memory on each request and is not stored.
void schema(QSqlDatabase &) {}

void seed(QSqlDatabase &db)
{
    const QJsonObject printer{{QStringLiteral("id"), QStringLiteral("/printer/receipt-1")},
                              {QStringLiteral("name"), QStringLiteral("Bon")},
                              {QStringLiteral("ipAddress"), QStringLiteral("127.0.0.1")},
                              {QStringLiteral("port"), 9100},
                              {QStringLiteral("model"), QStringLiteral("tm-m30")}};
    // Read, extend and write back the whole object, so the branch's other fields survive. The row
    // must exist by now, as the UPDATE would not create it.
    QJsonObject branch = jsonObject(scalar(db, QStringLiteral("SELECT data FROM branches WHERE id = '/branch/1'")));
    branch.insert(QStringLiteral("printer"), printer);
    exec(db, QStringLiteral("UPDATE branches SET data = ? WHERE id = '/branch/1'"), {jsonText(branch)});
}

// A4 pages in points, Helvetica 10 pt, 14 pt leading.
constexpr int kLinesPerPage = 48;

QByteArray pdfText(const QString &text)
{
    // Helvetica with WinAnsiEncoding: Latin-1 plus the euro sign at 0x80.
    QByteArray out;
    for (const QChar c : text) {
        // Any other character becomes '?', so one outside the 16-bit range, being two QChars,
        // gives two.
        char byte = c == QChar(0x20AC) ? char(0x80) : (c.unicode() < 256 ? char(c.unicode()) : '?');
        // Parentheses delimit a PDF string and the backslash escapes, so "(0,33)" must be written
        // as "\(0,33\)".
        if (byte == '(' || byte == ')' || byte == '\\')
            out += '\\';
        out += byte;
    }
    return out;
}

// A small, valid PDF of text lines, a page per kLinesPerPage lines.
QByteArray textPdf(const QStringList &lines)
{
    QList<QStringList> pages;
    // The isEmpty() test gives an empty list one blank page. 100 lines start pages at 0, 48 and
    // 96, the last holding 4 lines.
    for (qsizetype i = 0; i < lines.size() || pages.isEmpty(); i += kLinesPerPage)
        pages.append(lines.mid(i, kLinesPerPage));
    QByteArray pdf = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
    QList<qsizetype> offsets;
    // Objects are numbered by call order, while the references are written as fixed numbers, so
    // the calls below must keep their order. The offset is taken before the object's header is
    // appended, as the xref table needs.
    auto object = [&](const QByteArray &body) {
        offsets.append(pdf.size());
        pdf += QByteArray::number(offsets.size()) + " 0 obj\n" + body + "\nendobj\n";
    };
    const int pageCount = int(pages.size());
    // 1 catalog, 2 page tree, 3 font, then a page and its content per page.
    QByteArray kids;
    for (int p = 0; p < pageCount; ++p)
        kids += QByteArray::number(4 + 2 * p) + " 0 R ";
    object("<< /Type /Catalog /Pages 2 0 R >>");
    object("<< /Type /Pages /Kids [" + kids.trimmed() + "] /Count " + QByteArray::number(pageCount) + " >>");
    object("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    for (int p = 0; p < pageCount; ++p) {
        QByteArray content = "BT /F1 10 Tf 14 TL 56 790 Td\n";
        for (const QString &line : pages[p])
            content += "(" + pdfText(line) + ") Tj T*\n";
        content += "ET";
        // Page p is object 4 + 2p and its content 5 + 2p: the second page is 6 and points to 7.
        object("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 3 0 R >> >>"
               " /Contents " + QByteArray::number(5 + 2 * p) + " 0 R >>");
        object("<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream");
    }
    const qsizetype xref = pdf.size();
    // Entry 0 is the head of the free list, hence the size of one more than the objects. Each
    // entry must be exactly 20 bytes, including the space before the newline.
    pdf += "xref\n0 " + QByteArray::number(offsets.size() + 1) + "\n0000000000 65535 f \n";
    for (qsizetype offset : offsets)
        pdf += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    pdf += "trailer\n<< /Size " + QByteArray::number(offsets.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           QByteArray::number(xref) + "\n%%EOF\n";
    return pdf;
}

// 16.9 gives "16,90 €"; thousands are not grouped.
QString euro(double v)
{
    return QString::number(v, 'f', 2).replace(u'.', u',') + QStringLiteral(" €");
}

QStringList invoiceLines(const QJsonObject &order)
{
    QStringList lines{QStringLiteral("Velquarin Gastro GmbH"),
                      QStringLiteral("Rechnung ") + order.value(QStringLiteral("invoicePrefix")).toString() +
                          order.value(QStringLiteral("invoiceNumber")).toString(),
                      QStringLiteral("Datum: ") + order.value(QStringLiteral("createdAt")).toString().left(10),
                      QString()};
    for (const QJsonValue &v : order.value(QStringLiteral("items")).toArray()) {
        const QJsonObject item = v.toObject();
        // Name and amount go in with one arg() call, so a product name containing "%3" is not
        // itself filled in.
        lines.append(QStringLiteral("%1 x %2   %3")
                         .arg(item.value(QStringLiteral("quantity")).toDouble())
                         .arg(item.value(QStringLiteral("productName")).toString(),
                              euro(item.value(QStringLiteral("total")).toDouble())));
    }
    lines.append(QString());
    lines.append(QStringLiteral("Gesamt: ") + euro(order.value(QStringLiteral("total")).toDouble()));
    return lines;
}

void routes(DevServer &server)
{
    // The id as the till appends it: "1" or "/branch/1".
    server.route("GET", QStringLiteral("/api/pos/branch/*"), [&server](const DevRequest &req) {
        const QString id = branchPath(req.path.section(u'/', -1));
        QSqlQuery q = exec(server.db(), QStringLiteral("SELECT name, data FROM branches WHERE id = ?"), {id});
        if (!q.next())
            return DevReply::error(404, QStringLiteral("Filiale %1 nicht gefunden").arg(id));
        QJsonObject branch = jsonObject(q.value(1));
        branch.insert(QStringLiteral("id"), id);
        branch.insert(QStringLiteral("name"), q.value(0).toString());
        // The till gets an explicit null instead of a missing key when the branch has no printer.
        if (!branch.contains(QStringLiteral("printer")))
            branch.insert(QStringLiteral("printer"), QJsonValue());
        return DevReply::json(branch);
    });
    server.route("GET", QStringLiteral("/api/invoice/:number/pdf"), [&server](const DevRequest &req) {
        QString number = req.params.value(QStringLiteral("number"));
        if (number.startsWith(u"R-"))
            number = number.mid(2);
        // "R-1001" and "1001" both look up 1001. Text that is no number, or overflows 64 bits,
        // skips the query and ends in the same 404 as an unknown invoice.
        bool ok = false;
        const qint64 n = number.toLongLong(&ok);
        const QVariant data =
            ok ? scalar(server.db(), QStringLiteral("SELECT data FROM invoices WHERE invoice_number = ?"), {n}) : QVariant();
        if (!data.isValid())
            return DevReply::error(404, QStringLiteral("Rechnung nicht gefunden"));
        return DevReply{200, textPdf(invoiceLines(jsonObject(data))), "application/pdf"};
    });
}

}  // namespace
}  // namespace velquarin::dev

VQ_DEV_MODULE(printing, 17, velquarin::dev::schema, velquarin::dev::seed, velquarin::dev::routes)
