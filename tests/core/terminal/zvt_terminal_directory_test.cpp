// The branch's terminal list from the stand-in, its cache per branch, and
// the device's mapping of card payment methods to terminals.
#include "services/terminal/zvt_terminal_directory.h"

#include "network/api_client.h"
#include "support/dev_server_fixture.h"
#include "support/log_capture.h"
#include "support/qt_printers.h"
#include "utils/preferences.h"

#include <gtest/gtest.h>

using namespace velquarin;

namespace {

// Checks ZvtTerminalDirectory, which fetches a branch's terminals from the server and keeps the
// terminal chosen for each payment method in the preferences. A lookup for a payment joins the
// two: the mapped id is searched in the list of the branch asked for, and a miss gives an empty
// result. Passing true to listTerminals asks the server again, while a plain call can be answered
// from the list already held for that branch. The request count tells these two apart.
class ZvtTerminalDirectoryTest : public test::DevServerTest {
protected:
    // Text that is not valid JSON would go out as {}, which the directory takes for a valid empty
    // list, so a typing slip in a test body looks like a real answer.
    void answer(const char *json)
    {
        server().injectReply("GET", "/api/pos/zvt-terminals", dev::DevReply::json(QJsonDocument::fromJson(json).object()));
    }
    // Keeps the order of the list, so comparing the result checks the order too.
    QStringList ids(const QList<ZvtTerminalConfig> &terminals)
    {
        QStringList out;
        for (const auto &t : terminals)
            out.append(t.id);
        return out;
    }
    int requests() { return int(server().received("GET", "/api/pos/zvt-terminals").size()); }
};

TEST_F(ZvtTerminalDirectoryTest, EntriesTakeTheirDefaultsAndABadEntryKeepsTheLastGoodList)
{
    // One directory serves the whole test, because the list from its first answer is what the bad
    // answers below must fall back to.
    ZvtTerminalDirectory directory(context().apiClient(), prefs());
    answer(R"({"terminals":[{"id":"/zvt-terminal/9"},{"id":"t2","name":"Bar","host":"10.0.0.2","port":22001.7,
               "password":"4711","vendor":"hobex","currency":"CHF","mode":"test","branchId":"/branch/5"}]})");
    const QList<ZvtTerminalConfig> first = test::await(directory.listTerminals(QString("/branch/5")));
    ASSERT_EQ(first.size(), 2);
    EXPECT_EQ(first[0], (ZvtTerminalConfig{"/zvt-terminal/9", "Terminal", "generic", "", 22000,
                                           defaultZvtTerminalPassword(), "EUR", "production"}));
    // The port 22001.7 loses its fraction and becomes 22001, not 22002. The entry's branchId has
    // no counterpart in the expected config.
    EXPECT_EQ(first[1], (ZvtTerminalConfig{"t2", "Bar", "hobex", "10.0.0.2", 22001, "4711", "CHF", "test"}));

    struct Case {
        const char *name;
        const char *body;
        QStringList expected;
        bool logged;
    };
    // The order of the rows matters. The first four must still find the list loaded above, and the
    // last replaces it with an empty one, so a failing row added after it would fall back to the
    // empty list. A single bad entry also discards the good entry "ok" next to it.
    const Case cases[] = {
        {"entry without id", R"({"terminals":[{"id":"ok"},{"name":"ohne id"}]})", {"/zvt-terminal/9", "t2"}, true},
        {"port of the wrong kind", R"({"terminals":[{"id":"ok","port":"22000"}]})", {"/zvt-terminal/9", "t2"}, true},
        {"branch id of the wrong kind", R"({"terminals":[{"id":"ok","branchId":5}]})", {"/zvt-terminal/9", "t2"}, true},
        {"terminals of the wrong kind", R"({"terminals":{}})", {"/zvt-terminal/9", "t2"}, true},
        {"no terminals key: an empty list, cached", R"({})", {}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Created anew for each row and before the load, so a message logged by an earlier row
        // cannot count for this one.
        test::LogCapture log;
        answer(c.body);
        EXPECT_EQ(ids(test::await(directory.listTerminals(QString("/branch/5"), true))), c.expected);
        EXPECT_EQ(log.contains("[ZvtTerminalDirectory] listTerminals failed: "), c.logged) << log.joined().toStdString();
    }
    // An empty list is a cached answer like any other: the plain call that follows must not take
    // it for a list never loaded.
    const int before = requests();
    EXPECT_TRUE(test::await(directory.listTerminals(QString("/branch/5"))).isEmpty());
    EXPECT_EQ(requests(), before);

    // A server failure answers the last good list too.
    server().injectReply("GET", "/api/pos/zvt-terminals", dev::DevReply::error(500, "kaputt"));
    // The last good list is now the empty one from {}, so the two terminals loaded at the start
    // must not come back.
    EXPECT_TRUE(test::await(directory.listTerminals(QString("/branch/5"), true)).isEmpty());
}

