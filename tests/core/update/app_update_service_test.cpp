/*
 * Runs the app's updater against a local test server, from reading the release feed through
 * download and signature check to the shell helper that copies the files. The fixture sets up a
 * temporary installation and a FakePlatform that records the helper's start and the exit. A test
 * typically publishes a package in the server's database, fetches the release and passes it to
 * downloadAndInstall, then looks at the recorded calls, the folders and the error text. The helper
 * tests start the script for real beside a sleeping process that plays the running app, and
 * compare the installation before and after.
 */
#include "services/app_update_service.h"
#include "services/update/update_package.h"

#include "release_package.h"
#include "support/dev_server_fixture.h"
#include "support/log_capture.h"
#include "support/tcp_peers.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>

#include <gmock/gmock.h>

#include <signal.h>
#include <sys/stat.h>

using namespace velquarin;
using velquarin::test::await;
using velquarin::test::waitUntil;

namespace {

TEST(CompareVersions, OrdersVersionTexts)
{
    struct Case {
        const char *a;
        const char *b;
        int sign;
    };
    // Parts are compared as numbers, so 1.10.0 is above 1.9.9 although its text sorts below. A
    // leading v or V, spaces and a "+45" suffix are ignored; a missing or non-numeric part counts
    // as 0, which makes "1.2" and "1.2.x" equal to "1.2.0".
    const Case cases[] = {
        {"1.10.0", "1.9.9", 1},  {"v1.10.0", "1.9.9", 1}, {"1.10.0", "V1.9.9", 1}, {"1.9.9", "1.10.0", -1},
        {"1.2", "1.2.0", 0},     {"1.2.3+45", "1.2.3", 0}, {"1.2.x", "1.2.0", 0},   {"2", "1.9", 1},
        {"v0.2.0", "0.1.0", 1},  {"0.1.0", "0.1.0", 0},    {" 1 . 3 ", "1.2", 1},
    };
    for (const Case &c : cases) {
        const int r = compareVersions(QString::fromUtf8(c.a), QString::fromUtf8(c.b));
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " vs " << c.b;
    }
}

// Records what the install asks of the system; starts the helper for real
// only when told to.
class FakePlatform : public UpdatePlatform {
public:
    QString exe;
    QString temp;
    qint64 pid = 0;
    bool runHelper = false;
    QList<QStringList> started;
    qint64 helperPid = 0;
    // -1 means that exitApp was not called, which tells a refused install from a finished one,
    // whose code is 0.
    int exitCode = -1;

    QString executablePath() const override { return exe; }
    qint64 processId() const override { return pid; }
    QString tempFolder() const override { return temp; }
    bool startDetached(const QString &program, const QStringList &arguments) override
    {
        started.append(QStringList{program} + arguments);
        // Reports a successful start even when nothing runs, so the install goes on to its exit.
        // With runHelper set, QProcess fills helperPid, which HelperTest waits on.
        return !runHelper || QProcess::startDetached(program, arguments, QString(), &helperPid);
    }
    void exitApp(int code) override { exitCode = code; }
};

// A file that cannot be opened reads as empty, so a match with non-empty content also proves that
// the file exists.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Creates missing parent folders and adds `extra` to the permissions the file got on creation. A
// failed ASSERT leaves only this function, so the calling test goes on.
void writeFile(const QString &path, const QByteArray &data, QFile::Permissions extra = {})
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
    f.close();
    if (extra)
        f.setPermissions(f.permissions() | extra);
}

