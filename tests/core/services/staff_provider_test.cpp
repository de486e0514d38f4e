/*
 * Checks how a branch's staff list is loaded, kept and loaded again, and how the selected branch
 * and staff ids become one staff member. The tests set the selection through the auth notifier and
 * then await the current staff provider, which draws on the list provider of that branch. The dev
 * server records the requests, and their count tells a kept list from a freshly loaded one.
 * Replies have to be injected before the step that triggers the request.
 */
#include "auth/auth_notifier.h"
#include "providers/app_context.h"
#include "providers/async_value.h"
#include "models/user.h"

#include "support/dev_server_fixture.h"

using namespace velquarin;
using velquarin::test::await;

namespace {

class StaffProviderTest : public test::DevServerTest {
protected:
    // Waits for the notifier's own start-up loading to end, so that it cannot overlap with the
    // logins and selections a test makes.
    void SetUp() override
    {
        DevServerTest::SetUp();
        test::waitUntil([&] { return !auth().isLoading(); });
    }
    AuthNotifier &auth() { return context().authNotifier(); }

    // Awaits the branch, then the staff selection, and asks for the member last, so the answer
    // reflects both. A selection without a match gives nullopt; callers that dereference the
    // result directly expect a match.
    std::optional<StaffMember> currentAfter(const QString &branch, const QString &staff)
    {
        await(auth().selectBranch(BranchId::from(branch)));
        await(auth().selectStaff(StaffId::from(staff)));
        return await(context().currentStaffProvider().future());
    }

    static QStringList names(const std::vector<StaffMember> &staff)
    {
        QStringList out;
        for (const auto &m : staff)
            out << m.fullName();
        return out;
    }
};

TEST_F(StaffProviderTest, ListsTheBranchStaffInTheServersOrder)
{
    const auto staff = await(context().staffProvider(BranchId::from(u"/branch/1")).future());
    EXPECT_EQ(names(staff), (QStringList{"Anna Berger", "Max Müller", "Lena Schmidt", "Tom Weber"}));
    ASSERT_FALSE(staff.empty()) << "the stand-in listed no staff";
    EXPECT_EQ(staff[0].posPin, "1111");
    // The last segment of the id goes into the path: "/branch/1" asks for /api/pos/staff/1.
    EXPECT_EQ(server().received("GET", "/api/pos/staff/1").size(), 1);

    // The bare id finds the same list: nothing is loaded again.
    EXPECT_EQ(&context().staffProvider(BranchId::from(u"1")), &context().staffProvider(BranchId::from(u"/branch/1")));
    EXPECT_EQ(names(await(context().staffProvider(BranchId::from(u"1")).future())), names(staff));
    EXPECT_EQ(server().received("GET", "/api/pos/staff/1").size(), 1);
    // A loaded list is kept, and reading it leaves it whole.
    EXPECT_EQ(names(await(context().staffProvider(BranchId::from(u"/branch/1")).future())), names(staff));
    // Reads the held value without awaiting; the four entries must still be there after earlier
    // reads handed the list out.
    EXPECT_EQ(context().staffProvider(BranchId::from(u"/branch/1")).value()->size(), 4u);
    EXPECT_EQ(server().received("GET", "/api/pos/staff/1").size(), 1);
}

TEST_F(StaffProviderTest, AnswersThatFailTheList)
{
    // In turn: no "staff" key, a "staff" that is no array, a member with nothing but an id, and a
    // server error. The third shows that one incomplete member fails the whole list instead of
    // being skipped.
    const dev::DevReply replies[] = {
        dev::DevReply::json(QJsonObject{{"members", QJsonArray{}}}),
        dev::DevReply::json(QJsonObject{{"staff", "none"}}),
        dev::DevReply::json(QJsonObject{{"staff", QJsonArray{QJsonObject{{"id", "/staff/1"}}}}}),
        dev::DevReply::error(500, "kaputt"),
    };
    for (const auto &reply : replies) {
        // Queued ahead of invalidate(), so the reply is in place whichever of the next steps
        // starts the request.
        server().injectReply("GET", "/api/pos/staff/2", reply);
        auto &list = context().staffProvider(BranchId::from(u"2"));
        // The rounds share the one provider of branch 2, so the outcome of the previous round has
        // to be dropped first.
        list.invalidate();
        EXPECT_THROW(await(list.future()), std::exception);
    }
}

TEST_F(StaffProviderTest, CurrentMemberMatchesByTheLastSegment)
{
    await(auth().login("demo", "demo1234"));
    EXPECT_EQ(await(context().currentStaffProvider().future()), std::nullopt);  // no branch, no staff

    EXPECT_EQ(currentAfter("/branch/1", "/staff/2")->fullName(), "Max Müller");
    EXPECT_EQ(currentAfter("/branch/1", "2")->fullName(), "Max Müller");
    EXPECT_EQ(currentAfter("1", "/staff/3")->fullName(), "Lena Schmidt");
    // An id that is not in the list is an empty result, not an error.
    EXPECT_EQ(currentAfter("/branch/1", "/staff/9"), std::nullopt);
    EXPECT_EQ(currentAfter("/branch/1", "/kellner/1")->fullName(), "Anna Berger");  // only the segment counts

    // A list whose ids are bare: the prefixed selection still finds the member.
    server().injectReply("GET", "/api/pos/staff/2",
                         dev::DevReply::json(QJsonObject{{"staff", QJsonArray{QJsonObject{
                                                                       {"id", "5"}, {"firstName", "Hanna"},
                                                                       {"lastName", "Hafen"}, {"emailAddress", ""}}}}}));
    EXPECT_EQ(currentAfter("2", "/staff/5")->fullName(), "Hanna Hafen");

    // Logging out ends the selection made above, so there is no current member any more.
    await(auth().logout());
    EXPECT_EQ(await(context().currentStaffProvider().future()), std::nullopt);
}

// A list that failed is loaded again at its next use, once per use: one
// failed answer does not stay the member's error until a restart, and a
// failure does not ask the server again by itself.
TEST_F(StaffProviderTest, CurrentMemberFailsWithTheListAndIsLoadedAgainAtItsNextUse)
{
    await(auth().login("demo", "demo1234"));
    // Two failures are queued, so the third request is the first to get the real list.
    server().injectReply("GET", "/api/pos/staff/1", dev::DevReply::error(503, "Wartung"), 2);
    await(auth().selectBranch(BranchId::from(u"/branch/1")));
    await(auth().selectStaff(StaffId::from(u"/staff/1")));
    auto &current = context().currentStaffProvider();
    auto &list = context().staffProvider(BranchId::from(u"/branch/1"));
    EXPECT_THROW(await(current.future()), ApiError);
    // Gives a reload that might have been queued the chance to start; without this the checks
    // below could miss a retry nobody asked for.
    QCoreApplication::processEvents();
    EXPECT_FALSE(list.isLoading() || current.isLoading());
    EXPECT_EQ(server().received("GET", "/api/pos/staff/1").size(), 1);

    EXPECT_THROW(await(current.future()), ApiError);
    QCoreApplication::processEvents();
    EXPECT_FALSE(list.isLoading() || current.isLoading());
    EXPECT_EQ(server().received("GET", "/api/pos/staff/1").size(), 2);

    // Third use, third request: the same provider objects recover without being invalidated.
    const std::optional<StaffMember> member = await(current.future());
    ASSERT_TRUE(member);
    EXPECT_EQ(member->fullName(), "Anna Berger");
    EXPECT_EQ(server().received("GET", "/api/pos/staff/1").size(), 3);
    EXPECT_EQ(list.value()->size(), 4u);
}

}  // namespace
