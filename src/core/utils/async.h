#pragma once
#include <QObject>
#include <QTimer>

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTask>
#include <QCoro/QCoroTimer>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>

namespace velquarin {

namespace detail {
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
        co_await qCoro(&state->signal, &detail::RaceSignal::finished, limit);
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
