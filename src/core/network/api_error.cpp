/*
 * Carries failures as exceptions and turns a caught one into text or into a decision about
 * repeating the request. Both exception classes keep their message as QString and as UTF-8 bytes,
 * so that what() can return a pointer that lasts as long as the object. The text functions rethrow
 * the given exception to learn its type and end in errorText() when nothing more specific applies.
 */
#include "network/api_error.h"

#include "utils/json_reader.h"

#include <QJsonObject>

namespace velquarin {

QJsonObject HttpResponse::object() const { return data.toObject(); }

// m_what is built from m_message, not from the moved-out parameter, and so relies on m_message
// being declared first.
ApiError::ApiError(Kind kind, QString message, std::optional<HttpResponse> response, QString cause,
                   bool causedBySocketError)
    : m_kind(kind),
      m_message(std::move(message)),
      m_response(std::move(response)),
      m_cause(std::move(cause)),
      m_socketCause(causedBySocketError),
      m_what(m_message.toStdString())
{
}

ApiError ApiError::badStatus(const HttpResponse &response, const QString &detail)
{
    QString message = QStringLiteral("Der Server antwortete mit Status %1").arg(response.status);
    if (!detail.isEmpty())
        message += QStringLiteral(" - ") + detail;
    return ApiError(Kind::BadResponse, message, response);
}

SocketError::SocketError(QString message) : m_message(std::move(message)), m_what(m_message.toStdString()) {}

QString errorText(std::exception_ptr error)
{
    // A null pointer and an exception not derived from std::exception both end in the fixed text
    // below.
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
    }
    return QStringLiteral("Unbekannter Fehler");
}

QString shownErrorText(std::exception_ptr error, const QString &unreadable)
{
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const JsonFormatError &e) {
        return e.shown().isEmpty() ? unreadable : e.shown();
    } catch (...) {
    }
    return errorText(error);
}

// Needs a non-null error. An "error" value that is blank or not a string is passed over; trimming
// serves only that test.
QString serverErrorText(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const ApiError &e) {
        const QJsonValue text = e.response() ? e.response()->object().value(QStringLiteral("error")) : QJsonValue();
        if (text.isString() && !text.toString().trimmed().isEmpty())
            return text.toString();
    } catch (...) {
    }
    return errorText(error);
}

bool isTransientFailure(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const ApiError &e) {
        switch (e.kind()) {
        case ApiError::Kind::ConnectionTimeout:
        case ApiError::Kind::SendTimeout:
        case ApiError::Kind::ReceiveTimeout:
        case ApiError::Kind::ConnectionError:
            return true;
        default:
            // A 503 counts as transient, a 404 does not; without an answer the status reads as 0
            // and gives false, as for a certificate failure.
            return e.status().value_or(0) >= 500;
        }
    } catch (...) {
        // SocketError lands here too, since it is not an ApiError.
        return false;
    }
}

}  // namespace velquarin