class AppUpdateServiceTest : public test::DevServerTest {
protected:
    void SetUp() override
    {
        DevServerTest::SetUp();
        ASSERT_TRUE(m_install.isValid() && m_temp.isValid());
        // A fake installed app: restarted, it leaves a mark next to itself.
        m_exe = QDir(m_install.path()).filePath(QStringLiteral("velquarin-pos"));
        writeFile(m_exe, "#!/bin/sh\necho restarted > \"$(dirname \"$0\")/restarted.mark\"\n", QFile::ExeOwner);
        writeFile(installed("old.txt"), "old");
        auto platform = std::make_unique<FakePlatform>();
        // The service takes ownership of the platform; through this raw pointer a test sets it up
        // and reads the records. It is valid only as long as m_service lives.
        m_platform = platform.get();
        m_platform->exe = m_exe;
        m_platform->temp = m_temp.path();
        m_platform->pid = 0x7fffffff;
        m_service = std::make_unique<AppUpdateService>(context().network(), config(server().baseUrl()), std::move(platform));
    }
    void TearDown() override
    {
        // The service works with the network of the base fixture's context, so it goes before the
        // base is torn down.
        m_service.reset();
        DevServerTest::TearDown();
    }

    // Takes the build's settings and pins what the tests rely on: version 0.1.0, so that v0.2.0 is
    // newer whatever version is being built, and a list URL that can be recognised when it is used
    // as the fallback page.
    static AppUpdateConfig config(const QString &base)
    {
        AppUpdateConfig c = AppUpdateConfig::fromBuild();
        c.feedUrl = base + QStringLiteral("/releases/latest");
        c.releaseListUrl = QStringLiteral("https://releases.example/list");
        c.currentVersion = QStringLiteral("0.1.0");
        return c;
    }

    QString installed(const QString &name) const { return QDir(m_install.path()).filePath(name); }
    // Lists the install's working folders, whose names end in a part unknown beforehand. An empty
    // list after a refusal shows that none was left behind.
    QStringList updateFolders() const
    {
        return QDir(m_temp.path()).entryList({QStringLiteral("velquarin_pos_update-*")}, QDir::Dirs);
    }
    // Replaces the stand-in's package (and, unless given, signs it as v0.2.0).
    void publish(const QByteArray &package, std::optional<QByteArray> signature = std::nullopt)
    {
        // Passing no signature does not publish an unsigned package: it is signed properly for
        // v0.2.0. A test offering another tag has to pass its own signature. The statement has no
        // WHERE and changes every release row.
        dev::exec(server().db(), QStringLiteral("UPDATE releases SET package = ?, signature = ?"),
                  {package, signature.value_or(dev::signRelease(package, QStringLiteral("v0.2.0")))});
    }
    AppUpdateInfo release()
    {
        const auto info = await(m_service->checkForUpdate());
        EXPECT_TRUE(info.has_value()) << m_service->lastError().value_or(QString()).toStdString();
        return info.value_or(AppUpdateInfo{});
    }
    // Hands the exception out as a pointer so that errorText can be applied whatever its type. If
    // the install succeeds, the test is marked as failed and the result is null.
    std::exception_ptr installFails(const AppUpdateInfo &info)
    {
        try {
            await(m_service->downloadAndInstall(info));
        } catch (...) {
            return std::current_exception();
        }
        ADD_FAILURE() << "install did not fail";
        return nullptr;
    }

    QTemporaryDir m_install;
    QTemporaryDir m_temp;
    QString m_exe;
    FakePlatform *m_platform = nullptr;
    std::unique_ptr<AppUpdateService> m_service;
};

TEST_F(AppUpdateServiceTest, FindsTheStandInRelease)
{
    const AppUpdateInfo info = release();
    EXPECT_EQ(info.tagName, "v0.2.0");
    EXPECT_EQ(info.currentVersion, "0.1.0");
    EXPECT_TRUE(info.updateAvailable());
    EXPECT_TRUE(info.body.value_or(QString()).contains(QStringLiteral("Tischplan")));
    EXPECT_EQ(info.htmlUrl, server().baseUrl() + "/releases/tag/v0.2.0");
    EXPECT_EQ(info.browserDownloadUrl, server().baseUrl() + "/releases/download/v0.2.0/velquarin-pos-linux-x64.zip");
    EXPECT_EQ(info.signatureDownloadUrl, *info.browserDownloadUrl + ".sig");
    EXPECT_FALSE(m_service->lastError());
    const auto requests = server().received("GET", "/releases/latest");
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].header("Accept"), "application/vnd.github+json");
    EXPECT_EQ(requests[0].header("User-Agent"), "velquarin-pos-updater");
}

