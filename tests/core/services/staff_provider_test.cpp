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
    void SetUp() override
    {
        DevServerTest::SetUp();
        test::waitUntil([&] { return !auth().isLoading(); });
    }
    AuthNotifier &auth() { return context().authNotifier(); }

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
    EXPECT_EQ(server().received("GET", "/api/pos/staff/1").size(), 1);

    // The bare id finds the same list: nothing is loaded again.
    EXPECT_EQ(&context().staffProvider(BranchId::from(u"1")), &context().staffProvider(BranchId::from(u"/branch/1")));
    EXPECT_EQ(names(await(context().staffProvider(BranchId::from(u"1")).future())), names(staff));
    EXPECT_EQ(server().received("GET", "/api/pos/staff/1").size(), 1);
    // A loaded list is kept, and reading it leaves it whole.
    EXPECT_EQ(names(await(context().staffProvider(BranchId::from(u"/branch/1")).future())), names(staff));
    EXPECT_EQ(context().staffProvider(BranchId::from(u"/branch/1")).value()->size(), 4u);
    EXPECT_EQ(server().received("GET", "/api/pos/staff/1").size(), 1);
}

TEST_F(StaffProviderTest, AnswersThatFailTheList)
{
    const dev::DevReply replies[] = {
        dev::DevReply::json(QJsonObject{{"members", QJsonArray{}}}),
        dev::DevReply::json(QJsonObject{{"staff", "none"}}),
        dev::DevReply::json(QJsonObject{{"staff", QJsonArray{QJsonObject{{"id", "/staff/1"}}}}}),
        dev::DevReply::error(500, "kaputt"),
    };
    for (const auto &reply : replies) {
        server().injectReply("GET", "/api/pos/staff/2", reply);
        auto &list = context().staffProvider(BranchId::from(u"2"));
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
    EXPECT_EQ(currentAfter("/branch/1", "/staff/9"), std::nullopt);
    EXPECT_EQ(currentAfter("/branch/1", "/kellner/1")->fullName(), "Anna Berger");  // only the segment counts

    // A list whose ids are bare: the prefixed selection still finds the member.
    server().injectReply("GET", "/api/pos/staff/2",
                         dev::DevReply::json(QJsonObject{{"staff", QJsonArray{QJsonObject{
                                                                       {"id", "5"}, {"firstName", "Hanna"},
                                                                       {"lastName", "Hafen"}, {"emailAddress", ""}}}}}));
    EXPECT_EQ(currentAfter("2", "/staff/5")->fullName(), "Hanna Hafen");

    await(auth().logout());
    EXPECT_EQ(await(context().currentStaffProvider().future()), std::nullopt);
}

TEST_F(StaffProviderTest, CurrentMemberFailsWithTheListAndRecoversWithIt)
{
    await(auth().login("demo", "demo1234"));
    server().injectReply("GET", "/api/pos/staff/1", dev::DevReply::error(503, "Wartung"));
    await(auth().selectBranch(BranchId::from(u"/branch/1")));
    await(auth().selectStaff(StaffId::from(u"/staff/1")));
    auto &current = context().currentStaffProvider();
    EXPECT_THROW(await(current.future()), ApiError);
    // Asking again does not hammer the server: the failed list stays until
    // someone loads it again on purpose.
    EXPECT_THROW(await(current.future()), ApiError);
    EXPECT_EQ(server().received("GET", "/api/pos/staff/1").size(), 1);

    context().staffProvider(BranchId::from(u"/branch/1")).invalidate();
    ASSERT_TRUE(test::waitUntil([&] { return !current.isLoading() && !current.hasError() && current.value() && *current.value(); }));
    EXPECT_EQ((*current.value())->fullName(), "Anna Berger");
}

}  // namespace
