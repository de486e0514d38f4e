/*
 * Checks the automatic update prompt and the state behind its dialog. The fixture points the
 * update service at the in-process server's release feed, sets 0.1.0 as the installed version and
 * gives the prompt a clock that the tests move by hand. When a dialog is requested, a handler
 * notes the time stored so far and keeps a pointer to the dialog, which the helper closes so that
 * the waiting coroutine can finish. The last two tests skip the prompt and run an install on
 * dialog states they build themselves.
 */
#include "widgets/app_update_dialog.h"

#include "screen/screen_state.h"
#include "support/screen_state_fixture.h"
#include "utils/async.h"
#include "utils/preferences.h"

#include <gtest/gtest.h>

namespace velquarin {
namespace {

using test::await;
using test::waitUntil;

class AppUpdatePromptTest : public test::ScreenStateTest<ScreenState> {
protected:
    void SetUp() override
    {
        ScreenStateTest::SetUp();
        AppUpdateConfig update = AppUpdateConfig::fromBuild();
        update.feedUrl = server().baseUrl() + QStringLiteral("/releases/latest");
        update.currentVersion = QStringLiteral("0.1.0");
        context().setAppUpdateService(new AppUpdateService(context().network(), update));
        // The clock reads m_now on every call, so a test moves time on by assigning to it.
        prompt().setClock([this] { return m_now; });
        QObject::connect(&prompt(), &AppUpdatePrompt::dialogRequested, &prompt(), [this](AppUpdateDialogState *d) {
            // Read inside the handler, because afterwards a test could not tell whether the time
            // was written before or after the dialog appeared.
            m_storedWhenShown = prefs().getInt(kKey);
            m_dialogs.append(d);
        });
        openScreen();
    }

    AppUpdatePrompt &prompt() { return m_scope->updatePrompt(); }

    void startPrompt(bool &done)
    {
        // The lambda captures nothing and takes what it needs as parameters. A coroutine keeps its
        // parameters in its frame, whereas captures would sit in a temporary closure that is gone
        // after this statement. The references must still outlive the coroutine.
        runDetached([](ScreenState &caller, AppScope &scope, bool &d) -> QCoro::Task<void> {
            co_await maybeShowAppUpdateDialog(caller, scope);
            d = true;
        }(*m_screen, *m_scope, done));
    }

    // Runs the automatic prompt; a dialog that appears is closed again.
    bool promptShowsDialog()
    {
        const qsizetype before = m_dialogs.size();
        bool done = false;
        startPrompt(done);
        // There are two ways out: the prompt finishes with nothing to show, or a dialog appears
        // while the coroutine is still waiting for it to close.
        EXPECT_TRUE(waitUntil([&] { return done || m_dialogs.size() > before; }));
        const bool shown = m_dialogs.size() > before;
        if (shown)
            m_dialogs.last()->close();
        // The coroutine writes to the local `done`, so it has to finish before this function
        // returns.
        EXPECT_TRUE(waitUntil([&] { return done; }));
        return shown;
    }

