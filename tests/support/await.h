#pragma once
// Synchronous await for tests. QCoro::waitFor hangs when the task throws;
// this runs the task inside a wrapper coroutine that keeps the exception and
// rethrows it here. A task that does not finish within the limit ends the
// test program (its frame still points at this stack).
#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <gtest/gtest.h>

#include <chrono>
#include <exception>
#include <functional>
#include <optional>
#include <source_location>

namespace velquarin::test {

inline constexpr std::chrono::milliseconds kAwaitLimit{20000};

template <typename T>
T await(QCoro::Task<T> task, std::chrono::milliseconds limit = kAwaitLimit)
{
    std::optional<T> result;
    std::exception_ptr error;
    bool done = false;
    QEventLoop loop;
    auto wrapper = [](QCoro::Task<T> t, std::optional<T> &r, std::exception_ptr &e, bool &d,
                      QEventLoop &l) -> QCoro::Task<void> {
        try {
            r.emplace(co_await std::move(t));
        } catch (...) {
            e = std::current_exception();
        }
        d = true;
        l.quit();
    };
    auto running = wrapper(std::move(task), result, error, done, loop);
    if (!done) {
        QTimer::singleShot(limit, &loop, &QEventLoop::quit);
        loop.exec();
    }
    if (!done)
        qFatal("test::await: task did not finish within %lld ms", static_cast<long long>(limit.count()));
    if (error)
        std::rethrow_exception(error);
    return std::move(*result);
}

inline void await(QCoro::Task<void> task, std::chrono::milliseconds limit = kAwaitLimit)
{
    auto wrap = [](QCoro::Task<void> t) -> QCoro::Task<bool> {
        co_await std::move(t);
        co_return true;
    };
    await<bool>(wrap(std::move(task)), limit);
}

// Spins the event loop until `condition` holds or `limit` passes; returns
// whether it holds. The default limit is generous: a loaded machine (a
// parallel build beside the suite, a 2-core CI box) must not fail a test
// whose condition comes true late, and a till may take its own patience
// (30 s to connect, 30 s for an answer) and a retry before it gets there.
// A passing run never waits for it.
inline constexpr std::chrono::milliseconds kWaitLimit{90000};
inline bool waitUntil(const std::function<bool()> &condition, std::chrono::milliseconds limit = kWaitLimit)
{
    QEventLoop loop;
    QTimer poll;
    // A condition may hold only for a moment (a window while a request is on
    // its way): once seen, it counted, whatever it says after the loop ends.
    bool held = false;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (!held && condition()) {
            held = true;
            loop.quit();
        }
    });
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    if (condition())
        return true;
    poll.start(5);
    deadline.start(limit);
    loop.exec();
    return held || condition();
}

// Runs the event loop for `ms` (lets background work progress).
inline void spin(std::chrono::milliseconds ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// What a peer supplied (a cart the stand-in holds). Nothing fails the test
// at the caller's line and reads as an empty value, where a dereference
// would end the whole test program.
template <typename T>
T supplied(std::optional<T> value, std::source_location where = std::source_location::current())
{
    if (!value) {
        ADD_FAILURE_AT(where.file_name(), int(where.line())) << "nothing supplied";
        return T{};
    }
    return std::move(*value);
}

}  // namespace velquarin::test
