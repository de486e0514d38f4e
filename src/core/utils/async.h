#pragma once
#include <QObject>
#include <QTimer>

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTask>
#include <QCoro/QCoroTimer>

#include <chrono>
#include <coroutine>
#include <exception>
#include <memory>
#include <optional>

namespace velquarin {

namespace detail {
// One waiter for one wake-up. The signal's connection, the sender's end and
// the time limit hold it weakly and the first of them wins; the waiter is
// resumed once, through the event loop, and only while it still waits.
struct Wakeup : std::enable_shared_from_this<Wakeup> {
    std::coroutine_handle<> waiter;
    bool woken = false;
    bool bySignal = false;
    QMetaObject::Connection onSignal;
    QMetaObject::Connection onSenderEnd;
    std::unique_ptr<QTimer> limit;

    ~Wakeup();
    void wake(bool signalled);
    void arm(QObject *sender, std::chrono::milliseconds limit);
};

struct WakeupAwaiter {
    std::shared_ptr<Wakeup> wakeup;
    bool await_ready() const noexcept { return wakeup->woken && !wakeup->waiter; }
    void await_suspend(std::coroutine_handle<> waiter) noexcept { wakeup->waiter = waiter; }
    bool await_resume() const noexcept { return wakeup->bySignal; }
};

class RaceSignal : public QObject {
    Q_OBJECT
signals:
    void finished();
};

template <typename T>
struct RaceState {
    RaceSignal signal;
    bool done = false;
    std::optional<T> value;
    std::exception_ptr error;
};
}  // namespace detail

// Waits for the next emission of `signal` by `sender`, at most `limit` (a
// negative limit: no limit). True when the signal came; false at the limit,
// or when the sender is destroyed first (or was gone already).
//
// Await this, never qCoro(sender, signal): a qCoro signal awaiter is
// resumed through an event queued per emission, so a signal fired twice in
// one turn, or a limit and a signal in one turn, resumes it a second time
// after its coroutine may have ended (a crash far from the cause), and a
// sender destroyed while it waits leaves it suspended for good. Here every
// wake-up after the first is a no-op. For coroutines on the UI thread: the
// waiter is resumed by the application object's event loop.
// No time limit for nextSignal. The limit has no default: g++ 12 may
// miscompile a temporary built in a co_await's argument list (a default
// argument is one), so callers pass this named value or a named local.
inline constexpr std::chrono::milliseconds kWaitForever{-1};

template <typename Sender, typename Signal>
QCoro::Task<bool> nextSignal(Sender *sender, Signal signal,
                             std::chrono::milliseconds limit)
{
    auto wakeup = std::make_shared<detail::Wakeup>();
    if (sender) {
        std::weak_ptr<detail::Wakeup> weak = wakeup;
        wakeup->onSignal = QObject::connect(sender, signal, [weak](auto &&...) {
            if (const auto w = weak.lock())
                w->wake(true);
        });
        wakeup->arm(sender, limit);
    } else {
        wakeup->woken = true;
    }
    detail::WakeupAwaiter awaiter{wakeup};
    const bool signalled = co_await awaiter;
    co_return signalled;
}

// Waits at most `limit` for `task`. At the limit it answers std::nullopt and
// the task keeps running to its end unobserved (it is not cancelled). An
// error of the task within the limit is rethrown.
template <typename T>
QCoro::Task<std::optional<T>> withTimeLimit(QCoro::Task<T> task, std::chrono::milliseconds limit)
{
    auto state = std::make_shared<detail::RaceState<T>>();
    [](QCoro::Task<T> t, std::shared_ptr<detail::RaceState<T>> s) -> QCoro::Task<void> {
        try {
            s->value.emplace(co_await std::move(t));
        } catch (...) {
            s->error = std::current_exception();
        }
        s->done = true;
        emit s->signal.finished();
    }(std::move(task), state);

    if (!state->done)
        co_await nextSignal(&state->signal, &detail::RaceSignal::finished, limit);
    if (!state->done)
        co_return std::nullopt;
    if (state->error)
        std::rethrow_exception(state->error);
    co_return std::move(state->value);
}

// A task that is already finished with `value` (a stand-in where an
// asynchronous step is expected but nothing has to wait).
template <typename T>
QCoro::Task<T> readyTask(T value)
{
    co_return value;
}

// Suspends the coroutine for `ms` on the event loop.
inline QCoro::Task<void> sleepFor(std::chrono::milliseconds ms)
{
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(ms);
    co_await timer;
}

void logDetachedFailure(std::exception_ptr error);

// Starts a task and lets it run to its end without an awaiter. An error
// that reaches this far is logged ("[Async] ...") and goes no further;
// callers that care catch inside the task.
inline void runDetached(QCoro::Task<void> task)
{
    [](QCoro::Task<void> t) -> QCoro::Task<void> {
        try {
            co_await std::move(t);
        } catch (...) {
            logDetachedFailure(std::current_exception());
        }
    }(std::move(task));
}

}  // namespace velquarin
