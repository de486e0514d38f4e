#include "utils/debouncer.h"

#include "support/await.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

namespace velquarin {
namespace {

using namespace std::chrono_literals;

// Scaled down from the screens' 300 ms: 150 ms delay, runs 50 ms apart.
TEST(Debouncer, OnlyTheLastRunOfABurstRunsOneDelayAfterIt)
{
    Debouncer d(150ms);
    QStringList ran;
    QElapsedTimer sinceLast;
    qint64 waited = -1;
    d.run([&] { ran << "first"; });
    test::spin(50ms);  // the debouncer's own time is what is tested
    d.run([&] { ran << "second"; });
    test::spin(50ms);  // likewise
    sinceLast.start();
    d.run([&] {
        ran << "third";
        waited = sinceLast.elapsed();
    });
    ASSERT_TRUE(test::waitUntil([&] { return !ran.isEmpty(); }));
    test::spin(50ms);  // shows that nothing else runs
    EXPECT_EQ(ran, QStringList{"third"});
    EXPECT_GE(waited, 149);
}

TEST(Debouncer, DisposeDropsThePendingAction)
{
    Debouncer d(30ms);
    bool ran = false;
    d.run([&] { ran = true; });
    d.dispose();
    test::spin(80ms);  // shows that nothing runs after the dispose
    EXPECT_FALSE(ran);
    EXPECT_FALSE(d.isPending());
}

TEST(Debouncer, RunAfterAnActionHasRunSchedulesAgain)
{
    Debouncer d(20ms);
    int runs = 0;
    d.run([&] { ++runs; });
    ASSERT_TRUE(test::waitUntil([&] { return runs == 1; }));
    d.run([&] { ++runs; });
    ASSERT_TRUE(test::waitUntil([&] { return runs == 2; }));
    test::spin(50ms);  // shows that no third run comes
    EXPECT_EQ(runs, 2);
}

TEST(Debouncer, DestroyedDebouncerRunsNothing)
{
    bool ran = false;
    {
        Debouncer d(20ms);
        d.run([&] { ran = true; });
    }
    test::spin(60ms);  // shows that nothing runs after the end
    EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace velquarin
