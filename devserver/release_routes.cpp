// The release feed the till checks for updates: /releases/latest (the
// latest-release document), /releases/download/:tag/:name (the package and
// its signature) and /releases (the list page). The package is a tiny fake
// new version made at seed time; its signature covers the package's name,
// the tag and the package's SHA-256 (the update manifest).
#include "dev_module.h"
#include "dev_server.h"
#include "release_package.h"

#include "config/build_config.h"
#include "services/update/update_package.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QSqlQuery>
#include <QTemporaryFile>

#include <openssl/evp.h>
#include <zip.h>

#include <sys/stat.h>

#include <memory>

namespace velquarin::dev {

// Builds a demo update package once, at seed time, and serves the stored bytes from the `releases`
// table afterwards. The seed calls makeZip() and then signRelease(), which hashes the package and
// has signWithDevKey() sign the manifest; the routes only read the resulting row. Archive and
// signing failures come back as empty byte arrays, without an error text. The latest-release route
// first asks the server whether an update is on offer, and the package name is shared by the
// signed manifest, the asset list and the download check.
QByteArray makeZip(const QList<ZipEntry> &entries)
{
    QTemporaryFile file;
    if (!file.open())
        return {};
    // The file and its unique name stay until `file` is destroyed, so libzip can write to that
    // path and the temporary file is cleaned up on return.
    file.close();
    int error = 0;
    // ZIP_TRUNCATE makes libzip disregard the empty file already there instead of trying to read
    // it as an archive.
    zip_t *zip = zip_open(QFile::encodeName(file.fileName()).constData(), ZIP_TRUNCATE | ZIP_CREATE, &error);
    if (!zip)
        return {};
    for (const ZipEntry &e : entries) {
        const QByteArray name = e.name.toUtf8();
        zip_int64_t index = -1;
        if (e.directory) {
            index = zip_dir_add(zip, name.constData(), ZIP_FL_ENC_UTF_8);
        } else {
            // libzip copies the data when the archive is written (at close).
            zip_source_t *source = zip_source_buffer(zip, e.data.constData(), e.data.size(), 0);
            // A later file of the same name replaces the earlier one. On success the archive owns
            // the source, so it is freed by hand only when adding failed.
            index = source ? zip_file_add(zip, name.constData(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE) : -1;
            if (index < 0 && source)
                zip_source_free(source);
        }
        // Directories get 0755 whatever their entry says. A file mode without type bits is made a
        // regular file, 0644 becoming 0100644, while a symbolic link's mode is kept. The Unix mode
        // belongs in the upper 16 bits of the attributes, hence the shift.
        const unsigned int mode = e.directory ? (S_IFDIR | 0755) : ((e.mode & S_IFMT) ? e.mode : (S_IFREG | e.mode));
        if (index < 0 || zip_file_set_external_attributes(zip, index, 0, ZIP_OPSYS_UNIX, mode << 16) != 0) {
            zip_discard(zip);
            return {};
        }
    }
    // A failed zip_close() leaves the archive open, so it still has to be discarded.
    if (zip_close(zip) != 0) {
        zip_discard(zip);
        return {};
    }
    QFile out(file.fileName());
    return out.open(QIODevice::ReadOnly) ? out.readAll() : QByteArray();
}

QByteArray signWithDevKey(const QByteArray &data)
{
    // Ed25519 takes a raw private key of 32 bytes; with another length `key` is null and the
    // result is empty.
    const QByteArray seed = QByteArray::fromHex(VQ_DEV_UPDATE_SIGNING_KEY);
    std::unique_ptr<EVP_PKEY, void (*)(EVP_PKEY *)> key(
        EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char *>(seed.constData()),
                                     seed.size()),
        EVP_PKEY_free);
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX *)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    QByteArray signature(64, '\0');
    size_t length = signature.size();
    // Ed25519 hashes internally, so the digest argument must be null and the data must be signed
    // in one call, not in updates.
    if (!key || !ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
        EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char *>(signature.data()), &length,
                       reinterpret_cast<const unsigned char *>(data.constData()), data.size()) != 1)
        return {};
    return signature;
}

namespace {

// Used for both the stored row and the signed manifest, which have to agree. The folder and note
// names in seed() spell the version out separately.
const QString kTag = QStringLiteral("v0.2.0");

QString packageName() { return QString::fromUtf8(build::kUpdatePackageName); }

}  // namespace

// The hash goes into the manifest as 32 raw bytes, not as hex. Tests can pass another tag or
// package, but the name is fixed to packageName().
QByteArray signRelease(const QByteArray &package, const QString &tag)
{
    return signWithDevKey(
        updateManifest(packageName(), tag, QCryptographicHash::hash(package, QCryptographicHash::Sha256)));
}

