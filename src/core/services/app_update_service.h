#pragma once
#include "network/http_client.h"
#include "platform/update_platform.h"

#include <QObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace velquarin {


// Orders two version texts ("v1.10.0", "1.2.3+45"): greater than zero when
// `a` is newer, zero when equal, less than zero when older.
int compareVersions(const QString &a, const QString &b);

// The newest release the check found.
struct AppUpdateInfo {
    QString currentVersion;
    QString tagName;
    std::optional<QString> body;
    QString htmlUrl;
    std::optional<QString> browserDownloadUrl;
    // The detached signature of the package ("<package>.sig"); none when the
    // release carries none, which makes the installation fail.
    std::optional<QString> signatureDownloadUrl;

    bool updateAvailable() const { return compareVersions(tagName, currentVersion) > 0; }
};

// Where releases come from and how packages are trusted (settings of the
// build; tests point them at the stand-in).
struct AppUpdateConfig {
    QString feedUrl;
    QString releaseListUrl;
    QString packageAssetName;
    QByteArray userAgent;
    QByteArray publicKey;  // Ed25519, 32 raw bytes
    QString currentVersion;
    HttpLimits checkLimits{std::chrono::seconds(10), std::chrono::seconds(15)};
    // What a broken or hostile feed can make the app read before anything is
    // checked: the feed and the signature are small, the package is bounded
    // by a setting of the build.
    qint64 maxFeedBytes = 1024 * 1024;
    qint64 maxSignatureBytes = 64 * 1024;
    qint64 maxPackageBytes = 256 * 1024 * 1024;

    static AppUpdateConfig fromBuild();
};

// The release check and the self-install. The install downloads the package
// and its signature into a private folder, verifies the signature, unpacks
// the package, starts the helper that copies it over the installation once
// the app has ended, and ends the app.
class AppUpdateService : public QObject {
    Q_OBJECT
public:
    explicit AppUpdateService(QNetworkAccessManager &network, AppUpdateConfig config = AppUpdateConfig::fromBuild(),
                              std::unique_ptr<UpdatePlatform> platform = {}, QObject *parent = nullptr);
    ~AppUpdateService() override;

    // The newest release, or none (the reason in lastError()). Never raises.
    QCoro::Task<std::optional<AppUpdateInfo>> checkForUpdate();

    // Raises UpdateError or ApiError with a German text; on success the app
    // ends (through the platform) and the task simply finishes.
    QCoro::Task<void> downloadAndInstall(AppUpdateInfo info, std::function<void(double)> onProgress = {});

    std::optional<QString> lastError() const { return m_lastError; }
    const AppUpdateConfig &config() const { return m_config; }
    UpdatePlatform &platform() { return *m_platform; }

private:
    QCoro::Task<QByteArray> fetchSignature(const QString &url);

    QNetworkAccessManager &m_network;
    AppUpdateConfig m_config;
    std::unique_ptr<UpdatePlatform> m_platform;
    std::optional<QString> m_lastError;
};

}  // namespace velquarin
