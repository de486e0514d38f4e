#pragma once
#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>

namespace velquarin {

// Runs only the last action of a burst, one full delay after the last run().
// Belongs to the screen state that creates it; dispose() (or destruction)
// drops a pending action so that nothing runs after the screen has gone.
class Debouncer : public QObject {
    Q_OBJECT
public:
    explicit Debouncer(std::chrono::milliseconds delay, QObject *parent = nullptr);

    void run(std::function<void()> action);
    void dispose();
    bool isPending() const { return m_timer.isActive(); }
    std::chrono::milliseconds delay() const { return m_delay; }

private:
    std::chrono::milliseconds m_delay;
    QTimer m_timer;
    std::function<void()> m_action;
};

}  // namespace velquarin
