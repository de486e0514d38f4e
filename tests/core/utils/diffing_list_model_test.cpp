/*
 * Feeds short text lists to a keyed list model and checks both the rows it ends up with and the
 * signals it emits on the way. The texts become items, go through `apply`, and are read back
 * through the model's roles as text of the same form, so a list can be compared with what was put
 * in. Signal spies count the announcements, while Qt's model tester checks that they agree with
 * the model's state and reports breaches into a captured log. Fixed step sequences, seeded random
 * lists and single refreshes share these helpers.
 */
#include "utils/diffing_list_model.h"

#include "support/log_capture.h"

#include <QAbstractItemModelTester>
#include <QRandomGenerator>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace velquarin {
namespace {

// `id` is the key rows are matched by and `amount` is shown through a role. `note` has no role, so
// it can differ without a view having anything to redraw.
struct Item {
    QString id;
    int amount = 0;
    QString note;
    bool operator==(const Item &) const = default;
};

using Model = DiffingListModel<Item>;

std::unique_ptr<Model> makeModel()
{
    return std::make_unique<Model>([](const Item &i) { return i.id; },
                                   QList<Model::Role>{{"itemId", [](const Item &i) { return QVariant(i.id); }},
                                                      {"amount", [](const Item &i) { return QVariant(i.amount); }}});
}

// "a:1 b:2" -> rows a (amount 1) and b (amount 2).
std::vector<Item> items(const QString &text)
{
    // Empty text gives an empty list because empty parts are skipped. A part without a colon gets
    // amount 0, since `value(1)` is then an empty string.
    std::vector<Item> out;
    for (const QString &part : text.split(u' ', Qt::SkipEmptyParts)) {
        const auto kv = part.split(u':');
        out.push_back({kv[0], kv.value(1).toInt()});
    }
    return out;
}

QString shown(const Model &model)
{
    // Reads through `data` and the role numbers as a view would, not through `at`, so a wrong role
    // mapping shows up too.
    QStringList out;
    for (int r = 0; r < model.rowCount(); ++r) {
        const QModelIndex i = model.index(r);
        out << model.data(i, model.role("itemId")).toString() + u':'
                   + QString::number(model.data(i, model.role("amount")).toInt());
    }
    return out.join(u' ');
}

// Every signal a view could react to, counted.
struct Signals {
    // Spies record only from construction on: create this after the first `apply` when the initial
    // inserts must not count.
    explicit Signals(Model &m)
        : changed(&m, &Model::dataChanged), inserted(&m, &Model::rowsInserted), removed(&m, &Model::rowsRemoved),
          moved(&m, &Model::rowsMoved), layout(&m, &Model::layoutChanged), reset(&m, &Model::modelAboutToBeReset),
          count(&m, &Model::countChanged)
    {}
    int total() const
    {
        return int(changed.size() + inserted.size() + removed.size() + moved.size() + layout.size() + reset.size()
                   + count.size());
    }
    QSignalSpy changed, inserted, removed, moved, layout, reset, count;
};

struct Sequence {
    const char *name;
    std::vector<QString> steps;
};

class DiffingListModelSequences : public testing::TestWithParam<Sequence> {};

// The model tester checks every signal against the model's state; each step
// must leave exactly the applied list on screen without a reset.
TEST_P(DiffingListModelSequences, EveryStepShowsTheNewListWithoutAReset)
{
    auto model = makeModel();
    // The capture comes before the tester, whose checks start in its constructor. In Warning mode
    // a breach is only logged, so the log has to be searched for "FAIL" at the end.
    test::LogCapture log;
    QAbstractItemModelTester tester(model.get(), QAbstractItemModelTester::FailureReportingMode::Warning);
    Signals spy(*model);
    for (const QString &step : GetParam().steps) {
        model->apply(items(step));
        EXPECT_EQ(shown(*model), items(step).empty() ? QString() : step) << qPrintable(step);
        EXPECT_EQ(model->count(), int(items(step).size()));
    }
    EXPECT_EQ(spy.reset.size(), 0);
    // A reorder may not be passed off as a layout change either.
    EXPECT_EQ(spy.layout.size(), 0);
    EXPECT_FALSE(log.contains("FAIL")) << qPrintable(log.joined());
}

// In everythingAtOnce, b and d go, x, y and z arrive, e, c and a swap order, and c also changes
// from 3 to 8. The names become test name suffixes, so they must be unique and hold only letters
// and digits.
INSTANTIATE_TEST_SUITE_P(
    Steps, DiffingListModelSequences,
    testing::Values(Sequence{"insertIntoEmpty", {"a:1 b:2 c:3"}},
                    Sequence{"removeAll", {"a:1 b:2 c:3", ""}},
                    Sequence{"insertAtFrontMiddleEnd", {"b:2 d:4", "a:1 b:2 c:3 d:4 e:5"}},
                    Sequence{"removeScattered", {"a:1 b:2 c:3 d:4 e:5 f:6", "b:2 c:3 f:6", "c:3"}},
                    Sequence{"reverse", {"a:1 b:2 c:3 d:4 e:5", "e:5 d:4 c:3 b:2 a:1"}},
                    Sequence{"moveLastToFrontAndFirstToEnd", {"a:1 b:2 c:3 d:4", "d:4 b:2 c:3 a:1"}},
                    Sequence{"changeOnly", {"a:1 b:2 c:3", "a:1 b:7 c:3", "a:0 b:0 c:0"}},
                    Sequence{"everythingAtOnce", {"a:1 b:2 c:3 d:4 e:5", "x:9 e:5 c:8 y:1 a:1 z:0"}},
                    Sequence{"replaceAll", {"a:1 b:2", "c:3 d:4"}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(DiffingListModel, RandomRefreshesKeepTheModelConsistent)
{
    auto model = makeModel();
    test::LogCapture log;
    QAbstractItemModelTester tester(model.get(), QAbstractItemModelTester::FailureReportingMode::Warning);
    // A fixed seed replays the same 300 lists on each run, so a failing round can be reproduced.
    QRandomGenerator random(20261214);
    for (int round = 0; round < 300; ++round) {
        std::vector<Item> next;
        // Each of 20 keys is present with a chance of two in three and has an amount from 0 to 2,
        // so successive lists mix removals, inserts, moves, changes and untouched rows.
        for (int k = 0; k < 20; ++k)
            if (random.bounded(3) != 0)
                next.push_back({QString::number(k), int(random.bounded(3))});
        std::shuffle(next.begin(), next.end(), random);
        QStringList expected;
        for (const Item &i : next)
            expected << i.id + u':' + QString::number(i.amount);
        model->apply(next);
        // Stops at the first mismatch, as each round's diff starts from the rows the previous one
        // left.
        ASSERT_EQ(shown(*model), expected.join(u' '));
    }
    EXPECT_FALSE(log.contains("FAIL")) << qPrintable(log.joined());
}

TEST(DiffingListModel, OneChangedRowGivesOneDataChangedOfThatRowAndRole)
{
    auto model = makeModel();
    model->apply(items("a:1 b:2 c:3 d:4"));
    Signals spy(*model);

    model->apply(items("a:1 b:2 c:30 d:4"));

    ASSERT_EQ(spy.changed.size(), 1);
    // The total is also 1, so the change was not accompanied by an insert, move or count signal.
    EXPECT_EQ(spy.total(), 1);
    const auto args = spy.changed.front();
    EXPECT_EQ(args[0].toModelIndex().row(), 2);
    EXPECT_EQ(args[1].toModelIndex().row(), 2);
    EXPECT_EQ(args[2].value<QList<int>>(), QList<int>{model->role("amount")});
}

TEST(DiffingListModel, AnUnchangedRefreshEmitsNothing)
{
    auto model = makeModel();
    model->apply(items("a:1 b:2 c:3"));
    Signals spy(*model);
    model->apply(items("a:1 b:2 c:3"));
    EXPECT_EQ(spy.total(), 0);

    // A field no role shows is stored but not announced.
    auto quiet = items("a:1 b:2 c:3");
    quiet[1].note = "intern";
    model->apply(quiet);
    EXPECT_EQ(spy.total(), 0);
    // The new item must replace the old one even when nothing is emitted, or `at` would return
    // stale data.
    EXPECT_EQ(model->at(1).note, "intern");
}

TEST(DiffingListModel, ARepeatedKeyKeepsItsFirstRow)
{
    auto model = makeModel();
    test::LogCapture log;
    // The second a is dropped together with its amount 3; it does not update the first row, and a
    // log line tells of it.
    model->apply(items("a:1 b:2 a:3"));
    EXPECT_EQ(shown(*model), "a:1 b:2");
    EXPECT_TRUE(log.contains("[ListModel]"));
}

}  // namespace
}  // namespace velquarin
