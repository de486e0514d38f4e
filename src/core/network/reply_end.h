#pragma once
// Internal to the HTTP client (http_client.cpp, http_download.cpp).
#include "network/api_error.h"

#include <QMetaObject>
#include <QNetworkReply>
#include <QPointer>

#include <coroutine>
#include <memory>

namespace velquarin {

// Awaits the end of a reply: its `finished`, or its destruction when the
// network manager goes first (a destroyed reply never emits `finished`).
// The coroutine is resumed exactly once either way.
class ReplyEnd {
public:
    explicit ReplyEnd(QNetworkReply *reply) : m_reply(reply) {}
    bool await_ready() const { return !m_reply || m_reply->isFinished(); }
    void await_suspend(std::coroutine_handle<> handle)
    {
        auto once = std::make_shared<bool>(false);
        auto resume = [handle, once] {
            if (*once)
                return;
            *once = true;
            handle.resume();
        };
        m_finished = QObject::connect(m_reply, &QNetworkReply::finished, m_reply, resume);
        m_destroyed = QObject::connect(m_reply, &QObject::destroyed, resume);
    }
    void await_resume()
    {
        QObject::disconnect(m_finished);
        QObject::disconnect(m_destroyed);
    }

private:
    QPointer<QNetworkReply> m_reply;
    QMetaObject::Connection m_finished;
    QMetaObject::Connection m_destroyed;
};

inline ApiError cancelledError() { return ApiError(ApiError::Kind::Cancelled, QStringLiteral("Anfrage abgebrochen")); }

}  // namespace velquarin