TEST_F(AppUpdateServiceTest, ReleaseDocumentsWithoutTagAssetOrPage)
{
    const QString path = QStringLiteral("/releases/latest");
    // A missing, an empty and a null tag count alike as no tag. A number as tag is a different
    // error, covered by the TypeError cases further down.
    for (const char *doc : {R"({"assets": []})", R"({"tag_name": "", "html_url": "x"})", R"({"tag_name": null})"}) {
        server().injectReply("GET", path, dev::DevReply{200, doc, "application/json"});
        EXPECT_FALSE(await(m_service->checkForUpdate())) << doc;
        EXPECT_EQ(m_service->lastError(), QStringLiteral("Antwort ohne tag_name")) << doc;
    }

    // The release has a tag but neither an asset of the expected name nor a page. It still counts
    // as found: the download URL stays unset, the page falls back to releaseListUrl, and only the
    // install refuses it.
    server().injectReply("GET", path,
                         dev::DevReply{200, R"({"tag_name": "v9.0.0", "assets": [{"name": "other.zip",
                                          "browser_download_url": "http://x/other.zip"}]})",
                                       "application/json"});
    const AppUpdateInfo info = release();
    EXPECT_FALSE(info.browserDownloadUrl);
    EXPECT_FALSE(info.body);
    EXPECT_EQ(info.htmlUrl, "https://releases.example/list");
    EXPECT_FALSE(m_service->lastError());
    try {
        await(m_service->downloadAndInstall(info));
        ADD_FAILURE() << "installed a release without package";
    } catch (const UpdateError &e) {
        EXPECT_EQ(e.message(), "Release v9.0.0 enthält kein velquarin-pos-linux-x64.zip");
    }
    EXPECT_TRUE(updateFolders().isEmpty());
}

TEST_F(AppUpdateServiceTest, FailedChecksKeepTheirReason)
{
    test::LogCapture log;
    const QByteArray body(500, 'x');
    server().injectReply("GET", "/releases/latest", dev::DevReply{403, body, "text/plain"});
    EXPECT_FALSE(await(m_service->checkForUpdate()));
    // Only the first 200 of the 500 characters sent end up in the reason.
    const QString expected = QStringLiteral("GitHub API HTTP 403: ") + QString(200, u'x');
    EXPECT_EQ(m_service->lastError(), expected);
    EXPECT_TRUE(log.lines().contains("[AppUpdate] " + expected));

    struct Case {
        QByteArray response;
        const char *reason;
    };
    // Text that is no JSON, or not even UTF-8, gives a FormatException. Valid JSON of the wrong
    // shape gives a TypeError: an array as root, a number as tag, an object as asset list.
    const Case broken[] = {
        {"not json", "FormatException: "},
        {"[1]", "TypeError: "},
        {R"({"tag_name": 5})", "TypeError: "},
        {R"({"tag_name": "v1", "assets": {}})", "TypeError: "},
        {"\xff\xfe{}", "FormatException: "},
    };
    for (const Case &c : broken) {
        server().injectReply("GET", "/releases/latest", dev::DevReply{200, c.response, "application/json"});
        EXPECT_FALSE(await(m_service->checkForUpdate())) << c.response.constData();
        EXPECT_TRUE(m_service->lastError().value_or(QString()).startsWith(QLatin1String(c.reason)))
            << m_service->lastError().value_or(QString()).toStdString();
    }

    // A server that never sends its headers runs into the time limit.
    test::SilentPeer silent;
    AppUpdateConfig aimed = config(silent.url());
    // Both limits are lowered to 800 ms so that the test does not sit out the build's own limits.
    aimed.checkLimits = {std::chrono::milliseconds(800), std::chrono::milliseconds(800)};
    AppUpdateService quiet(context().network(), aimed, std::make_unique<FakePlatform>());
    // Drops the lines of the failed checks above, so that the line found below belongs to this
    // check.
    log.clear();
    EXPECT_FALSE(await(quiet.checkForUpdate()));
    const QString reason = quiet.lastError().value_or(QString());
    EXPECT_TRUE(reason.startsWith(QStringLiteral("ApiError: Zeitüberschreitung"))) << reason.toStdString();
    EXPECT_TRUE(log.contains("[AppUpdate] check failed: " + reason));

    // A found release clears the reason again.
    release();
    EXPECT_FALSE(m_service->lastError());
}