// A till that changes branch must map its card method to the new branch's
// terminal, never to a terminal of the branch it left.
TEST_F(ZvtTerminalDirectoryTest, EachBranchHasItsOwnListAndMapping)
{
    ZvtTerminalDirectory directory(context().apiClient(), prefs());
    EXPECT_EQ(ids(test::await(directory.listTerminals(QString("/branch/1")))),
              (QStringList{"/zvt-terminal/1", "/zvt-terminal/3"}));
    EXPECT_EQ(ids(test::await(directory.listTerminals(QString("/branch/2")))), QStringList{"/zvt-terminal/2"});
    ASSERT_FALSE(server().received("GET", "/api/pos/zvt-terminals").empty()) << "the till sent no such request";
    // The last request is the one for branch 2, and the slashes of its id have to travel as %2F.
    EXPECT_EQ(server().received("GET", "/api/pos/zvt-terminals").last().query, "branchId=%2Fbranch%2F2");

    directory.setMappedTerminalId("/payment/card", QString("/zvt-terminal/1"));
    const auto onBranch1 = test::await(directory.getTerminalForPayment("/payment/card", QString("/branch/1")));
    ASSERT_TRUE(onBranch1);
    EXPECT_EQ(onBranch1->name, "Theke");
    // On branch 2 the mapping names a terminal that is not there.
    EXPECT_FALSE(test::await(directory.getTerminalForPayment("/payment/card", QString("/branch/2"))));
    // The mapping is stored by payment method alone, so this overwrites the choice made for branch
    // 1 instead of adding a second one.
    directory.setMappedTerminalId("/payment/card", QString("/zvt-terminal/2"));
    const auto onBranch2 = test::await(directory.getTerminalForPayment("/payment/card", QString("/branch/2")));
    ASSERT_TRUE(onBranch2);
    EXPECT_EQ(onBranch2->name, "Hafen-Terminal");
}

TEST_F(ZvtTerminalDirectoryTest, MappingLivesInThePreferencesUnderItsKey)
{
    struct Case {
        const char *methodId;
        const char *key;
    };
    // Each slash turns into an underscore. The leading slash of /payment/42 does too, which gives
    // the double underscore in the expected key.
    for (const Case c : {Case{"/payment/42", "zvt_terminal_for_payment__payment_42"},
                         Case{"karte", "zvt_terminal_for_payment_karte"},
                         Case{"a/b/c", "zvt_terminal_for_payment_a_b_c"}}) {
        SCOPED_TRACE(c.methodId);
        EXPECT_EQ(ZvtTerminalDirectory::mappingKey(c.methodId), c.key);
    }

    ZvtTerminalDirectory directory(context().apiClient(), prefs());
    EXPECT_FALSE(directory.getMappedTerminalId("/payment/card"));
    directory.setMappedTerminalId("/payment/card", QString("/zvt-terminal/1"));
    EXPECT_EQ(prefs().getString("zvt_terminal_for_payment__payment_card"), "/zvt-terminal/1");
    // A vanished terminal keeps its mapping but finds nothing.
    directory.setMappedTerminalId("/payment/card", QString("/zvt-terminal/gone"));
    EXPECT_FALSE(test::await(directory.getTerminalForPayment("/payment/card", QString("/branch/1"))));
    EXPECT_EQ(directory.getMappedTerminalId("/payment/card"), "/zvt-terminal/gone");
    // An empty id and no id at all must both remove the key, not store an empty value.
    for (const std::optional<QString> &none : {std::optional<QString>(""), std::optional<QString>()}) {
        // Sets the mapping again in each round so that there is something to remove; otherwise the
        // second round would pass on a key the first had already deleted.
        directory.setMappedTerminalId("/payment/card", QString("/zvt-terminal/1"));
        directory.setMappedTerminalId("/payment/card", none);
        EXPECT_FALSE(prefs().containsKey("zvt_terminal_for_payment__payment_card"));
        EXPECT_FALSE(test::await(directory.getTerminalForPayment("/payment/card", QString("/branch/1"))));
    }
}

}  // namespace
