/*
 * Checks how user and staff records are read from JSON and how a sign-in is made, stored, restored
 * and dropped. The record tests need only literals; the others run the service and the notifier
 * against a local server. The preferences link the two: a login writes token and user there, and a
 * notifier restores from them. It comes up already loading, so stored keys, injected replies and
 * the base URL that should shape a restore are set before the notifier is asked for.
 */
#include "auth/auth_notifier.h"
#include "auth/auth_service.h"

#include "models/user.h"
#include "network/api_client.h"
#include "services/printing/set_aside_records.h"
#include "support/dev_server_fixture.h"
#include "support/http_relay.h"
#include "support/log_capture.h"
#include "support/tcp_peers.h"
#include "support/temp_preferences.h"
#include "utils/json_reader.h"
#include "utils/preferences.h"

#include <QJsonDocument>

#include <gmock/gmock.h>

using namespace velquarin;
using velquarin::test::await;

namespace {

// ---- records ----------------------------------------------------------------

TEST(UserRecords, ReadAndWrite)
{
    const auto user = User::fromJson(QJsonDocument::fromJson(R"({"id":"u1","email":"a@b.c","firstName":"A",
        "lastName":"B","role":"admin","branches":[{"id":"/branch/1","name":"Eins"}],"extra":1})").object());
    ASSERT_TRUE(user.branches);
    EXPECT_EQ(user.branches->at(0).id, "/branch/1");
    // Writing the user out and reading it back has to give an equal one. The unknown key "extra"
    // in the source does not fail the record.
    EXPECT_EQ(User::fromJson(user.toJson()), user);

    const auto noBranches = User::fromJson(QJsonDocument::fromJson(
        R"({"id":"u1","email":"a@b.c","firstName":"A","lastName":"B","role":"admin","branches":null})").object());
    EXPECT_FALSE(noBranches.branches);
    // A missing key would read as undefined, for which isNull() is false, so this also proves that
    // "branches" is written out, as null.
    EXPECT_TRUE(noBranches.toJson().value("branches").isNull());
    // A branch has to be chosen only if the user carries a list of branches and none is selected
    // yet: null branches need no choice, one listed branch does, and selecting it settles the
    // matter.
    EXPECT_FALSE(AuthState{noBranches}.needsBranchSelection());
    EXPECT_TRUE(AuthState{user}.needsBranchSelection());
    EXPECT_FALSE(AuthState{user}.copyWith(BranchId::from(u"/branch/1")).needsBranchSelection());
}

TEST(UserRecords, RequiredKeysFailTheRecord)
{
    // Each literal has one fault, the last being a branch without a name. A fault inside a branch
    // fails the whole user, so no half-filled record comes back.
    const char *cases[] = {
        R"({"email":"a","firstName":"A","lastName":"B","role":"r"})",               // id missing
        R"({"id":null,"email":"a","firstName":"A","lastName":"B","role":"r"})",     // id null
        R"({"id":7,"email":"a","firstName":"A","lastName":"B","role":"r"})",        // id not text
        R"({"id":"u","email":"a","firstName":"A","lastName":"B","role":"r","branches":[1]})",  // entry not object
        R"({"id":"u","email":"a","firstName":"A","lastName":"B","role":"r","branches":[{"id":"b"}]})",
    };
    for (const char *json : cases) {
        SCOPED_TRACE(json);
        EXPECT_THROW(User::fromJson(QJsonDocument::fromJson(json).object()), JsonFormatError);
    }
}

TEST(StaffMemberRecord, NamesInitialsAndPin)
{
    struct Case { QString first, last, initials, fullName; };
    // Initials keep the case as written and skip an empty part: "eva" with no last name gives "e",
    // and two empty names give "?". The full name keeps its joining space even then, hence "eva "
    // and " ".
    for (const auto &c : {Case{"Eva", "Ng", "EN", "Eva Ng"}, Case{"eva", "", "e", "eva "}, Case{"", "", "?", " "}}) {
        const StaffMember s{"/staff/1", c.first, c.last, "e@x", std::nullopt};
        EXPECT_EQ(s.initials(), c.initials);
        EXPECT_EQ(s.fullName(), c.fullName);
    }
    const auto noPin = StaffMember::fromJson(
        QJsonDocument::fromJson(R"({"id":"s","firstName":"A","lastName":"B","emailAddress":"e","posPin":null})").object());
    // A null PIN reads as no PIN, and the key is still written out.
    EXPECT_FALSE(noPin.posPin);
    EXPECT_TRUE(noPin.toJson().contains("posPin"));
    EXPECT_THROW(StaffMember::fromJson(QJsonDocument::fromJson(R"({"id":"s","firstName":"A","lastName":"B"})").object()),
                 JsonFormatError);
}

// ---- service and notifier against the stand-in -----------------------------

class AuthTest : public test::DevServerTest {
protected:
    // A notifier over the context's store, after its restore has finished.
    AuthNotifier &restoredNotifier()
    {
        // Tests that need the notifier while it is still restoring take it from the context
        // directly and skip this helper.
        auto &n = context().authNotifier();
        EXPECT_TRUE(test::waitUntil([&] { return !n.isLoading(); }));
        return n;
    }
};

TEST_F(AuthTest, LoginOutcomes)
{
    auto &n = restoredNotifier();

    await(n.login("demo", "wrong"));
    EXPECT_EQ(n.state().error, "Ungültige Anmeldedaten");
    EXPECT_FALSE(n.state().user);

    // The injected error is used up by this one login, so the next attempt with the same
    // credentials reaches the server's real answer.
    server().injectReply("POST", "/api/pos/login", dev::DevReply::error(500, "boom"));
    await(n.login("demo", "demo1234"));
    ASSERT_TRUE(n.state().error);
    EXPECT_TRUE(n.state().error->startsWith("Fehler beim Anmelden: "));

    prefs().setString("selected_branch", "/branch/9");
    await(n.login("demo", "demo1234"));
    ASSERT_TRUE(n.state().user);
    EXPECT_EQ(n.state().user->email, "demo@velquarin.example");
    EXPECT_FALSE(n.state().error);  // a later success clears the error
    // The saved branch stays in the store, yet a login does not take it over into the state: the
    // user starts without a selected branch.
    EXPECT_FALSE(n.state().selectedBranchId);
    EXPECT_EQ(prefs().getString("auth_token"), "user-1");
    EXPECT_TRUE(prefs().getString("user_data"));
    EXPECT_EQ(prefs().getString("selected_branch"), "/branch/9");  // login leaves it alone
}

TEST_F(AuthTest, LoginNeverLogsThePassword)
{
    test::LogCapture log;
    auto &n = restoredNotifier();
    await(n.login("demo", "demo1234"));
    // This line proves that the capture is working; without it, the missing password below would
    // mean little.
    EXPECT_TRUE(log.contains("[AuthService] Attempting login for: demo"));
    EXPECT_FALSE(log.contains("demo1234"));
}

TEST_F(AuthTest, RestoreWithoutTokenMakesNoRequestButKeepsSavedIds)
{
    prefs().setString("selected_branch", "/branch/1");
    prefs().setString("selected_staff", "/staff/2");
    auto &n = restoredNotifier();
    EXPECT_TRUE(server().received().isEmpty());
    EXPECT_FALSE(n.state().user);
    EXPECT_EQ(n.state().selectedBranchId, BranchId::from(u"/branch/1"));
    EXPECT_EQ(n.state().selectedStaffId, StaffId::from(u"/staff/2"));
}

TEST_F(AuthTest, RestoreRejectedTokenRemovesAllFourKeys)
{
    // All four keys are filled, so the empty store at the end shows that each was removed. Only a
    // token the server rejects has this effect; an unreachable server leaves the token in place,
    // as the next test shows.
    for (const auto &k : {"auth_token", "user_data", "selected_branch", "selected_staff"})
        prefs().setString(k, "x");
    server().injectReply("GET", "/api/pos/me", dev::DevReply::error(401, "nope"));
    auto &n = restoredNotifier();
    EXPECT_FALSE(n.state().user);
    EXPECT_TRUE(prefs().keys().isEmpty());
}

TEST_F(AuthTest, RestoreWhileServerUnreachableUsesCachedUser)
{
    // Nothing listens on this port, so the request fails without any answer from a server.
    ApiConfig::runtimeBaseUrl = QStringLiteral("http://127.0.0.1:%1").arg(test::closedPort());
    const QString cached = R"({"id":"user-1","email":"c@x","firstName":"C","lastName":"D","role":"r"})";
    for (const bool withCache : {true, false}) {
        SCOPED_TRACE(withCache);
        test::TempPreferences temp;
        // Each round has its own store and context, because the restore belongs to a fresh
        // notifier and must not see the other round's data.
        AppContext ctx(temp.open());
        ctx.preferences().setString("auth_token", "user-1");
        if (withCache)
            ctx.preferences().setString("user_data", cached);
        auto &n = ctx.authNotifier();
        ASSERT_TRUE(test::waitUntil([&] { return !n.isLoading(); }));
        EXPECT_EQ(n.state().user.has_value(), withCache);
        // The token stays in both rounds, even when there is no cached user to show, so a later
        // start can try again.
        EXPECT_EQ(ctx.preferences().containsKey("auth_token"), true);
    }
}

TEST_F(AuthTest, RestoreOfStoredSignIn)
{
    await(context().authService().login("demo", "demo1234"));
    prefs().setString("selected_branch", "/branch/2");
    test::TempPreferences unused;
    // A second context over the same preferences file stands for the app being started again.
    AppContext second(std::make_unique<Preferences>(prefs().fileName()));
    auto &n = second.authNotifier();
    ASSERT_TRUE(test::waitUntil([&] { return !n.isLoading(); }));
    ASSERT_TRUE(n.state().user);
    EXPECT_EQ(n.state().user->id, "user-1");
    EXPECT_EQ(n.state().selectedBranchId, BranchId::from(u"/branch/2"));
}

// A stored sign-in that does not read (its record cut, or its line in the
// file damaged) is set aside and named before the restored sign-in is
// written over it: never overwritten without a word.
TEST_F(AuthTest, ADamagedStoredSignInIsSetAsideAndNamedBeforeItIsWrittenOver)
{
    await(context().authService().login("demo", "demo1234"));
    const QString stored = prefs().getString("user_data").value_or(QString());
    ASSERT_FALSE(stored.isEmpty());
    for (const bool line : {false, true}) {
        SCOPED_TRACE(line ? "its line in the file" : "its record");
        // The first round cuts the JSON in half, so the entry is found but does not parse. The
        // second stores it whole and damages its line in the file instead.
        prefs().setString("user_data", line ? stored : stored.left(stored.size() / 2));
        // The entry has to be in the file before damageLine() can alter it and before the second
        // context reads it.
        ASSERT_TRUE(prefs().sync());
        if (line)
            ASSERT_TRUE(test::damageLine(prefs().fileName(), "user_data", test::LineDamage::QuotesLost));
        AppContext second(std::make_unique<Preferences>(prefs().fileName()));
        auto &n = second.authNotifier();
        ASSERT_TRUE(test::waitUntil([&] { return !n.isLoading(); }));
        ASSERT_TRUE(n.state().user);
        EXPECT_TRUE(second.preferences().getString("user_data"));
        const QList<SetAsideRecords::Named> named = SetAsideRecords(second.preferences()).current();
        ASSERT_EQ(named.size(), 1);
        EXPECT_TRUE(named[0].text.startsWith("Gespeicherte Anmeldung nicht lesbar")) << named[0].text.toStdString();
        // Clears the record set aside in this round; otherwise the next one would find two and
        // fail the count above.
        second.preferences().remove(named[0].asideKey);
        ASSERT_TRUE(second.preferences().sync());
    }
}

TEST_F(AuthTest, SelectBranchWhileLoadingChangesOnlyTheStore)
{
    prefs().setString("auth_token", "user-1");
    // The peer never answers, so the notifier is still loading when the branch is selected.
    test::SilentPeer silent;  // the restore waits on this peer
    ApiConfig::runtimeBaseUrl = silent.url();
    auto &n = context().authNotifier();
    ASSERT_TRUE(n.isLoading());
    await(n.selectBranch(BranchId::from(u"/branch/2")));
    EXPECT_TRUE(n.isLoading());
    EXPECT_EQ(prefs().getString("selected_branch"), "/branch/2");
}

TEST_F(AuthTest, SelectionOperations)
{
    auto &n = restoredNotifier();
    await(n.login("demo", "demo1234"));
    await(n.selectBranch(BranchId::from(u"/branch/1")));
    await(n.selectStaff(StaffId::from(u"/staff/3")));
    EXPECT_EQ(n.state().selectedBranchId, BranchId::from(u"/branch/1"));
    EXPECT_EQ(n.state().selectedStaffId, StaffId::from(u"/staff/3"));

    await(n.clearStaffSelection());
    EXPECT_EQ(n.state().selectedBranchId, BranchId::from(u"/branch/1"));
    EXPECT_FALSE(n.state().selectedStaffId);
    EXPECT_FALSE(prefs().containsKey("selected_staff"));

    await(n.selectStaff(StaffId::from(u"/staff/3")));
    await(n.clearBranchAndStaffSelection());
    EXPECT_TRUE(n.state().user);
    EXPECT_FALSE(n.state().selectedBranchId);
    EXPECT_FALSE(prefs().containsKey("selected_branch"));

    await(n.logout());
    // Signing out resets the state to its default and empties the store, saved selections
    // included.
    EXPECT_EQ(n.state(), AuthState{});
    EXPECT_TRUE(prefs().keys().isEmpty());
}

TEST_F(AuthTest, LateRestoreCannotUndoASignInMadeMeanwhile)
{
    // The restore outlives its limit; meanwhile the user signs in. When the
    // restore's 401 finally arrives (held by the relay until then) it must
    // not sign the device out.
    test::HttpRelay relay(server().port());
    // The 401 is prepared at the server, but the relay keeps it back. The 100 ms limit then ends
    // the loading while the old request is still open.
    server().injectReply("GET", "/api/pos/me", dev::DevReply::error(401, "expired"));
    relay.holdNextAnswer("GET /api/pos/me");
    prefs().setString("auth_token", "old-user");
    ApiConfig::runtimeBaseUrl = relay.url();
    context().setAuthLimits({std::chrono::milliseconds(100)});
    test::LogCapture log;
    auto &n = context().authNotifier();
    ASSERT_TRUE(test::waitUntil([&] { return !n.isLoading(); }));
    EXPECT_TRUE(log.contains("[AuthNotifier] Timeout restoring session"));

    // Sign in on the real server while the old restore is still waiting.
    ApiConfig::runtimeBaseUrl = server().baseUrl();
    await(context().authService().login("demo", "demo1234"));
    await(n.login("demo", "demo1234"));
    ASSERT_TRUE(n.state().user);

    // Confirms that the old answer is still held back, so it really arrives after the new sign-in.
    ASSERT_EQ(relay.held(), 1);
    relay.releaseHeld();
    // The log line shows that the late 401 has been handled. Checking the user earlier could pass
    // simply because the answer had not come yet.
    ASSERT_TRUE(test::waitUntil([&] { return log.contains("[AuthService] Token invalid (401)"); }));
    EXPECT_TRUE(n.state().user);
    EXPECT_EQ(prefs().getString("auth_token"), "user-1");
}

TEST_F(AuthTest, SignOutWhileTheLoginWaitsIsNotUndoneByItsAnswer)
{
    auto &n = restoredNotifier();
    prefs().setString("selected_branch", "/branch/1");
    // The login is on the wire to the stand-in when the user signs out.
    QCoro::Task<void> pending = n.login("demo", "demo1234");
    ASSERT_TRUE(n.isLoading());
    await(n.logout());
    await(std::move(pending));  // the stand-in's answer has arrived

    EXPECT_FALSE(n.isLoading());
    EXPECT_EQ(n.state(), AuthState{});
    EXPECT_FALSE(prefs().containsKey("auth_token"));
    EXPECT_FALSE(prefs().containsKey("user_data"));
    // The login did reach the server, so it is its answer that was ignored and not a request that
    // was never sent.
    EXPECT_EQ(server().received("POST", "/api/pos/login").size(), 1);

    // A login started after the sign-out still signs in.
    await(n.login("demo", "demo1234"));
    EXPECT_TRUE(n.state().user);
    EXPECT_EQ(prefs().getString("auth_token"), "user-1");
}

}  // namespace
