// The till's journal of each terminal decides when a device reports another
// terminal ID than before: its receipt numbers going on from the last one
// seen under the old ID make it the same device.
#include "services/terminal/terminal_journal.h"

#include "support/temp_preferences.h"

#include <gtest/gtest.h>

namespace velquarin {
namespace {

struct Seen {
    const char *address;
    const char *id;
    int number;
};

TEST(TerminalJournal, ADeviceWhoseNumbersGoOnUnderANewIdIsTheSameDevice)
{
    const struct {
        const char *name;
        std::vector<Seen> seen;
        bool linked;  // 52500999 is known as 52500123 too
    } cases[] = {
        {"numbers go on after a restart", {{"127.0.0.1:22000", "52500123", 12}, {"127.0.0.1:22000", "52500999", 13}}, true},
        {"numbers go on, the address written otherwise",
         {{"127.0.0.1:22000", "52500123", 12}, {"localhost:22000", "52500999", 14}}, true},
        {"the last receipt repeated first, then one more",
         {{"127.0.0.1:22000", "52500123", 12}, {"127.0.0.1:22000", "52500999", 12}, {"127.0.0.1:22000", "52500999", 13}},
         true},
        {"around the end of the round",
         {{"127.0.0.1:22000", "52500123", 9999}, {"127.0.0.1:22000", "52500999", 1}}, true},
        {"numbers start again: another device",
         {{"127.0.0.1:22000", "52500123", 12}, {"127.0.0.1:22000", "52500999", 1}}, false},
        {"only the last receipt repeated: nothing known yet",
         {{"127.0.0.1:22000", "52500123", 12}, {"127.0.0.1:22000", "52500999", 12}}, false},
        {"another port: another device",
         {{"127.0.0.1:22000", "52500123", 12}, {"127.0.0.1:22010", "52500999", 13}}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        test::TempPreferences folder;
        auto store = folder.open();
        TerminalJournal journal(*store);
        for (const Seen &s : c.seen)
            journal.note(QString::fromLatin1(s.address), QString::fromLatin1(s.id), s.number);
        const QStringList ids = journal.idsOf(QStringLiteral("127.0.0.1:22000"), QStringLiteral("52500999"));
        EXPECT_EQ(ids.contains(QStringLiteral("52500123")), c.linked) << ids.join(u',').toStdString();
        EXPECT_EQ(ids.first(), QStringLiteral("52500999"));
        // Both ways, and kept across a restart of the till.
        auto again = folder.open();
        EXPECT_EQ(TerminalJournal(*again).idsOf(QStringLiteral("localhost:22000"), QStringLiteral("52500123")).contains(
                      QStringLiteral("52500999")),
                  c.linked);
    }
}

}  // namespace
}  // namespace velquarin
