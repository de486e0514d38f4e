/*
 * Plays the staff selection page against an in-process server: which members it lists, when it
 * asks for a PIN and where it leads next. A test first injects the staff reply it needs, then
 * signs in, chooses a branch and opens the screen, because opening is what fetches the list. PIN
 * dialogs reach the test as a signal of the app scope, which a connected answerer serves with
 * prepared keys. Results are read from the screen, the stored preferences, the router's location
 * and the requests the server received.
 */
#include "auth/presentation/staff_selection_screen_state.h"

#include "auth/auth_notifier.h"
#include "routing/router.h"
#include "screen/app_scope.h"
#include "support/log_capture.h"
#include "support/screen_state_fixture.h"
#include "support/signed_in_till.h"

namespace velquarin {
namespace {

using namespace std::chrono_literals;

class StaffSelectionTest : public test::ScreenStateTest<StaffSelectionScreenState> {
protected:
    // The branch has to be chosen before the screen is opened, because the staff list belongs to
    // it. The result of the wait is not asserted here; a list that never arrives shows up as
    // Loading in the caller's own checks.
    StaffSelectionScreenState &openAt(const QString &branch, const QString &user = "demo",
                                      const QString &password = "demo1234")
    {
        signIn(user, password);
        test::await(context().authNotifier().selectBranch(BranchId::from(branch)));
        auto &screen = openScreen();
        test::waitUntil([&] { return screen.staffStatus() != StaffSelectionScreenState::StaffStatus::Loading; });
        return screen;
    }

    // Answers every PIN dialog with `keys` ('c' cancels) and records what it showed.
    void answerPinsWith(const QString &keys)
    {
        // Drops the previous answerer first; otherwise a second call would leave both connected,
        // and each dialog would be recorded twice and fed the old keys as well. On the first call
        // the handle is empty and nothing is disconnected.
        QObject::disconnect(m_pinAnswer);
        m_pinAnswer = QObject::connect(m_scope.get(), &AppScope::pinEntryRequested, m_scope.get(), [this, keys](PinEntry *entry) {
            asked << entry->title();
            // Keys are fed in order, so "11111c" types five digits and then cancels.
            for (const QChar k : keys) {
                if (k == u'c')
                    entry->cancel();
                else
                    entry->addDigit(QString(k));
            }
        });
    }

    // The path takes the bare branch number, not "/branch/1". Call this before openAt(), since
    // opening the screen fetches the list.
    void replyStaff(const QJsonArray &staff, const QString &branchKey = "1")
    {
        server().injectReply("GET", "/api/pos/staff/" + branchKey, dev::DevReply::json(QJsonObject{{"staff", staff}}));
    }