TEST_F(AppUpdateServiceTest, RefusedPackagesTouchNothing)
{
    const QByteArray good = dev::makeZip({{QStringLiteral("velquarin-pos"), "#!/bin/sh\n", 0755}});
    struct Case {
        const char *what;
        QByteArray package;
        std::optional<QByteArray> signature;
        bool dropSignature;
        const char *message;
    };
    // The first four cases vary the signature over the same good archive. The last three are
    // signed properly, so their refusal comes from the entry itself, and each puts "ok.txt" first
    // to show that an acceptable entry ahead of it leaves nothing behind. "app/../../evil.sh" goes
    // one folder down and two up, ending one level above the extraction folder.
    const Case cases[] = {
        {"bad signature", good, dev::signWithDevKey(good + "x"), false, "Update-Paket abgelehnt: Signatur ungültig"},
        {"truncated signature", good, dev::signWithDevKey(good).left(63), false,
         "Update-Paket abgelehnt: Signatur ungültig"},
        {"tampered package", good + QByteArray(1, '\0'), dev::signRelease(good, QStringLiteral("v0.2.0")), false,
         "Update-Paket abgelehnt: Signatur ungültig"},
        {"no signature", good, std::nullopt, true, "Release v0.2.0 enthält keine Signatur (velquarin-pos-linux-x64.zip.sig)"},
        {"parent segment", dev::makeZip({{QStringLiteral("ok.txt"), "a"}, {QStringLiteral("app/../../evil.sh"), "x"}}),
         std::nullopt, false, "Update-Paket abgelehnt: unzulässiger Eintrag „app/../../evil.sh“"},
        {"absolute path", dev::makeZip({{QStringLiteral("ok.txt"), "a"}, {QStringLiteral("/tmp/evil.sh"), "x"}}),
         std::nullopt, false, "Update-Paket abgelehnt: unzulässiger Eintrag „/tmp/evil.sh“"},
        {"symbolic link", dev::makeZip({{QStringLiteral("ok.txt"), "a"}, {QStringLiteral("link"), "/etc", S_IFLNK | 0777}}),
         std::nullopt, false, "Update-Paket abgelehnt: unzulässiger Eintrag „link“"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_FALSE(c.package.isEmpty());
        publish(c.package, c.signature);
        AppUpdateInfo info = release();
        // publish() signs whenever no signature is given, so the unsigned release is made here by
        // taking the URL out of the info.
        if (c.dropSignature)
            info.signatureDownloadUrl.reset();
        const std::exception_ptr error = installFails(info);
        EXPECT_EQ(errorText(error), QString::fromUtf8(c.message));
        EXPECT_TRUE(m_platform->started.isEmpty());
        EXPECT_EQ(m_platform->exitCode, -1);
        EXPECT_TRUE(updateFolders().isEmpty()) << updateFolders().join(u',').toStdString();
        EXPECT_EQ(QDir(m_install.path()).entryList(QDir::Files), QStringList({"old.txt", "velquarin-pos"}));
        EXPECT_FALSE(QFile::exists(m_temp.filePath(QStringLiteral("evil.sh"))));
    }
}

// The signature covers the tag: an older signed package offered under a
// newer tag is refused, and so is any release that is not newer.
TEST_F(AppUpdateServiceTest, TheSignatureCoversTheVersion)
{
    const QByteArray package = dev::makeZip({{QStringLiteral("velquarin-pos"), "#!/bin/sh\n", 0755}});
    struct Case {
        const char *what;
        const char *tag;           // of the release in the feed
        const char *signedAs;      // the tag its signature was made for
        const char *message;
    };
    // The first two signatures are genuine but do not cover the offered tag: one was made for
    // v0.1.5, the other for the bare package bytes. The last two match their tag, so there it is
    // the comparison with the installed 0.1.0 that refuses.
    const Case cases[] = {
        {"old package under a newer tag", "v0.2.0", "v0.1.5", "Update-Paket abgelehnt: Signatur ungültig"},
        {"signature of the bare package (no version in it)", "v0.2.0", nullptr, "Update-Paket abgelehnt: Signatur ungültig"},
        {"same version", "v0.1.0", "v0.1.0",
         "Update-Paket abgelehnt: Version v0.1.0 ist nicht neuer als die installierte Version 0.1.0"},
        {"older version", "0.0.9", "0.0.9",
         "Update-Paket abgelehnt: Version 0.0.9 ist nicht neuer als die installierte Version 0.1.0"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        dev::exec(server().db(), QStringLiteral("UPDATE releases SET tag = ?"), {QString::fromUtf8(c.tag)});
        publish(package, c.signedAs ? dev::signRelease(package, QString::fromUtf8(c.signedAs)) : dev::signWithDevKey(package));
        EXPECT_EQ(errorText(installFails(release())), QString::fromUtf8(c.message));
        EXPECT_TRUE(m_platform->started.isEmpty());
        EXPECT_TRUE(updateFolders().isEmpty());
    }
    // The same package signed for the tag it is offered under installs.
    dev::exec(server().db(), QStringLiteral("UPDATE releases SET tag = 'v0.2.0'"));
    // publish() signs for v0.2.0, so the tag, left at 0.0.9 by the loop, had to be put back first.
    // That this install goes through shows that the refusals above were not caused by the
    // package's content.
    publish(package);
    await(m_service->downloadAndInstall(release()));
    EXPECT_EQ(m_platform->started.size(), 1);
}

TEST_F(AppUpdateServiceTest, DownloadFailuresNameTheStatus)
{
    AppUpdateInfo info = release();
    info.browserDownloadUrl = server().baseUrl() + "/releases/download/v0.2.0/missing.zip";
    EXPECT_EQ(errorText(installFails(info)), "Download fehlgeschlagen: 404");
    // Nothing answers on this port, so there is no HTTP status to name and the message starts with
    // the connection error instead.
    info.browserDownloadUrl = QStringLiteral("http://127.0.0.1:%1/p.zip").arg(test::closedPort());
    EXPECT_TRUE(errorText(installFails(info)).startsWith(QLatin1String("Verbindungsfehler")));
    EXPECT_TRUE(updateFolders().isEmpty());
}

TEST_F(AppUpdateServiceTest, ProgressFollowsTheAnnouncedLength)
{
    // The stand-in's package: one top folder, no executable of our name.
    test::LogCapture log;
    QList<double> progress;
    await(m_service->downloadAndInstall(release(), [&](double f) { progress.append(f); }));
    ASSERT_FALSE(progress.isEmpty());
    // The fractions must not fall on the way and must end at exactly the whole.
    EXPECT_DOUBLE_EQ(progress.last(), 1.0);
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_EQ(m_platform->exitCode, 0);
    // A package without the executable only causes a warning; the install still ends with exit
    // code 0.
    EXPECT_TRUE(log.contains("[AppUpdate] Warnung: velquarin-pos nicht im Update-Paket gefunden"));

    ASSERT_EQ(m_platform->started.size(), 1);
    const QStringList call = m_platform->started.first();
    // The call is the shell, the script, the process id to wait for, the source folder, the
    // installation, the executable's name and the working folder. HelperTest relies on the working
    // folder being last.
    ASSERT_EQ(call.size(), 7);
    EXPECT_EQ(call[0], "/bin/sh");
    EXPECT_EQ(QFileInfo(call[1]).fileName(), "apply_update.sh");
    EXPECT_EQ(call[2], QString::number(0x7fffffff));
    EXPECT_EQ(QFileInfo(call[3]).fileName(), "velquarin-pos-0.2.0");  // the one folder's content is copied
    EXPECT_TRUE(QFile::exists(QDir(call[3]).filePath("RELEASE-0.2.0.txt")));
    EXPECT_EQ(call[4], m_install.path());
    EXPECT_EQ(call[5], "velquarin-pos");
    // The working folder is private and not a fixed name.
    EXPECT_TRUE(QFileInfo(call[6]).fileName().startsWith(QLatin1String("velquarin_pos_update-")));
    EXPECT_NE(QFileInfo(call[6]).fileName(), QLatin1String("velquarin_pos_update-XXXXXX"));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(call[6]).constData(), &st), 0);
    // The mask drops the file type bits that st_mode also carries; 0700 leaves access to the owner
    // alone.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(AppUpdateServiceTest, DownloadWithoutLengthReportsNoProgress)
{
    const QByteArray package = dev::makeZip({{QStringLiteral("velquarin-pos"), "#!/bin/sh\n", 0755}});
    publish(package);
    // The reply has no Content-Length and ends with the closing of the connection. Without a total
    // there is no fraction to report, so the callback is not called, yet the package installs.
    test::DelayedHttpPeer peer(0, "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + package);
    AppUpdateInfo info = release();
    info.browserDownloadUrl = peer.url() + "/velquarin-pos-linux-x64.zip";
    int calls = 0;
    test::LogCapture log;
    await(m_service->downloadAndInstall(info, [&](double) { ++calls; }));
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(m_platform->exitCode, 0);
    EXPECT_FALSE(log.contains("Warnung"));
    ASSERT_EQ(m_platform->started.size(), 1);
    // A package without a top folder installs its own root; the executable keeps its mode.
    const QString source = m_platform->started.first()[3];
    // The executable lies at the package's root, so the extraction folder itself is the source;
    // with a single top folder, as in the test above, that folder is.
    EXPECT_EQ(QFileInfo(source).fileName(), "extracted");
    EXPECT_TRUE(QFileInfo(QDir(source).filePath("velquarin-pos")).isExecutable());
}

// A broken or hostile feed cannot make the app read more than it allows:
// the feed, the signature and the package each stop at their limit.
TEST_F(AppUpdateServiceTest, OversizedAnswersAreCutOffBeforeAnythingIsChecked)
{
    // The document is valid JSON and names a newer version, so its size is what stops it: 2 MB of
    // body against a limit of 1 MB.
    server().injectReply("GET", "/releases/latest",
                         dev::DevReply{200, R"({"tag_name": "v9.0.0", "body": ")" + QByteArray(2 * 1024 * 1024, 'x') + "\"}",
                                       "application/json"});
    EXPECT_FALSE(await(m_service->checkForUpdate()));
    EXPECT_EQ(m_service->lastError(), "ApiError: Antwort zu groß (höchstens 1 MB)");

    const QByteArray package = dev::makeZip({{QStringLiteral("velquarin-pos"), "#!/bin/sh\n", 0755}});
    // 100 KB exceed the 64 KB allowed for a signature. The message names the size and not an
    // invalid signature, because the answer is cut off before it is checked.
    publish(package, QByteArray(100 * 1024, 's'));
    EXPECT_EQ(errorText(installFails(release())), "Antwort zu groß (höchstens 64 KB)");

    // The package limit is a setting of the build; here a small one, with
    // the length announced and without.
    AppUpdateConfig small = config(server().baseUrl());
    // The package is certain to be larger: the zip headers for one entry with a 13-character name
    // take (30 + 13) + (46 + 13) + 22 = 124 bytes even without the content.
    small.maxPackageBytes = 100;
    auto platform = std::make_unique<FakePlatform>();
    platform->exe = m_exe;
    platform->temp = m_temp.path();
    FakePlatform &recorded = *platform;
    AppUpdateService service(context().network(), small, std::move(platform));
    publish(package);
    const auto info = await(service.checkForUpdate());
    ASSERT_TRUE(info);
    // Sends the same package without its length, so the limit can only be applied while the bytes
    // arrive. Both ways must end in the same message.
    test::DelayedHttpPeer unannounced(0, "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + package);
    AppUpdateInfo streamed = *info;
    streamed.browserDownloadUrl = unannounced.url() + "/velquarin-pos-linux-x64.zip";
    for (const AppUpdateInfo &release : {*info, streamed}) {
        try {
            await(service.downloadAndInstall(release));
            ADD_FAILURE() << "installed an oversized package";
        } catch (...) {
            EXPECT_EQ(errorText(std::current_exception()), "Download zu groß (höchstens 100 Bytes)");
        }
    }
    EXPECT_TRUE(recorded.started.isEmpty());
    EXPECT_EQ(recorded.exitCode, -1);
    EXPECT_TRUE(updateFolders().isEmpty());
}

// Lets the helper script really run. It must wait until the process playing the app has ended
// before it touches the installation, so a test installs first and then calls
// appEndsAndHelperFinishes().
class HelperTest : public AppUpdateServiceTest {
protected:
    void SetUp() override
    {
        AppUpdateServiceTest::SetUp();
        // The helper inherits the environment, so this has to be set before the install starts it.
        // The short interval keeps the tests from waiting long after the app has ended.
        qputenv("VQ_UPDATE_POLL_SECONDS", "0.05");
        m_platform->runHelper = true;
        // The "running app" the helper waits for.
        m_app.start(QStringLiteral("sleep"), {QStringLiteral("30")});
        ASSERT_TRUE(m_app.waitForStarted());
        // Replaces the id from the base SetUp, which names no process of this test. It has to be
        // in place before downloadAndInstall passes it to the helper.
        m_platform->pid = m_app.processId();
    }
    void TearDown() override
    {
        m_app.kill();
        m_app.waitForFinished();
        AppUpdateServiceTest::TearDown();
    }
    // Ends the fake app (reaped, so the helper sees it gone) and waits for the helper.
    bool appEndsAndHelperFinishes()
    {
        m_app.kill();
        m_app.waitForFinished();
        // Signal 0 sends nothing and only asks whether the process exists. helperPid must be above
        // 0 because kill(0, 0) would address the test's own process group.
        return waitUntil([&] { return m_platform->helperPid > 0 && ::kill(m_platform->helperPid, 0) != 0; },
                         std::chrono::seconds(10));
    }
    QProcess m_app;
};

TEST_F(HelperTest, CopiesRestartsAndCleansUpAfterTheAppEnded)
{
    // The packaged executable writes "new" where the installed one writes "restarted", so the mark
    // tells which of the two was started. The entries lie under one top folder, which is not
    // repeated in the installation.
    publish(dev::makeZip({{QStringLiteral("pos/"), {}, 0755, true},
                          {QStringLiteral("pos/velquarin-pos"),
                           "#!/bin/sh\necho new > \"$(dirname \"$0\")/restarted.mark\"\n", 0755},
                          {QStringLiteral("pos/lib/new.so"), "lib"}}));
    await(m_service->downloadAndInstall(release()));
    ASSERT_EQ(m_platform->exitCode, 0);
    ASSERT_FALSE(m_platform->started.empty() || m_platform->started.first().empty()) << "the update started no program";
    const QString updateFolder = m_platform->started.first().last();
    test::spin(std::chrono::milliseconds(200));  // shows that nothing is copied while the app still runs
    EXPECT_EQ(readFile(m_exe).contains("restarted"), true);
    EXPECT_FALSE(QFile::exists(installed("lib/new.so")));

    ASSERT_TRUE(appEndsAndHelperFinishes());
    // The restarted app runs on its own and may write its mark after the helper has ended, hence a
    // second wait.
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(installed("restarted.mark")); }));
    EXPECT_EQ(readFile(installed("restarted.mark")), "new\n");
    EXPECT_EQ(readFile(installed("lib/new.so")), "lib");
    // The copy adds and replaces; a file the package does not contain stays.
    EXPECT_EQ(readFile(installed("old.txt")), "old");
    EXPECT_FALSE(QFile::exists(updateFolder));
}

