// The till's journal of each terminal decides when a device reports another
// terminal ID than before: its receipt numbers going on from the last one
// seen under the old ID make it the same device.
#include "services/terminal/terminal_journal.h"

#include "support/temp_preferences.h"
#include "utils/kept_records.h"
#include "utils/preferences.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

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
        for (const Seen &s : c.seen)
            TerminalJournal::note(*store, QString::fromLatin1(s.address), QString::fromLatin1(s.id), s.number);
        const QStringList ids = TerminalJournal(*store).idsOf(QStringLiteral("127.0.0.1:22000"), QStringLiteral("52500999"));
        EXPECT_EQ(ids.contains(QStringLiteral("52500123")), c.linked) << ids.join(u',').toStdString();
        EXPECT_EQ(ids.first(), QStringLiteral("52500999"));
        // Both ways, and kept across a restart of the till.
        auto again = folder.open();
        EXPECT_EQ(TerminalJournal(*again).idsOf(QStringLiteral("localhost:22000"), QStringLiteral("52500123")).contains(
                      QStringLiteral("52500999")),
                  c.linked);
    }
}

// The journal is read bounded: more entries than the till ever keeps is no
// journal it wrote. It is set aside whole (named, as every store's damaged
// record), read as empty, and the next receipt number starts it anew. A
// journal at the bound reads, and an entry an older version kept under a
// host name still reads and links what was seen under that very name.
TEST(TerminalJournal, MoreEntriesThanTheTillKeepsAreSetAsideWhole)
{
    const QString at = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
    const auto journalOf = [&](qsizetype entries, const QString &address) {
        QJsonArray all;
        for (qsizetype i = 0; i < entries; ++i)
            all.append(QJsonObject{{"address", address}, {"terminalId", "52500123"}, {"number", int(i % 9999) + 1}, {"at", at}});
        all.append(QJsonObject{{"address", address}, {"terminalId", "52500999"}, {"number", int(entries % 9999) + 1}, {"at", at}});
        return QString::fromUtf8(QJsonDocument(all).toJson(QJsonDocument::Compact));
    };
    const QString key = TerminalJournal::key();
    const struct {
        const char *name;
        qsizetype entries;  // beside the one under the new ID
        const char *address;
        bool setAside;
    } cases[] = {
        {"at the bound", TerminalJournal::kMostEntries - 1, "127.0.0.1:22000", false},
        {"one beyond it", TerminalJournal::kMostEntries, "127.0.0.1:22000", true},
        {"a hostile journal", 50000, "127.0.0.1:22000", true},
        {"an older version's host name", 3, "zvt-theke.lan:22000", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        test::TempPreferences folder;
        auto store = folder.open();
        const QString written = journalOf(c.entries, QString::fromLatin1(c.address));
        store->setString(key, written);
        const QStringList ids = TerminalJournal(*store).idsOf(QString::fromLatin1(c.address), QStringLiteral("52500999"));
        EXPECT_EQ(ids.contains(QStringLiteral("52500123")), !c.setAside) << ids.join(u',').toStdString();
        if (c.setAside) {
            EXPECT_FALSE(store->getString(key).has_value());
            EXPECT_EQ(store->getString(unreadableAsideKey(key)).value_or(QString()),
                      QString::fromUtf8(QJsonDocument(QJsonArray{written}).toJson(QJsonDocument::Compact)));
            TerminalJournal::note(*store, QStringLiteral("127.0.0.1:22000"), QStringLiteral("52500123"), 5);
            EXPECT_EQ(QJsonDocument::fromJson(store->getString(key).value_or(QString()).toUtf8()).array().size(), 1);
        } else {
            EXPECT_EQ(store->getString(key), written);
            EXPECT_FALSE(store->getString(unreadableAsideKey(key)).has_value());
        }
    }
    // A name is never looked up: an entry under a name says nothing of an address.
    test::TempPreferences folder;
    auto store = folder.open();
    store->setString(key, journalOf(3, QStringLiteral("zvt-theke.lan:22000")));
    EXPECT_EQ(TerminalJournal(*store).idsOf(QStringLiteral("127.0.0.1:22000"), QStringLiteral("52500999")),
              QStringList{QStringLiteral("52500999")});
}

}  // namespace
}  // namespace velquarin
