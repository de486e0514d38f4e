// Waiting for a signal from a coroutine: each waiter is woken once, by the
// signal, its limit or its sender's end, whatever comes after.
#include "utils/async.h"

#include "support/await.h"

#include <gtest/gtest.h>

#include <QThread>

#include <algorithm>
#include <memory>

using namespace velquarin;
using namespace std::chrono_literals;

namespace {

class Emitter : public QObject {
    Q_OBJECT
signals:
    void fired();
};

struct Waiter {
    bool ended = false;
    bool signalled = false;
};

// Waits, records how it was woken and ends: its frame is gone by the time
// a second wake-up could reach it.
QCoro::Task<void> waitOnce(Emitter *sender, std::shared_ptr<Waiter> waiter, std::chrono::milliseconds limit)
{
    waiter->signalled = co_await nextSignal(sender, &Emitter::fired, limit);
    waiter->ended = true;
}

TEST(NextSignal, EachWaiterIsWokenOnceBySignalLimitOrItsSendersEnd)
{
    enum class Then { FireTwiceInOneTurn, FireAndPassTheLimitInOneTurn, LetTheLimitPass, DestroyTheSender, NoSender };
    const struct {
        const char *name;
        Then then;
        bool signalled;
    } cases[] = {
        {"a signal fired twice in one turn", Then::FireTwiceInOneTurn, true},
        {"the signal and then the limit in one turn", Then::FireAndPassTheLimitInOneTurn, true},
        {"the limit", Then::LetTheLimitPass, false},
        {"the sender destroyed while waited on", Then::DestroyTheSender, false},
        {"a sender gone before the wait", Then::NoSender, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto sender = std::make_unique<Emitter>();
        const bool timed = c.then == Then::LetTheLimitPass || c.then == Then::FireAndPassTheLimitInOneTurn;
        std::vector<std::shared_ptr<Waiter>> waiters;
        for (int i = 0; i < 3; ++i) {
            waiters.push_back(std::make_shared<Waiter>());
            runDetached(waitOnce(c.then == Then::NoSender ? nullptr : sender.get(), waiters.back(), timed ? 30ms : -1ms));
        }
        switch (c.then) {
        case Then::FireTwiceInOneTurn:
            emit sender->fired();
            emit sender->fired();
            break;
        case Then::FireAndPassTheLimitInOneTurn:
            test::spin(10ms);  // the wake-up's timing is what is tested
            emit sender->fired();
            QThread::msleep(40);  // the limit's timer is due before the wake-up is handled
            break;
        case Then::DestroyTheSender:
            sender.reset();
            break;
        case Then::LetTheLimitPass:
        case Then::NoSender:
            break;
        }
        ASSERT_TRUE(test::waitUntil([&] {
            return std::all_of(waiters.begin(), waiters.end(), [](const auto &w) { return w->ended; });
        }, 2s));
        // Later wake-ups (a queued second emission, the limit) find no one.
        if (sender)
            emit sender->fired();
        test::spin(60ms);  // shows that the later wake-ups find no one
        for (const auto &w : waiters)
            EXPECT_EQ(w->signalled, c.signalled);
    }
}

}  // namespace

#include "async_test.moc"
