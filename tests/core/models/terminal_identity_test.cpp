// Which terminal a payment ran on, as its details name it, and whether a
// typed receipt number lies ahead of the terminal's last one.
#include "models/terminal_identity.h"

#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace velquarin {
namespace {

// `id` as the sale's record reports it; `known` the IDs the till read from
// the device or links to it ("terminalIds").
TerminalIdentity named(const char *id, const char *address, QStringList known = {})
{
    QJsonObject details{{"provider", "whatever"}};
    if (*id)
        details.insert("statusInformation", QJsonObject{{"terminalId", id}});
    if (*address)
        details.insert("terminalAddress", address);
    if (!known.isEmpty())
        details.insert("terminalIds", QJsonArray::fromStringList(known));
    return TerminalIdentity::fromPaymentDetails(details);
}

TEST(TerminalIdentity, TheIdDecidesThenTheAddressElseItMayBeTheSame)
{
    const struct {
        const char *name;
        TerminalIdentity a, b;
        bool same;
    } cases[] = {
        {"one id, two addresses", named("52500123", "127.0.0.1:22000"), named("52500123", "127.0.0.1:22010"), true},
        {"two ids, one address", named("52500123", "127.0.0.1:22000"), named("52500999", "127.0.0.1:22000"), false},
        {"an id against none, one address", named("52500123", "127.0.0.1:22000"), named("", "127.0.0.1:22000"), true},
        {"an id against none, two addresses", named("52500123", "127.0.0.1:22000"), named("", "127.0.0.1:22010"), false},
        {"nothing in common", named("52500123", ""), named("", "127.0.0.1:22000"), true},
        {"nothing at all", named("", ""), named("", ""), true},
        // An address is the host it reaches and its port, however written.
        {"localhost and its address", named("52500123", "127.0.0.1:22000"), named("", "localhost:22000"), true},
        {"case and blanks", named("", " LocalHost : 22000 "), named("", "127.0.0.1:22000"), true},
        {"the loopback in v6", named("", "[::1]:22000"), named("", "localhost:22000"), true},
        {"one host, two ports", named("", "localhost:22000"), named("", "127.0.0.1:22010"), false},
        {"two hosts, one port", named("", "127.0.0.2:22000"), named("", "localhost:22000"), false},
        // A host name (kept by an older version) is never looked up: only
        // the same name is known to be the same; against an address or
        // another name it may be the same terminal.
        {"one name, written twice", named("", "ZVT-Theke.lan.:22000"), named("", "zvt-theke.lan:22000"), true},
        {"a name and an address", named("", "zvt-theke.lan:22000"), named("", "10.0.0.7:22000"), true},
        {"two names", named("", "zvt-theke.lan:22000"), named("", "zvt-bar.lan:22000"), true},
        {"a name, another port", named("", "zvt-theke.lan:22000"), named("", "10.0.0.7:22010"), false},
        // The IDs a device is known by: the one read from it where the
        // sale's record named none, one it reported before a restart.
        {"an id read from the device", named("", "127.0.0.1:22010", {"52500123"}), named("52500123", "127.0.0.1:22000"), true},
        {"an id from before a restart", named("52500999", "127.0.0.1:22000", {"52500999", "52500123"}),
         named("52500123", "127.0.0.1:22000"), true},
        {"two devices' ids", named("52500999", "127.0.0.1:22000", {"52500999", "52500777"}),
         named("52500123", "127.0.0.1:22000"), false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.a.maybeSame(c.b), c.same) << c.name;
        EXPECT_EQ(c.b.maybeSame(c.a), c.same) << c.name;
    }
    // A numeric terminal ID reads as its digits.
    const QJsonObject numeric{{"statusInformation", QJsonObject{{"terminalId", 52500123}}}};
    EXPECT_EQ(TerminalIdentity::fromPaymentDetails(numeric).terminalIds, QStringList{"52500123"});
}

TEST(TerminalIdentity, ANumberAheadOfTheLastIssuedIsNotIssuedYet)
{
    const struct {
        int typed, last;
        bool notYet;
    } cases[] = {
        {13, 12, true}, {12, 12, false}, {11, 12, false}, {1, 12, false},
        {5000, 12, true},    // less than half the round ahead
        {9000, 12, false},   // far ahead: from the round before the counter started again
        {1, 9999, true},     // the counter starts again after 9999
        {9998, 3, false},    // issued just before it started again
        {0, 12, false}, {10000, 12, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(receiptNotYetIssued(c.typed, c.last), c.notYet) << c.typed << " after " << c.last;
}

}  // namespace
}  // namespace velquarin