    // The release tag is part of the key, so each tag has its own waiting time.
    static inline const QString kKey = QStringLiteral("update_prompt_v0.2.0");
    qint64 m_now = 1'800'000'000'000;
    std::optional<qint64> m_storedWhenShown;
    // A QPointer turns null when its dialog is destroyed, so old entries serve for counting and
    // should not be used without a check.
    QList<QPointer<AppUpdateDialogState>> m_dialogs;
};

TEST_F(AppUpdatePromptTest, OfferedOncePerTwentyHoursPerTag)
{
    // Another tag offered a moment ago does not hold this one back.
    prefs().setInt(QStringLiteral("update_prompt_v0.1.5"), m_now);
    ASSERT_TRUE(promptShowsDialog());
    EXPECT_EQ(m_storedWhenShown, m_now);  // written before the dialog showed
    const qint64 stored = m_now;

    // Twenty hours are 20 · 3,600,000 = 72,000,000 ms, so this is one millisecond short. The
    // held-back prompt must also leave the stored time alone, or each attempt would push the next
    // offer further away.
    m_now = stored + 71'999'999;
    EXPECT_FALSE(promptShowsDialog());
    EXPECT_EQ(prefs().getInt(kKey), stored);

    // Exactly twenty hours is enough; the limit itself counts as elapsed.
    m_now = stored + 72'000'000;
    EXPECT_TRUE(promptShowsDialog());
    EXPECT_EQ(prefs().getInt(kKey), m_now);
    // The feed was read once for the whole run.
    EXPECT_EQ(server().received("GET", "/releases/latest").size(), 1);
}

// The demo's stand-in offers the newer version only when asked to show the
// update path (the other tests here read the offering one); otherwise its
// feed's latest release is the app's own, and nothing is offered.
TEST_F(AppUpdatePromptTest, AStandInAskedForNoUpdateOffersNone)
{
    dev::DevServer::Options options;
    options.offerUpdate = false;
    options.recordRequests = true;
    dev::DevServer feed(options);
    ASSERT_NE(feed.start(), 0);
    // The installed version stays as the build set it, because this feed's latest release is meant
    // to equal it.
    AppUpdateConfig update = AppUpdateConfig::fromBuild();
    update.feedUrl = feed.baseUrl() + QStringLiteral("/releases/latest");
    context().setAppUpdateService(new AppUpdateService(context().network(), update));
    EXPECT_FALSE(promptShowsDialog());
    // The request shows that the feed was really read, so it was its content that led to no
    // dialog.
    EXPECT_EQ(feed.received("GET", "/releases/latest").size(), 1);
}

TEST_F(AppUpdatePromptTest, NothingForTheInstalledVersionOrAGoneCaller)
{
    AppUpdateConfig same = context().appUpdateService().config();
    same.currentVersion = QStringLiteral("v0.2.0");
    context().setAppUpdateService(new AppUpdateService(context().network(), same));
    EXPECT_FALSE(promptShowsDialog());
    // With no offer there must be no stored time either, or a later real offer of this tag would
    // be held back.
    EXPECT_FALSE(prefs().getInt(kKey));

    // A caller that left while the check ran gets nothing either.
    AppUpdateConfig newer = same;
    newer.currentVersion = QStringLiteral("0.1.0");
    context().setAppUpdateService(new AppUpdateService(context().network(), newer));
    // The check's result is kept between prompts, so it is dropped here to make the check run
    // again with the older version.
    context().appUpdateInfoProvider().invalidate();
    bool done = false;
    startPrompt(done);
    // Disposed before the event loop runs again, so the check started above is still waiting for
    // its answer.
    m_screen->dispose();
    EXPECT_TRUE(waitUntil([&] { return done; }));
    EXPECT_TRUE(m_dialogs.isEmpty());
    EXPECT_FALSE(prefs().getInt(kKey));
}

TEST_F(AppUpdatePromptTest, DialogStateShowsReleaseAndFailedInstall)
{
    // Neither a download nor a signature address is given, which leaves canSelfUpdate() false;
    // with both set further down it turns true.
    AppUpdateInfo info{"0.1.0", "v0.2.0", " \n\t ", "http://x", std::nullopt, std::nullopt};
    AppUpdateDialogState plain(context().appUpdateService(), info);
    EXPECT_EQ(plain.versionsText(), "Installiert: 0.1.0\nVerfügbar: v0.2.0");
    EXPECT_EQ(plain.notes(), "");  // blank notes hide the section
    EXPECT_FALSE(plain.canSelfUpdate());

    info.body = QStringLiteral("\n- Neu\n");
    // This file does not exist on the server, so the install ends with the 404 expected below.
    info.browserDownloadUrl = server().baseUrl() + "/releases/download/v0.2.0/missing.zip";
    info.signatureDownloadUrl = *info.browserDownloadUrl + ".sig";
    AppUpdateDialogState dialog(context().appUpdateService(), info);
    EXPECT_EQ(dialog.notes(), "- Neu");
    EXPECT_TRUE(dialog.canSelfUpdate());
    EXPECT_EQ(dialog.progressText(), "Download läuft ...");
    // isDownloading() is false again once install() returns, so the true value has to be caught
    // from the change signal.
    bool sawDownloading = false;
    QObject::connect(&dialog, &AppUpdateDialogState::changed, [&] { sawDownloading |= dialog.isDownloading(); });
    await(dialog.install());
    EXPECT_TRUE(sawDownloading);
    EXPECT_FALSE(dialog.isDownloading());  // buttons enabled again
    EXPECT_EQ(dialog.installError(), "Download fehlgeschlagen: 404");
}

TEST_F(AppUpdatePromptTest, ProgressTextRoundsToWholePercent)
{
    AppUpdateInfo info{"0.1.0", "v0.2.0", std::nullopt, "http://x", std::nullopt, std::nullopt};
    info.browserDownloadUrl = server().baseUrl() + "/releases/download/v0.2.0/velquarin-pos-linux-x64.zip";
    info.signatureDownloadUrl = *info.browserDownloadUrl + ".sig";
    // A platform that records instead of ending the test program.
    struct Recording : UpdatePlatform {
        bool startDetached(const QString &, const QStringList &) override { return true; }
        void exitApp(int) override {}
    };
    AppUpdateConfig c = context().appUpdateService().config();
    AppUpdateService service(context().network(), c, std::make_unique<Recording>());
    AppUpdateDialogState dialog(service, info);
    QStringList texts;
    QObject::connect(&dialog, &AppUpdateDialogState::changed, [&] { texts.append(dialog.progressText()); });
    await(dialog.install());
    EXPECT_EQ(dialog.installError(), "");
    ASSERT_FALSE(texts.empty()) << "the dialog reported no progress";
    // The last text alone is compared, since the steps before it depend on how the download
    // arrives.
    EXPECT_EQ(texts.last(), "Download 100 % — die App startet gleich neu.");
}

}  // namespace
}  // namespace velquarin