TEST_F(HelperTest, FailedCopyKeepsTheOldInstallation)
{
    // "old.txt" is a file in the installation and a folder in the package:
    // the copy fails part-way.
    publish(dev::makeZip({{QStringLiteral("velquarin-pos"), "#!/bin/sh\necho new > restarted.mark\n", 0755},
                          {QStringLiteral("old.txt/inner"), "x"},
                          {QStringLiteral("zz-new.txt"), "new"}}));
    const QByteArray oldExe = readFile(m_exe);
    await(m_service->downloadAndInstall(release()));
    ASSERT_FALSE(m_platform->started.empty() || m_platform->started.first().empty()) << "the update started no program";
    const QString updateFolder = m_platform->started.first().last();
    ASSERT_TRUE(appEndsAndHelperFinishes());
    test::spin(std::chrono::milliseconds(200));  // shows that nothing more is copied
    // The package holds a new executable too, so an unchanged one shows that the failure on
    // "old.txt" did not leave a mix of versions.
    EXPECT_EQ(readFile(m_exe), oldExe);
    EXPECT_EQ(readFile(installed("old.txt")), "old");
    // The old executable would leave this mark beside itself, so its absence shows that the helper
    // does not restart the app after a failed copy.
    EXPECT_FALSE(QFile::exists(installed("restarted.mark")));
    EXPECT_TRUE(QFile::exists(updateFolder));  // left for the support
    QDir(updateFolder).removeRecursively();
}

