/*
 * Checks which branches an account is offered after sign-in and what choosing one does. A choice
 * is stored in the preferences as selected_branch and leads on to the staff selection; an account
 * with a single branch gets there without a tap. Each test signs in first, since the list depends
 * on the account, and then reads preferences and router location.
 */
#include "auth/presentation/branch_selection_screen_state.h"

#include "auth/auth_notifier.h"
#include "config/server_config.h"
#include "routing/router.h"
#include "screen/app_scope.h"
#include "support/screen_state_fixture.h"

namespace velquarin {
namespace {

using namespace std::chrono_literals;

class BranchSelectionTest : public test::ScreenStateTest<BranchSelectionScreenState> {
protected:
    BranchSelectionScreenState &openAs(const QString &user, const QString &password)
    {
        signIn(user, password);
        return openScreen();
    }
};

TEST_F(BranchSelectionTest, TheBranchesAreListedInTheServersOrder)
{
    auto &screen = openAs("demo", "demo1234");
    EXPECT_EQ(screen.branchCount(), 3);
    EXPECT_EQ(screen.branches().keyAt(0), "/branch/1");
    EXPECT_EQ(screen.branches().keyAt(1), "/branch/2");
    EXPECT_EQ(screen.branches().keyAt(2), "/branch/3");
    test::spin(20ms);  // shows that no branch is chosen by itself
    EXPECT_FALSE(prefs().containsKey("selected_branch"));

    test::await(screen.selectBranch(BranchId::from(u"/branch/2")));
    EXPECT_EQ(prefs().getString("selected_branch"), "/branch/2");
    EXPECT_EQ(m_scope->router().location(), "/select-staff");
}

TEST_F(BranchSelectionTest, ASingleBranchIsChosenWithoutATap)
{
    // The returned screen is not needed: the choice happens by itself after opening, so the test
    // waits for the new location.
    openAs("hafen", "hafen1234");
    ASSERT_TRUE(test::waitUntil([&] { return m_scope->router().location() == "/select-staff"; }));
    EXPECT_EQ(prefs().getString("selected_branch"), "/branch/2");
}

TEST_F(BranchSelectionTest, AnAccountWithoutBranchesSeesAnEmptyList)
{
    // Removed before the sign-in, so the account is already without branches when its list is
    // loaded.
    dev::exec(server().db(), "DELETE FROM user_branches WHERE user_id = 'user-1'");
    auto &screen = openAs("demo", "demo1234");
    EXPECT_EQ(screen.branchCount(), 0);
    EXPECT_EQ(screen.branches().count(), 0);
    test::spin(20ms);  // shows that no branch is chosen by itself
    EXPECT_FALSE(prefs().containsKey("selected_branch"));
}

TEST_F(BranchSelectionTest, SigningOutLeadsToTheLogin)
{
    auto &screen = openAs("demo", "demo1234");
    test::await(screen.logout());
    EXPECT_FALSE(prefs().containsKey("auth_token"));
    EXPECT_EQ(m_scope->router().location(), "/login");
}

TEST_F(BranchSelectionTest, ALeftScreenDoesNotNavigate)
{
    auto &screen = openAs("demo", "demo1234");
    m_scope->router().go("/settings");
    const QString before = m_scope->router().location();
    // The choice is made on a screen already disposed of. It must still finish, or await would not
    // return, but the location has to stay where the user went.
    screen.dispose();
    test::await(screen.selectBranch(BranchId::from(u"/branch/1")));
    EXPECT_EQ(m_scope->router().location(), before);
}

}  // namespace
}  // namespace velquarin
