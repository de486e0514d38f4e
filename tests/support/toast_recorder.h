#pragma once
// Every toast an app scope shows, in order, as the waiter would have seen
// them (header-only: only test programs that link the QML module include it).
#include "toast/toasts.h"

#include <QMetaObject>
#include <gtest/gtest.h>
#include <QStringList>

#include <algorithm>
#include <vector>

namespace velquarin::test {

struct ShownToast {
    MessageKind kind;
    QString text;
    int durationMs;
};

class ToastRecorder {
public:
    ToastRecorder() = default;
    explicit ToastRecorder(Toasts &toasts, bool withKeptWarnings = false) { record(toasts, withKeptWarnings); }
    ~ToastRecorder()
    {
        QObject::disconnect(m_connection);
        QObject::disconnect(m_keptConnection);
    }
    ToastRecorder(const ToastRecorder &) = delete;
    ToastRecorder &operator=(const ToastRecorder &) = delete;

    // Starts recording what `toasts` shows (a recorder listens to one host);
    // `withKeptWarnings`: the warnings kept until tapped away too, in their
    // order among the toasts (duration 0).
    void record(Toasts &toasts, bool withKeptWarnings = false)
    {
        QObject::disconnect(m_connection);
        QObject::disconnect(m_keptConnection);
        m_connection = QObject::connect(&toasts, &Toasts::toastRequested, &toasts,
                                        [this](MessageKind kind, const QVariant &content, int durationMs) {
                                            shown.push_back({kind, content.toString(), durationMs});
                                        });
        if (withKeptWarnings)
            m_keptConnection = QObject::connect(&toasts, &Toasts::keptWarningAdded, &toasts,
                                                [this](MessageKind kind, const QString &text) {
                                                    shown.push_back({kind, text, 0});
                                                });
    }

    std::vector<ShownToast> shown;

    int count() const { return int(shown.size()); }
    bool empty() const { return shown.empty(); }
    void clear() { shown.clear(); }
    // The newest toast; none shown fails the test (and reads nothing).
    const ShownToast &last() const
    {
        static const ShownToast none{MessageKind::Info, QString(), 0};
        if (shown.empty()) {
            ADD_FAILURE() << "no toast was shown";
            return none;
        }
        return shown.back();
    }

    QStringList texts() const
    {
        QStringList out;
        for (const ShownToast &t : shown)
            out << t.text;
        return out;
    }
    // "<kind>: <text>" per toast, the kind as "success", "error", "info" or "warning".
    QStringList lines() const
    {
        QStringList out;
        for (const ShownToast &t : shown)
            out << kindName(t.kind) + QStringLiteral(": ") + t.text;
        return out;
    }
    // (text, kind) per toast.
    std::vector<std::pair<QString, MessageKind>> pairs() const
    {
        std::vector<std::pair<QString, MessageKind>> out;
        for (const ShownToast &t : shown)
            out.emplace_back(t.text, t.kind);
        return out;
    }
    // Whether a toast holding `part` was shown.
    bool contains(const QString &part) const
    {
        return std::any_of(shown.begin(), shown.end(), [&](const ShownToast &t) { return t.text.contains(part); });
    }

    static QString kindName(MessageKind kind)
    {
        switch (kind) {
        case MessageKind::Success:
            return QStringLiteral("success");
        case MessageKind::Error:
            return QStringLiteral("error");
        case MessageKind::Info:
            return QStringLiteral("info");
        case MessageKind::Warning:
            break;
        }
        return QStringLiteral("warning");
    }

private:
    QMetaObject::Connection m_connection;
    QMetaObject::Connection m_keptConnection;
};

}  // namespace velquarin::test