// Every entry under `root`: relative path, kind and permissions, and the
// content of files.
QMap<QString, QString> treeOf(const QString &root)
{
    QMap<QString, QString> tree;
    // Hidden and System are included so that dot files and dangling links left behind by the
    // helper would show up.
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo entry(it.next());
        // The link question comes first because isDir() follows links and would report a link to a
        // folder as a folder.
        const QString kind = entry.isSymLink() ? QStringLiteral("link") : entry.isDir() ? QStringLiteral("dir") : QStringLiteral("file");
        // A file of mode 0644 that belongs to the user running the test and holds "old" becomes
        // "file 6644 old"; Qt's permission value has one hex digit each for owner, current user,
        // group and others.
        tree.insert(QDir(root).relativeFilePath(entry.filePath()),
                    kind + u' ' + QString::number(int(entry.permissions()), 16) + u' ' +
                        QString::fromUtf8(entry.isFile() ? readFile(entry.filePath()) : QByteArray()));
    }
    return tree;
}

TEST_F(HelperTest, AFailedCopyRestoresTheInstallationExactly)
{
    writeFile(installed("lib/old.so"), "old lib");
    const QMap<QString, QString> before = treeOf(m_install.path());
    // The new version changes the executable and a library, adds files and
    // folders, and fails part-way: "old.txt" is a file here and a folder in
    // the package.
    publish(dev::makeZip({{QStringLiteral("velquarin-pos"), "#!/bin/sh\necho new > restarted.mark\n", 0755},
                          {QStringLiteral("lib/old.so"), "new lib"},
                          {QStringLiteral("lib/new.so"), "lib"},
                          {QStringLiteral("plugins/platform/new.so"), "plugin"},
                          {QStringLiteral("old.txt/inner"), "x"},
                          {QStringLiteral("zz-new.txt"), "new"}}));
    await(m_service->downloadAndInstall(release()));
    ASSERT_FALSE(m_platform->started.empty() || m_platform->started.first().empty()) << "the update started no program";
    const QString updateFolder = m_platform->started.first().last();
    ASSERT_TRUE(appEndsAndHelperFinishes());
    // Comparing whole trees catches a changed library or executable, an altered permission, a
    // forgotten new file such as zz-new.txt, an empty plugins folder, a backup left in the
    // installation and a restart mark.
    EXPECT_EQ(treeOf(m_install.path()), before);
    EXPECT_TRUE(QFile::exists(updateFolder));  // left for the support
    QDir(updateFolder).removeRecursively();
}

}  // namespace