namespace {

void schema(QSqlDatabase &db)
{
    // The tag is the primary key, so a release has one package and the signature made for it.
    exec(db, QStringLiteral("CREATE TABLE IF NOT EXISTS releases ("
                            " tag TEXT PRIMARY KEY, body TEXT, published INTEGER NOT NULL,"
                            " package BLOB NOT NULL, signature BLOB NOT NULL)"));
}

void seed(QSqlDatabase &db)
{
    // The fake new version carries no executable: installing it in the demo
    // copies a release note next to the app and starts the same app again.
    const QByteArray package = makeZip({
        {QStringLiteral("velquarin-pos-0.2.0/"), {}, 0755, true},
        {QStringLiteral("velquarin-pos-0.2.0/RELEASE-0.2.0.txt"),
         "Velquarin POS 0.2.0 (Demo-Paket des Stand-in-Servers)\n"},
    });
    // Package and signature are stored together because a rebuilt zip can differ in its entry
    // times, and the old signature would then no longer match.
    exec(db, QStringLiteral("INSERT INTO releases(tag, body, published, package, signature) VALUES (?, ?, 1, ?, ?)"),
         {kTag,
          QStringLiteral("- Tischplan lädt schneller\n- Kellnerschlüssel melden Bediener an und ab\n"
                         "- Korrekturen beim Bondruck"),
          package, signRelease(package, kTag)});
}

void routes(DevServer &server)
{
    server.route("GET", QStringLiteral("/releases/latest"), [&server](const DevRequest &) {
        const QString origin = server.publicUrl();
        // Without an offer the feed names the running build's own version with no assets and does
        // not touch the database.
        if (!server.offersUpdate()) {
            const QString own = QStringLiteral("v") + QLatin1String(build::kAppVersion);
            return DevReply::json(QJsonObject{{QStringLiteral("tag_name"), own},
                                              {QStringLiteral("name"), QStringLiteral("Velquarin POS ") + own},
                                              {QStringLiteral("body"), QString()},
                                              {QStringLiteral("html_url"), origin + QStringLiteral("/releases/tag/") + own},
                                              {QStringLiteral("assets"), QJsonArray{}}});
        }
        QSqlQuery q = exec(server.db(), QStringLiteral("SELECT tag, body FROM releases ORDER BY published DESC LIMIT 1"));
        if (!q.next())
            return DevReply::error(404, QStringLiteral("Nicht gefunden."));
        const QString tag = q.value(0).toString();
        // With the seeded tag the package is at <origin>/releases/download/v0.2.0/<name>, and its
        // signature at the same address plus ".sig".
        const QString base = origin + QStringLiteral("/releases/download/") + tag + u'/';
        const QString name = packageName();
        return DevReply::json(QJsonObject{
            {QStringLiteral("tag_name"), tag},
            {QStringLiteral("name"), QStringLiteral("Velquarin POS ") + tag},
            {QStringLiteral("body"), q.value(1).toString()},
            {QStringLiteral("html_url"), origin + QStringLiteral("/releases/tag/") + tag},
            {QStringLiteral("assets"),
             QJsonArray{QJsonObject{{QStringLiteral("name"), name},
                                    {QStringLiteral("browser_download_url"), base + name}},
                        QJsonObject{{QStringLiteral("name"), name + QStringLiteral(".sig")},
                                    {QStringLiteral("browser_download_url"), base + name + QStringLiteral(".sig")}}}},
        });
    });
    server.route("GET", QStringLiteral("/releases/download/:tag/:name"), [&server](const DevRequest &req) {
        const QString name = req.params.value(QStringLiteral("name"));
        // Only these two names are served, and others get a 404 before the database is asked. The
        // route does not look at offersUpdate(), so a stored package stays downloadable when the
        // feed offers none.
        const bool signature = name == packageName() + QStringLiteral(".sig");
        if (!signature && name != packageName())
            return DevReply::error(404, QStringLiteral("Nicht gefunden."));
        QSqlQuery q = exec(server.db(), QStringLiteral("SELECT package, signature FROM releases WHERE tag = ?"),
                           {req.params.value(QStringLiteral("tag"))});
        if (!q.next())
            return DevReply::error(404, QStringLiteral("Nicht gefunden."));
        // The indexes follow the SELECT's order: 0 is the package, 1 the signature.
        return DevReply{200, q.value(signature ? 1 : 0).toByteArray(), "application/octet-stream"};
    });
    server.route("GET", QStringLiteral("/releases"), [](const DevRequest &) {
        return DevReply::text(200, "Velquarin POS releases");
    });
}

}  // namespace
}  // namespace velquarin::dev

VQ_DEV_MODULE(releases, 90, velquarin::dev::schema, velquarin::dev::seed, velquarin::dev::routes)