    // Titles of the dialogs that appeared, in order; empty means that no PIN was asked.
    QStringList asked;
    QMetaObject::Connection m_pinAnswer;
};

TEST_F(StaffSelectionTest, ListsTheBranchStaffWithAvatarColoursByPosition)
{
    auto &screen = openAt("/branch/1");
    EXPECT_EQ(screen.staffStatus(), StaffSelectionScreenState::StaffStatus::List);
    EXPECT_EQ(screen.staffCount(), 4);
    ASSERT_FALSE(screen.staff().empty()) << "the screen lists no staff";
    const auto first = screen.staff()[0].toMap();
    EXPECT_EQ(first.value("id"), "/staff/1");
    EXPECT_EQ(first.value("initials"), "AB");
    EXPECT_EQ(first.value("color").value<QColor>(), QColor(0x21, 0x96, 0xF3));
    EXPECT_EQ(screen.staff()[1].toMap().value("color").value<QColor>(), QColor(0x4C, 0xAF, 0x50));
    // The company settings load apart from the staff list, so the title may come later.
    EXPECT_TRUE(test::waitUntil([&] { return screen.title() == "Velquarin Gastro GmbH"; }));
    EXPECT_TRUE(screen.hasSeveralBranches());
}

TEST(StaffSelectionLayout, GridColumnsAndAvatarColours)
{
    // The widths bracket each change: 429 still gives two columns, 430 gives three, 639 still
    // three and 640 four.
    const std::pair<qreal, int> widths[] = {{200, 2}, {429, 2}, {430, 3}, {639, 3}, {640, 4}, {1200, 4}};
    for (const auto &[width, columns] : widths)
        EXPECT_EQ(StaffSelectionScreenState::columnsForWidth(width), columns) << width;
    // The palette repeats after eight colours: position 8 falls back to 0, and 13 to 5.
    EXPECT_EQ(StaffSelectionScreenState::avatarColor(8), StaffSelectionScreenState::avatarColor(0));  // the ninth
    EXPECT_EQ(StaffSelectionScreenState::avatarColor(7), QColor(0xE9, 0x1E, 0x63));                    // pink
    EXPECT_EQ(StaffSelectionScreenState::avatarColor(13), StaffSelectionScreenState::avatarColor(5));
}

TEST_F(StaffSelectionTest, AOneBranchUserSignsOutInsteadOfChangingBranch)
{
    auto &screen = openAt("/branch/2", "hafen", "hafen1234");
    EXPECT_FALSE(screen.hasSeveralBranches());
    test::await(screen.logout());
    EXPECT_FALSE(prefs().containsKey("auth_token"));
    EXPECT_EQ(m_scope->router().location(), "/login");
}

// Blank PINs (absent, empty, only spaces) ask nothing; the member is
// selected at once and the table map of the branch opens.
TEST_F(StaffSelectionTest, MembersWithoutAPinAreSelectedWithoutADialog)
{
    replyStaff(QJsonArray{QJsonObject{{"id", "/staff/3"}, {"firstName", "Lena"}, {"lastName", "Schmidt"}, {"emailAddress", ""}},
                          QJsonObject{{"id", "/staff/4"}, {"firstName", "Tom"}, {"lastName", "Weber"}, {"emailAddress", ""}, {"posPin", ""}},
                          QJsonObject{{"id", "/staff/7"}, {"firstName", "Ida"}, {"lastName", "Leer"}, {"emailAddress", ""}, {"posPin", "   "}}});
    auto &screen = openAt("/branch/1");
    // Any dialog would be cancelled, so a PIN asked by mistake fails both the selection and the
    // check for an empty title list.
    answerPinsWith("c");
    for (const char *id : {"/staff/3", "/staff/4", "/staff/7"}) {
        // The previous pass ended on the table map; going back makes the location check below
        // meaningful for each member.
        m_scope->router().go("/select-staff");
        test::await(screen.selectMember(id));
        EXPECT_EQ(prefs().getString("selected_staff"), id);
        EXPECT_EQ(m_scope->router().location(), "/map/1");
    }
    EXPECT_TRUE(asked.isEmpty());
}

TEST_F(StaffSelectionTest, PinIsAskedWithTheMembersNameAndTrimmed)
{
    replyStaff(QJsonArray{QJsonObject{{"id", "/staff/1"}, {"firstName", "Anna"}, {"lastName", "Berger"},
                                      {"emailAddress", ""}, {"posPin", " 1111 "}}});
    auto &screen = openAt("/branch/1");
    test::LogCapture log;
    answerPinsWith("c");
    test::await(screen.selectMember("/staff/1"));
    EXPECT_EQ(asked, QStringList{"Anna Berger"});
    EXPECT_FALSE(prefs().containsKey("selected_staff"));  // cancelled: nothing selected
    EXPECT_EQ(m_scope->router().location(), "/select-staff");

    answerPinsWith("1111");
    test::await(screen.selectMember("/staff/1"));
    EXPECT_EQ(prefs().getString("selected_staff"), "/staff/1");
    EXPECT_EQ(m_scope->router().location(), "/map/1");
    // The capture spans both attempts, so neither the stored PIN nor the typed digits may appear
    // in it.
    EXPECT_FALSE(log.joined().contains("1111"));
}

TEST_F(StaffSelectionTest, AStoredPinOfAnotherLengthCanNeverBeEntered)
{
    replyStaff(QJsonArray{QJsonObject{{"id", "/staff/1"}, {"firstName", "Anna"}, {"lastName", "Berger"},
                                      {"emailAddress", ""}, {"posPin", "11111"}}});
    auto &screen = openAt("/branch/1");
    // The final c closes the dialog if the digits leave it open, so that the await can end.
    answerPinsWith("11111c");
    test::await(screen.selectMember("/staff/1"));
    EXPECT_FALSE(prefs().containsKey("selected_staff"));
}

// A failed staff list is not kept: "Erneut versuchen" and a new opening of
// the page load it again; a loaded list is kept for the run.
TEST_F(StaffSelectionTest, AFailedListCanBeLoadedAgain)
{
    // Two failures cover the first opening and the retry; the third request gets the server's own
    // list.
    server().injectReply("GET", "/api/pos/staff/1", dev::DevReply::error(503, "Wartung"), 2);
    auto &screen = openAt("/branch/1");
    EXPECT_EQ(screen.staffStatus(), StaffSelectionScreenState::StaffStatus::Error);
    EXPECT_FALSE(screen.staffError().isEmpty());

    screen.retry();
    ASSERT_TRUE(test::waitUntil([&] { return screen.staffStatus() != StaffSelectionScreenState::StaffStatus::Loading; }));
    EXPECT_EQ(screen.staffStatus(), StaffSelectionScreenState::StaffStatus::Error);

    m_screen.reset();  // the page is opened anew
    auto &again = openScreen();
    ASSERT_TRUE(test::waitUntil([&] { return again.staffStatus() == StaffSelectionScreenState::StaffStatus::List; }));
    // One request each for the first opening, the retry and the second opening.
    EXPECT_EQ(server().received("GET", "/api/pos/staff/1").size(), 3);

    m_screen.reset();
    auto &third = openScreen();
    // There is no waiting here: a kept list must be present as soon as the screen opens, and the
    // request count stays at three.
    EXPECT_EQ(third.staffStatus(), StaffSelectionScreenState::StaffStatus::List);
    EXPECT_EQ(server().received("GET", "/api/pos/staff/1").size(), 3);
}

TEST_F(StaffSelectionTest, AnEmptyListOffersAnotherBranch)
{
    replyStaff(QJsonArray{}, "2");
    auto &screen = openAt("/branch/2");
    EXPECT_EQ(screen.staffStatus(), StaffSelectionScreenState::StaffStatus::Empty);
    test::await(screen.clearBranch());
    EXPECT_FALSE(prefs().containsKey("selected_branch"));
    EXPECT_EQ(m_scope->router().location(), "/select-branch");
}

TEST_F(StaffSelectionTest, WithoutABranchThePageLeadsToTheBranchChoice)
{
    // Signs in without choosing a branch, which openAt() would do.
    signIn();
    auto &screen = openScreen();
    EXPECT_EQ(screen.authStatus(), StaffSelectionScreenState::AuthStatus::NoBranch);
    ASSERT_TRUE(test::waitUntil([&] { return m_scope->router().location() == "/select-branch"; }));
}

TEST_F(StaffSelectionTest, TitleFallsBackWithoutACompanyName)
{
    test::setCompanyValue(server(), "companyName", "   ");
    auto &screen = openAt("/branch/1");
    ASSERT_TRUE(test::waitUntil([&] { return !context().companySettingsProvider().isLoading(); }));
    EXPECT_EQ(screen.title(), "Velquarin POS");
}

}  // namespace
}  // namespace velquarin
