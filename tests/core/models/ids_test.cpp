#include "models/ids.h"

#include <QHash>

#include <gtest/gtest.h>

#include <map>

using namespace velquarin;

namespace {
struct Spelling {
    const char *in;
    const char *key;     // the route segment and the preference key part
    const char *server;  // what a request carries
};
}  // namespace

// One table per kind: what comes in, and what goes out to the route, a
// preference key and the server. Stored keys of tills in the field are built
// from `key`, so a row changing here means preferences no longer found.
TEST(Ids, SeatSpellingsInAndOut)
{
    const Spelling cases[] = {
        {"12", "12", "/seat/12"},
        {"/seat/12", "12", "/seat/12"},
        {"seat/12", "12", "/seat/12"},
        {"direct-sale", "direct-sale", "/seat/direct-sale"},
        {"kiosk", "kiosk", "/seat/kiosk"},
        {"customer-7", "customer-7", "/seat/customer-7"},
        {"special-bruch-1", "special-bruch-1", "/seat/special-bruch-1"},
        {"/seat/special-deposit-return-1", "special-deposit-return-1", "/seat/special-deposit-return-1"},
        {"/seat/seat/12", "seat/12", "/seat/seat/12"},  // one prefix only
        {"/seats/4", "/seats/4", "/seat//seats/4"},      // no seat prefix: kept whole
        {"seatbelt", "seatbelt", "/seat/seatbelt"},
        {"Tisch 4", "Tisch 4", "/seat/Tisch 4"},  // nothing trimmed or encoded
        {" 4", " 4", "/seat/ 4"},
        {"/seat/", "", "/seat/"},
        {"", "", "/seat/"},
    };
    for (const Spelling &c : cases) {
        SCOPED_TRACE(c.in);
        const SeatId id = SeatId::from(QString::fromUtf8(c.in));
        EXPECT_EQ(id.key(), QString::fromUtf8(c.key));
        EXPECT_EQ(id.toRoute(), QString::fromUtf8(c.key));
        EXPECT_EQ(id.toPrefKey(), QString::fromUtf8(c.key));
        EXPECT_EQ(id.toServer(), QString::fromUtf8(c.server));
        EXPECT_EQ(id.isEmpty(), QByteArray(c.key).isEmpty());
        // What went to the server reads back as the same id.
        EXPECT_EQ(SeatId::from(id.toServer()), id);
    }
}

TEST(Ids, BranchSpellingsInAndOut)
{
    const Spelling cases[] = {
        {"1", "1", "/branch/1"},
        {"/branch/1", "1", "/branch/1"},
        {"branch/1", "1", "/branch/1"},
        {"/branch/abc-7", "abc-7", "/branch/abc-7"},
        {"/branch/branch/1", "branch/1", "/branch/branch/1"},
        {"7&branchId=/branch/1", "7&branchId=/branch/1", "/branch/7&branchId=/branch/1"},  // stays one value
        {"branches", "branches", "/branch/branches"},
        {"/branch/", "", "/branch/"},
        {"", "", "/branch/"},
    };
    for (const Spelling &c : cases) {
        SCOPED_TRACE(c.in);
        const BranchId id = BranchId::from(QString::fromUtf8(c.in));
        EXPECT_EQ(id.key(), QString::fromUtf8(c.key));
        EXPECT_EQ(id.toRoute(), QString::fromUtf8(c.key));
        EXPECT_EQ(id.toPrefKey(), QString::fromUtf8(c.key));
        EXPECT_EQ(id.toServer(), QString::fromUtf8(c.server));
        EXPECT_EQ(BranchId::from(id.toServer()), id);
    }
}

TEST(Ids, EitherSpellingFindsTheSameEntry)
{
    QHash<SeatId, int> seats{{SeatId::from(u"/seat/12"), 1}};
    EXPECT_EQ(seats.value(SeatId::from(u"12")), 1);
    EXPECT_FALSE(seats.contains(SeatId::from(u"/seat/13")));

    std::map<BranchId, int> branches{{BranchId::from(u"1"), 1}};
    EXPECT_EQ(branches.count(BranchId::from(u"/branch/1")), 1u);
    EXPECT_EQ(branches.count(BranchId::from(u"/branch/10")), 0u);

    EXPECT_NE(SeatId::from(u"12"), SeatId::from(u"12 "));
    EXPECT_LT(SeatId::from(u"/seat/1"), SeatId::from(u"2"));
}

// What a seat serves, read from its id. A deposit return is named either way
// ("special-deposit-return-1" from the drawer, "deposit-return-1" without the
// prefix); the order screen, the checkout and the booking all ask kind().
TEST(Ids, SeatKinds)
{
    const std::pair<const char *, SeatKind> cases[] = {
        {"12", SeatKind::Table},
        {"/seat/12", SeatKind::Table},
        {"customer-7", SeatKind::Table},
        {"pre-order-3", SeatKind::Table},
        {"kiosk", SeatKind::Kiosk},
        {"/seat/kiosk", SeatKind::Kiosk},
        {"kiosk-2", SeatKind::Table},
        {"direct-sale", SeatKind::DirectSale},
        {"special-voucher-1", SeatKind::VoucherSale},
        {"/seat/special-voucher-1", SeatKind::VoucherSale},
        {"special-deposit-return-1", SeatKind::DepositReturn},
        {"deposit-return-1", SeatKind::DepositReturn},
        {"/seat/special-deposit-return-1", SeatKind::DepositReturn},
        {"special-deposit-1", SeatKind::SpecialBooking},
        {"special-bruch-1", SeatKind::SpecialBooking},
        {"special-party-1", SeatKind::SpecialBooking},
        {"x-special-bruch-1", SeatKind::SpecialBooking},
        {"special", SeatKind::Table},
    };
    for (const auto &[in, kind] : cases)
        EXPECT_EQ(SeatId::from(QString::fromUtf8(in)).kind(), kind) << in;
}

TEST(Ids, CustomerSeats)
{
    EXPECT_EQ(SeatId::ofCustomer(u"/customer/42").toRoute(), "customer-42");
    EXPECT_EQ(SeatId::ofCustomer(u"42"), SeatId::from(u"/seat/customer-42"));
    EXPECT_EQ(SeatId::from(u"customer-42").customerId(), "/customer/42");
    EXPECT_EQ(SeatId::from(u"customer-").customerId(), std::nullopt);
    EXPECT_EQ(SeatId::from(u"12").customerId(), std::nullopt);
}

// Staff and other record ids are cut to their last path segment.
TEST(Ids, StaffAndRecordKeys)
{
    const std::pair<const char *, const char *> cases[] = {
        {"/staff/7", "7"}, {"staff/7", "7"}, {"7", "7"}, {"tenant/staff/9", "9"}, {"/staff/", ""}, {"", ""},
    };
    for (const auto &[in, key] : cases) {
        SCOPED_TRACE(in);
        EXPECT_EQ(recordKey(QString::fromUtf8(in)), QString::fromUtf8(key));
        const StaffId id = StaffId::from(QString::fromUtf8(in));
        EXPECT_EQ(id.key(), QString::fromUtf8(key));
        EXPECT_EQ(id.toServer(), QStringLiteral("/staff/") + QString::fromUtf8(key));
        EXPECT_EQ(StaffId::from(id.toServer()), id);
    }
    EXPECT_EQ(recordKey(u"/branch/42"), "42");
    EXPECT_EQ(recordKey(u"tenant/branch/9"), "9");
}
