/*
 * Resumes a waiting coroutine once, on whichever comes first: signal, sender's end or time limit.
 * nextSignal() connects the signal and calls arm() for the other two; all three lead to wake(),
 * which queues the resumption. Separately, errors of detached tasks are logged here.
 */
#include "utils/async.h"

#include "network/api_error.h"
#include "utils/logging.h"

#include <QCoreApplication>

VQ_LOGGER(lcAsync, "Async")

namespace velquarin {

namespace detail {

Wakeup::~Wakeup()
{
    QObject::disconnect(onSignal);
    QObject::disconnect(onSenderEnd);
}

void Wakeup::arm(QObject *sender, std::chrono::milliseconds limitAfter)
{
    std::weak_ptr<Wakeup> weak = weak_from_this();
    onSenderEnd = QObject::connect(sender, &QObject::destroyed, [weak] {
        if (const auto w = weak.lock())
            w->wake(false);
    });
    // Zero is a real limit: the timer then fires on a coming pass of the event loop.
    if (limitAfter.count() >= 0) {
        limit = std::make_unique<QTimer>();
        limit->setSingleShot(true);
        QObject::connect(limit.get(), &QTimer::timeout, [weak] {
            if (const auto w = weak.lock())
                w->wake(false);
        });
        limit->start(limitAfter);
    }
}

void Wakeup::wake(bool signalled)
{
    if (woken)
        return;
    woken = true;
    bySignal = signalled;
    QObject::disconnect(onSignal);
    QObject::disconnect(onSenderEnd);
    if (limit)
        limit->stop();
    // Resumed from the event loop, not from inside the emitter's call: the
    // emitter goes on with its own work first, as with a queued connection.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [self = shared_from_this()] {
            // The handle is emptied before resuming, so it cannot be used twice; `self` keeps the
            // Wakeup alive until then.
            if (const std::coroutine_handle<> waiter = std::exchange(self->waiter, {}))
                waiter.resume();
        },
        Qt::QueuedConnection);
}

}  // namespace detail

void logDetachedFailure(std::exception_ptr error)
{
    qCWarning(lcAsync).noquote() << "A task without an awaiter failed:" << errorText(error);
}

}  // namespace velquarin
