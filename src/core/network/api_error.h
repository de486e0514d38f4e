#pragma once
#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <exception>
#include <optional>
#include <string>

namespace velquarin {

// A server answer: status, the raw body, and the body decoded from JSON (an
// object, list, number or text; the raw text when it is not JSON).
struct HttpResponse {
    int status = 0;
    QByteArray body;
    QJsonValue data;
    // The connection dropped after the request went out and the network
    // layer sent it once more by itself: the first one may have reached the
    // server, and this answer may be to a request already carried out.
    bool resent = false;

    QJsonObject object() const;  // data as object, empty when it is not one
};

// The failure of a request of the HTTP client.
class ApiError : public std::exception {
public:
    enum class Kind {
        ConnectionTimeout,
        SendTimeout,
        ReceiveTimeout,
        BadCertificate,
        BadResponse,
        Cancelled,
        ConnectionError,
        Other,
    };

    ApiError(Kind kind, QString message, std::optional<HttpResponse> response = std::nullopt,
             QString cause = {}, bool causedBySocketError = false);
    // A server answer whose status is not the one promised:
    // "Der Server antwortete mit Status <status>" (plus `detail` after " - ").
    static ApiError badStatus(const HttpResponse &response, const QString &detail = {});

    Kind kind() const { return m_kind; }
    const std::optional<HttpResponse> &response() const { return m_response; }
    std::optional<int> status() const
    {
        return m_response ? std::optional<int>(m_response->status) : std::nullopt;
    }
    QString message() const { return m_message; }
    QString cause() const { return m_cause; }
    // The cause is a failure at the socket level (refused, unreachable, reset).
    bool causedBySocketError() const { return m_socketCause; }

    const char *what() const noexcept override { return m_what.c_str(); }

private:
    Kind m_kind;
    QString m_message;
    std::optional<HttpResponse> m_response;
    QString m_cause;
    bool m_socketCause;
    std::string m_what;
};

// A connection failure at the socket level outside the HTTP client (printer
// and terminal sockets).
class SocketError : public std::exception {
public:
    explicit SocketError(QString message);
    QString message() const { return m_message; }
    const char *what() const noexcept override { return m_what.c_str(); }

private:
    QString m_message;
    std::string m_what;
};

// Whether a failed request may succeed when repeated: no answer in time, no
// connection, or a server error (5xx).
bool isTransientFailure(std::exception_ptr error);

// The text of any caught error, for "Fehler: <error>" style messages.
QString errorText(std::exception_ptr error);
// As errorText, but a refused request's own non-empty "error" text when its answer has one.
QString serverErrorText(std::exception_ptr error);
// As errorText, for a message the waiter reads: data the till could not
// read (JsonFormatError, whose reader's diagnosis is English and for the
// log) is told by its own shown text, else as `unreadable`, e.g.
// "Warenkorb nicht lesbar".
QString shownErrorText(std::exception_ptr error, const QString &unreadable);

}  // namespace velquarin
