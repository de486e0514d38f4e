// Company-wide settings and the header image of the sign-in screens:
// /api/pos/company-settings, /api/pos/hero-image, /api/pos/hero-image/image.
#include "dev_module.h"
#include "dev_server.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QPainter>
#include <QSqlQuery>

namespace velquarin::dev {
namespace {

// Keeps the company's settings and the header-image answer as JSON text in one SQLite row and
// serves them, along with two PNGs: a gradient painted in memory and a logo read from the Qt
// resources. DevServer's constructor runs schema(), seed() and routes() in that order. The JSON
// handlers read the row through column() on each request, so a changed row shows in the next
// answer.
void schema(QSqlDatabase &db)
{
    // One row: the company record as the server answers it, and the answer
    // of the header-image path.
    exec(db, QStringLiteral("CREATE TABLE IF NOT EXISTS company ("
                            " id INTEGER PRIMARY KEY CHECK (id = 1), data TEXT NOT NULL, hero TEXT NOT NULL)"));
}

QString compact(const QJsonObject &o) { return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)); }

void seed(QSqlDatabase &db)
{
    const QJsonObject company{
        {QStringLiteral("id"), QStringLiteral("/company/1")},
        {QStringLiteral("companyName"), QStringLiteral("Velquarin Gastro GmbH")},
        {QStringLiteral("logoUrl"), QJsonValue()},
        {QStringLiteral("website"), QStringLiteral("https://velquarin.example")},
        {QStringLiteral("receiptFooterText"), QStringLiteral("Vielen Dank für Ihren Besuch!")},
        {QStringLiteral("posAdminPin"), QStringLiteral("1234")},
        // Ignored by the till: the header image comes from /api/pos/hero-image.
        {QStringLiteral("heroImageUrl"), QStringLiteral("https://cdn.velquarin.example/old-hero.jpg")},
        {QStringLiteral("customerCard"), QJsonObject{{QStringLiteral("enabled"), true},
                                                     {QStringLiteral("internalGuestLabel"), QStringLiteral("Personal")},
                                                     {QStringLiteral("internalBonusPercent"), 20}}},
    };
    const QJsonObject hero{{QStringLiteral("heroImageUrl"), QStringLiteral("/media/hero.png")},
                           {QStringLiteral("headerResourceId"), QStringLiteral("hero-1")}};
    // Runs once per database: DevServer notes "seeded:company" in dev_meta within the same
    // transaction and skips the seed on later starts.
    exec(db, QStringLiteral("INSERT INTO company(id, data, hero) VALUES (1, ?, ?)"), {compact(company), compact(hero)});
}

// A column name cannot be bound as a value, so it goes into the SQL text; the callers pass
// literals. A missing row, a failed query and text that is no JSON object all give an empty
// object.
QJsonObject column(QSqlDatabase &db, const char *name)
{
    QSqlQuery q(db);
    q.exec(QStringLiteral("SELECT %1 FROM company WHERE id = 1").arg(QLatin1String(name)));
    if (!q.next())
        return {};
    return QJsonDocument::fromJson(q.value(0).toString().toUtf8()).object();
}

// A calm gradient with the restaurant's name, drawn once.
QByteArray heroPng()
{
    // The lambda runs on the first call only; later calls return the same bytes.
    static const QByteArray png = [] {
        QImage img(960, 540, QImage::Format_RGB32);
        QPainter p(&img);
        QLinearGradient g(0, 0, 960, 540);
        g.setColorAt(0, QColor(0x1e, 0x3a, 0x5f));
        g.setColorAt(1, QColor(0xc0, 0x7a, 0x3a));
        p.fillRect(img.rect(), g);
        p.end();
        QByteArray out;
        QBuffer buf(&out);
        buf.open(QIODevice::WriteOnly);
        // A buffer has no file suffix to tell the format from, so "PNG" is named here.
        img.save(&buf, "PNG");
        return out;
    }();
    return png;
}

void routes(DevServer &server)
{
    server.route("GET", QStringLiteral("/api/pos/company-settings"), [&server](const DevRequest &) {
        const QJsonObject company = column(server.db(), "data");
        if (company.isEmpty())
            return DevReply::error(404, QStringLiteral("Keine Firmeneinstellungen vorhanden."));
        return DevReply::json(company);
    });
    server.route("GET", QStringLiteral("/api/pos/hero-image"), [&server](const DevRequest &) {
        return DevReply::json(column(server.db(), "hero"));
    });
    server.route("GET", QStringLiteral("/api/pos/hero-image/image"), [](const DevRequest &) {
        return DevReply{200, heroPng(), "image/png"};
    });
    // The receipt printer fetches the logo without the bearer header.
    server.route("GET", QStringLiteral("/api/pos/company-logo"), [](const DevRequest &) {
        // needsToken() in dev_server.cpp exempts exactly this path; renaming the route here alone
        // would make it answer 401 to the printer.
        QFile logo(QStringLiteral(":/assets/bon-logo.png"));
        if (!logo.open(QIODevice::ReadOnly))
            return DevReply::error(404, QStringLiteral("Kein Firmenlogo vorhanden."));
        return DevReply{200, logo.readAll(), "image/png"};
    });
}

}  // namespace
}  // namespace velquarin::dev

// The name is part of the seed key: under a new one, an existing database would be seeded again
// and fail on the row with id 1.
VQ_DEV_MODULE(company, 10, velquarin::dev::schema, velquarin::dev::seed, velquarin::dev::routes)
