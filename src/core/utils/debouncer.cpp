/*
 * Holds one pending action and runs it when a single-shot timer fires; each run() replaces both.
 */
#include "utils/debouncer.h"

namespace velquarin {

Debouncer::Debouncer(std::chrono::milliseconds delay, QObject *parent) : QObject(parent), m_delay(delay)
{
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        // Emptied before the call, so an action that calls run() keeps its newly stored successor.
        auto action = std::move(m_action);
        m_action = nullptr;
        if (action)
            action();
    });
}

void Debouncer::run(std::function<void()> action)
{
    m_timer.stop();
    m_action = std::move(action);
    m_timer.start(m_delay);
}

void Debouncer::dispose()
{
    m_timer.stop();
    m_action = nullptr;
}

}  // namespace velquarin
