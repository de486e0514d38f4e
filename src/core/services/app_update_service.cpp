/*
 * Asks a release feed for the newest version and, on request, replaces the running installation
 * with it. checkForUpdate turns the feed's JSON into an AppUpdateInfo, or returns none and leaves
 * the reason in m_lastError; it installs nothing. The caller hands that info to
 * downloadAndInstall, which refuses a tag that is not newer and then works in a fixed order inside
 * one UpdateFolder: download, signature check, unpacking, helper start, app exit. There failures
 * are thrown rather than stored, and the folder is removed on the way out unless the helper has
 * been started.
 */
#include "services/app_update_service.h"

#include "config/build_config.h"
#include "platform/update_platform.h"
#include "services/update/update_package.h"
#include "utils/logging.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringDecoder>

#include <climits>
#include <cstdlib>

VQ_LOGGER(lcUpdate, "AppUpdate")

namespace velquarin {

namespace {

// Splits a version text into numbers for compareVersions. A piece that is no plain number counts
// as 0 instead of failing, so "1.2.x" gives 1, 2, 0 and an empty text gives a single 0.
QList<qint64> versionParts(QString v)
{
    if (v.startsWith(u'v') || v.startsWith(u'V'))
        v.remove(0, 1);
    const qsizetype plus = v.indexOf(u'+');
    if (plus >= 0)
        v.truncate(plus);
    QList<qint64> parts;
    for (const QString &piece : v.split(u'.')) {
        bool ok = false;
        const qint64 n = piece.trimmed().toLongLong(&ok);
        parts.append(ok ? n : 0);
    }
    return parts;
}

// A failure of the check with the name of its kind, for lastError.
struct CheckError {
    QString type;
    QString message;
};

// Separates a field that is absent or null, which is allowed and gives none, from one of the wrong
// type, which throws and so fails the whole check.
std::optional<QString> optionalText(const QJsonObject &o, const QString &key)
{
    const QJsonValue v = o.value(key);
    if (v.isUndefined() || v.isNull())
        return std::nullopt;
    if (!v.isString())
        throw CheckError{QStringLiteral("TypeError"),
                         QStringLiteral("\"%1\" ist kein Text").arg(key)};
    return v.toString();
}

}  // namespace

int compareVersions(const QString &a, const QString &b)
{
    const QList<qint64> pa = versionParts(a);
    const QList<qint64> pb = versionParts(b);
    // The shorter list is padded with zeros, so "1.2" equals "1.2.0". The first differing part
    // decides: "v1.10.0" against "1.9.3" stops at 10 and 9 and returns 1, where a text comparison
    // would call 1.9.3 newer.
    for (qsizetype i = 0; i < std::max(pa.size(), pb.size()); ++i) {
        const qint64 x = i < pa.size() ? pa[i] : 0;
        const qint64 y = i < pb.size() ? pb[i] : 0;
        // The difference is clamped before it becomes an int, because a plain narrowing could
        // change its sign or make it 0. Parts 5000000000 and 1 differ by 4999999999 and give
        // INT_MAX.
        if (x != y)
            return x > y ? std::max<qint64>(1, std::min<qint64>(x - y, INT_MAX))
                         : std::min<qint64>(-1, std::max<qint64>(x - y, -INT_MAX));
    }
    return 0;
}

AppUpdateConfig AppUpdateConfig::fromBuild()
{
    AppUpdateConfig c;
    c.feedUrl = QString::fromUtf8(build::kReleaseFeedUrl);
    c.releaseListUrl = QString::fromUtf8(build::kReleaseListUrl);
    c.packageAssetName = QString::fromUtf8(build::kUpdatePackageName);
    c.userAgent = QByteArray(build::kUpdateUserAgent);
    c.publicKey = QByteArray::fromHex(build::kUpdatePublicKeyHex);
    c.currentVersion = QString::fromUtf8(build::kAppVersion);
    c.maxPackageBytes = build::kUpdateMaxPackageBytes;
    return c;
}

// An omitted platform is replaced by a plain UpdatePlatform, so the other methods use m_platform
// without a null test. The network manager is only referenced and must outlive the service.
AppUpdateService::AppUpdateService(QNetworkAccessManager &network, AppUpdateConfig config,
                                   std::unique_ptr<UpdatePlatform> platform, QObject *parent)
    : QObject(parent),
      m_network(network),
      m_config(std::move(config)),
      m_platform(platform ? std::move(platform) : std::make_unique<UpdatePlatform>())
{
}

AppUpdateService::~AppUpdateService() = default;

// Each return of none sets m_lastError first; only a fully read release clears it, so an old
// reason stays visible while a new check is running.
QCoro::Task<std::optional<AppUpdateInfo>> AppUpdateService::checkForUpdate()
{
    try {
        const QString currentVersion = m_config.currentVersion;
        HttpResponse response;
        {
            HttpClient client(m_network, m_config.checkLimits);
            HttpRequest request;
            request.url = QUrl(m_config.feedUrl);
            request.headers = {{"Accept", "application/vnd.github+json"}, {"User-Agent", m_config.userAgent}};
            request.maxBodyBytes = m_config.maxFeedBytes;
            response = co_await client.send(std::move(request));
        }
        // Stateless treats the body as complete, so a character cut off at its end counts as an
        // error. The decoding runs when the result becomes a QString, which is why hasError is
        // asked afterwards.
        QStringDecoder utf8(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
        const QString text = utf8(response.body);
        if (utf8.hasError())
            throw CheckError{QStringLiteral("FormatException"), QStringLiteral("Antwort ist kein gültiges UTF-8")};

        if (response.status != 200) {
            m_lastError = QStringLiteral("GitHub API HTTP %1: %2").arg(response.status).arg(text.left(200));
            qCInfo(lcUpdate).noquote() << *m_lastError;
            co_return std::nullopt;
        }

        QJsonParseError parseError{};
        const QJsonDocument doc = QJsonDocument::fromJson(response.body, &parseError);
        if (parseError.error != QJsonParseError::NoError)
            throw CheckError{QStringLiteral("FormatException"), parseError.errorString()};
        if (!doc.isObject())
            throw CheckError{QStringLiteral("TypeError"), QStringLiteral("Antwort ist kein JSON-Objekt")};
        const QJsonObject release = doc.object();

        const QString tag = optionalText(release, QStringLiteral("tag_name")).value_or(QString());
        if (tag.isEmpty()) {
            m_lastError = QStringLiteral("Antwort ohne tag_name");
            co_return std::nullopt;
        }

        AppUpdateInfo info;
        info.currentVersion = currentVersion;
        info.tagName = tag;
        info.body = optionalText(release, QStringLiteral("body"));
        info.htmlUrl = optionalText(release, QStringLiteral("html_url")).value_or(m_config.releaseListUrl);

        // A release without assets is still reported, with both download addresses unset;
        // downloadAndInstall is what turns it down. toArray gives an empty list for absent or
        // null.
        const QJsonValue assets = release.value(QStringLiteral("assets"));
        if (!assets.isUndefined() && !assets.isNull() && !assets.isArray())
            throw CheckError{QStringLiteral("TypeError"), QStringLiteral("\"assets\" ist keine Liste")};
        const QString signatureName = m_config.packageAssetName + QStringLiteral(".sig");
        bool packageSeen = false;
        bool signatureSeen = false;
        for (const QJsonValue &a : assets.toArray()) {
            if (!a.isObject())
                throw CheckError{QStringLiteral("TypeError"), QStringLiteral("Eintrag von \"assets\" ist kein Objekt")};
            const QJsonObject asset = a.toObject();
            const QJsonValue name = asset.value(QStringLiteral("name"));
            // Names are compared as JSON values, so an entry whose name is missing or no text is
            // passed over instead of failing the check. Of several equal names the first counts.
            if (!packageSeen && name == QJsonValue(m_config.packageAssetName)) {
                packageSeen = true;
                info.browserDownloadUrl = optionalText(asset, QStringLiteral("browser_download_url"));
            } else if (!signatureSeen && name == QJsonValue(signatureName)) {
                signatureSeen = true;
                info.signatureDownloadUrl = optionalText(asset, QStringLiteral("browser_download_url"));
            }
        }
        m_lastError.reset();
        co_return info;
    } catch (const CheckError &e) {
        m_lastError = e.type + QStringLiteral(": ") + e.message;
    } catch (const ApiError &e) {
        m_lastError = QStringLiteral("ApiError: ") + e.message();
    } catch (const std::exception &e) {
        m_lastError = QStringLiteral("Exception: ") + QString::fromUtf8(e.what());
    }
    qCInfo(lcUpdate).noquote() << "check failed:" << *m_lastError;
    co_return std::nullopt;
}

namespace {

// The private working folder of one installation attempt: created 0700 with
// an unpredictable name, removed again unless the helper took it over.
class UpdateFolder {
public:
    explicit UpdateFolder(const QString &tempFolder)
    {
        // mkdtemp writes the chosen name over the six X, so the buffer has to be writable and end
        // with them. A failure throws from the constructor, so no destructor runs.
        QByteArray pattern = QFile::encodeName(QDir(tempFolder).filePath(QStringLiteral("velquarin_pos_update-XXXXXX")));
        if (!::mkdtemp(pattern.data()))
            throw UpdateError(QStringLiteral("Update-Ordner konnte nicht angelegt werden"));
        m_path = QFile::decodeName(pattern);
    }
    ~UpdateFolder()
    {
        if (!m_kept)
            QDir(m_path).removeRecursively();
    }
    QString path() const { return m_path; }
    QString file(const QString &name) const { return QDir(m_path).filePath(name); }
    void keep() { m_kept = true; }

private:
    QString m_path;
    bool m_kept = false;
};

}  // namespace

// An answer other than 200 throws, so an error page is never handed on as a signature.
QCoro::Task<QByteArray> AppUpdateService::fetchSignature(const QString &url)
{
    HttpClient client(m_network);
    HttpRequest request;
    request.url = QUrl(url);
    request.headers = {{"User-Agent", m_config.userAgent}};
    request.maxBodyBytes = m_config.maxSignatureBytes;
    const HttpResponse response = co_await client.send(std::move(request));
    if (response.status != 200)
        throw UpdateError(QStringLiteral("Signatur konnte nicht geladen werden: %1").arg(response.status));
    co_return response.body;
}

QCoro::Task<void> AppUpdateService::downloadAndInstall(AppUpdateInfo info, std::function<void(double)> onProgress)
{
    const QString packageName = m_config.packageAssetName;
    if (!info.browserDownloadUrl)
        throw UpdateError(QStringLiteral("Release %1 enthält kein %2").arg(info.tagName, packageName));
    // Nothing is installed that its publisher did not sign.
    if (!info.signatureDownloadUrl)
        throw UpdateError(QStringLiteral("Release %1 enthält keine Signatur (%2.sig)").arg(info.tagName, packageName));
    // The signature covers the tag: a release that is not newer is never
    // installed, so an old package cannot come back as an update.
    if (compareVersions(info.tagName, m_config.currentVersion) <= 0)
        throw UpdateError(QStringLiteral("Update-Paket abgelehnt: Version %1 ist nicht neuer als die installierte Version %2")
                              .arg(info.tagName, m_config.currentVersion));

    UpdateFolder folder(m_platform->tempFolder());
    const QString zipPath = folder.file(QStringLiteral("update.zip"));
    {
        QFile zip(zipPath);
        if (!zip.open(QIODevice::WriteOnly))
            throw UpdateError(QStringLiteral("Download konnte nicht gespeichert werden: %1").arg(zip.errorString()));
        HttpClient client(m_network);
        HttpRequest request;
        request.url = QUrl(*info.browserDownloadUrl);
        request.headers = {{"User-Agent", m_config.userAgent}};
        request.maxBodyBytes = m_config.maxPackageBytes;
        // Named, not a temporary: g++ 12 destroys temporaries of a co_await
        // expression twice.
        std::function<void(qint64, qint64)> progress = [&onProgress](qint64 received, qint64 total) {
            // No share can be worked out without a positive total, so nothing is reported then; 50
            // of 200 bytes give 0.25.
            if (total > 0 && onProgress)
                onProgress(static_cast<double>(received) / static_cast<double>(total));
        };
        const int status = co_await client.download(std::move(request), zip, std::move(progress));
        if (status != 200)
            throw UpdateError(QStringLiteral("Download fehlgeschlagen: %1").arg(status));
        // Pushes buffered bytes out while an error can still be reported; closing at the end of
        // the block would pass over a full disk in silence.
        if (!zip.flush())
            throw UpdateError(QStringLiteral("Download konnte nicht gespeichert werden: %1").arg(zip.errorString()));
    }

    const QByteArray signature = co_await fetchSignature(*info.signatureDownloadUrl);
    // Has to come before extractPackage: nothing is unpacked until this call has returned. The
    // file was closed by the block above, so its content is complete on reading.
    verifyPackageSignature(zipPath, packageName, info.tagName, signature, m_config.publicKey);

    const QString extracted = folder.file(QStringLiteral("extracted"));
    if (!QDir().mkpath(extracted))
        throw UpdateError(QStringLiteral("Update-Ordner konnte nicht angelegt werden"));
    extractPackage(zipPath, extracted);

    // A package that wraps everything in one top folder installs that
    // folder's content.
    QString source = extracted;
    // Hidden entries are listed so that they count: a lone folder "app" becomes the source, while
    // "app" next to a file ".env" makes two entries and leaves the source at the extracted folder.
    const QFileInfoList top = QDir(extracted).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    if (top.size() == 1 && top.first().isDir())
        source = top.first().absoluteFilePath();

    const QFileInfo executable(m_platform->executablePath());
    const QString exeName = executable.fileName();
    if (!QFileInfo::exists(QDir(source).filePath(exeName)))
        qCInfo(lcUpdate).noquote() << "Warnung:" << exeName << "nicht im Update-Paket gefunden";
    const QString installFolder = executable.absolutePath();

    const QString helper = folder.file(QStringLiteral("apply_update.sh"));
    {
        // The helper comes from the app's own resources, not from the package. It is copied out
        // because the shell cannot read a resource path.
        QFile shipped(QStringLiteral(":/assets/update/apply_update.sh"));
        QFile out(helper);
        if (!shipped.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly) ||
            out.write(shipped.readAll()) < 0 || !out.flush())
            throw UpdateError(QStringLiteral("Update-Helfer konnte nicht geschrieben werden"));
        out.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // The shell passes these on by position: after the script's own path come the process id as
    // $1, then source, install folder, executable name and, as $5, the working folder.
    const QStringList arguments{helper, QString::number(m_platform->processId()), source, installFolder, exeName,
                                folder.path()};
    if (!m_platform->startDetached(QStringLiteral("/bin/sh"), arguments))
        throw UpdateError(QStringLiteral("Update-Helfer konnte nicht gestartet werden"));
    // Only after a successful start, since a failed one must still remove the folder, and before
    // the function ends, since the destructor would delete the files the helper copies from.
    folder.keep();
    m_platform->exitApp(0);
}

}  // namespace velquarin
