#pragma once
#include <QObject>
#include <QPointer>

#include <QCoro/QCoroTask>

#include <coroutine>
#include <exception>
#include <functional>
#include <optional>

namespace velquarin {

// The signal half of AsyncValue (templates cannot carry signals).
class AsyncValueBase : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // Whoever still waits on future() resumes with "provider disposed".
    ~AsyncValueBase() override
    {
        m_disposed = true;
        emit changed();
    }
    bool isLoading() const { return m_loading; }
    bool hasError() const { return static_cast<bool>(m_error); }
    std::exception_ptr error() const { return m_error; }

signals:
    void changed();

protected:
    bool m_loading = false;
    bool m_disposed = false;
    std::exception_ptr m_error;
    quint64 m_generation = 0;
};

// Awaits the next `changed` of a value and resumes inside that emission.
// (qCoro's signal awaiter resumes through a queued event; two emissions in
// a row would queue two events, the second for an awaiter already gone.)
struct NextChange {
    AsyncValueBase *value;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> waiting) const
    {
        QObject::connect(value, &AsyncValueBase::changed, value, [waiting] { waiting.resume(); },
                         Qt::SingleShotConnection);
    }
    void await_resume() const noexcept {}
};

// A future-provider: loading, data or error. Loads on first use; invalidate()
// loads again (the previous value stays readable until the new one arrives,
// and after a load that failed). A load that failed is loaded again at the
// next use (ensureLoaded(), future()): one failed answer is not kept as the
// value's error for the rest of the run. A load started before an
// invalidate() is dropped when it ends.
template <typename T>
class AsyncValue : public AsyncValueBase {
public:
    using Loader = std::function<QCoro::Task<T>()>;

    explicit AsyncValue(Loader loader, QObject *parent = nullptr)
        : AsyncValueBase(parent), m_loader(std::move(loader))
    {
    }

    const std::optional<T> &value() const { return m_value; }

    // Starts a load when nothing has been loaded yet or the last load failed.
    // (Call it when the value is wanted, never from a handler of `changed`:
    // a failed load would be asked again at once, for as long as it fails.)
    void ensureLoaded()
    {
        if (!m_started || (m_error && !m_loading))
            invalidate();
    }

    void invalidate()
    {
        m_started = true;
        start();
    }

    // The value of the current (or next) load; raises the load's error.
    QCoro::Task<T> future()
    {
        ensureLoaded();
        QPointer<AsyncValueBase> self(this);
        while (self && !m_disposed && m_loading)
            co_await NextChange{this};
        if (!self || m_disposed)
            throw std::runtime_error("provider disposed");
        if (m_error)
            std::rethrow_exception(m_error);
        // QCoro moves from a non-const lvalue given to co_return: hand out a
        // copy, so the value stays for the next reader.
        const T &value = *m_value;
        co_return value;
    }

    // Sets a value directly (state providers).
    void setValue(T value)
    {
        ++m_generation;
        m_started = true;
        m_loading = false;
        m_error = nullptr;
        m_value = std::move(value);
        emit changed();
    }

private:
    void start()
    {
        const quint64 generation = ++m_generation;
        m_loading = true;
        emit changed();
        run(generation);
    }

    QCoro::Task<void> run(quint64 generation)
    {
        QPointer<AsyncValueBase> self(this);
        std::optional<T> result;
        std::exception_ptr err;
        try {
            result.emplace(co_await m_loader());
        } catch (...) {
            err = std::current_exception();
        }
        if (!self || generation != m_generation)
            co_return;
        m_loading = false;
        m_error = err;
        if (result)
            m_value = std::move(result);
        emit changed();
    }

    Loader m_loader;
    std::optional<T> m_value;
    bool m_started = false;
};

}  // namespace velquarin
