/*
 * Turns a caught exception into the German title, text, icon name and colour shown to the user.
 * handleError rethrows the exception to find its type; an ApiError goes on to fromApiError, which
 * chooses by kind and, for a bad response, by HTTP status. Other exceptions get a connection text
 * or a general one.
 */
#include "error/error_handler.h"

#include "network/api_error.h"

namespace velquarin {

QColor ErrorHandler::orange() { return QColor(0xFF, 0x98, 0x00); }
QColor ErrorHandler::red() { return QColor(0xF4, 0x43, 0x36); }
QColor ErrorHandler::grey() { return QColor(0x9E, 0x9E, 0x9E); }

namespace {
// Each kind named in the switch returns from its own case, so none runs on into the next by
// accident; labels stacked on each other share one answer on purpose.
ErrorInfo fromApiError(const ApiError &e)
{
    using K = ApiError::Kind;
    switch (e.kind()) {
    case K::ConnectionTimeout:
    case K::SendTimeout:
    case K::ReceiveTimeout:
        return {QStringLiteral("Zeitüberschreitung"),
                QStringLiteral("Die Anfrage hat zu lange gedauert. Bitte versuchen Sie es erneut."),
                QStringLiteral("timer_off"), ErrorHandler::orange(), true};
    case K::BadResponse: {
        // A bad response without a status becomes 0, which matches no case and ends in the default
        // text as "Code: 0".
        const int status = e.status().value_or(0);
        switch (status) {
        case 400:
            return {QStringLiteral("Ungültige Anfrage"), QStringLiteral("Die gesendeten Daten sind ungültig."),
                    QStringLiteral("warning"), ErrorHandler::orange(), false};
        case 401:
            return {QStringLiteral("Nicht autorisiert"), QStringLiteral("Bitte melden Sie sich erneut an."),
                    QStringLiteral("lock_outline"), ErrorHandler::red(), false};
        case 403:
            return {QStringLiteral("Zugriff verweigert"),
                    QStringLiteral("Sie haben keine Berechtigung für diese Aktion."), QStringLiteral("block"),
                    ErrorHandler::red(), false};
        case 404:
            return {QStringLiteral("Server nicht kompatibel"),
                    QStringLiteral("Die Anfrage wurde nicht gefunden. Bitte prüfen Sie die Serveradresse oder ob "
                                   "der Server diese Funktion unterstützt."),
                    QStringLiteral("search_off"), ErrorHandler::orange(), false};
        case 500:
        case 502:
        case 503:
            return {QStringLiteral("Serverfehler"),
                    QStringLiteral("Der Server hat einen Fehler. Bitte versuchen Sie es später erneut."),
                    QStringLiteral("cloud_off"), ErrorHandler::red(), true};
        default:
            // Statuses without a case of their own land here with their number: 504 is not grouped
            // with 500, 502 and 503 and reads "Code: 504".
            return {QStringLiteral("Fehler"), QStringLiteral("Ein Fehler ist aufgetreten (Code: %1).").arg(status),
                    QStringLiteral("error_outline"), ErrorHandler::red(), true};
        }
    }
    case K::Cancelled:
        return {QStringLiteral("Abgebrochen"), QStringLiteral("Die Anfrage wurde abgebrochen."),
                QStringLiteral("cancel"), ErrorHandler::grey(), true};
    case K::ConnectionError:
        return {QStringLiteral("Verbindungsfehler"),
                QStringLiteral("Keine Verbindung zum Server möglich. Bitte überprüfen Sie Ihre Internetverbindung."),
                QStringLiteral("cloud_off"), ErrorHandler::orange(), true};
    // Both kinds are split by their cause: a socket error underneath points the user to their own
    // network, anything else to the connection with the server.
    case K::BadCertificate:
    case K::Other:
        if (e.causedBySocketError())
            return {QStringLiteral("Keine Internetverbindung"),
                    QStringLiteral("Bitte überprüfen Sie Ihre Netzwerkverbindung."), QStringLiteral("wifi_off"),
                    ErrorHandler::orange(), true};
        return {QStringLiteral("Verbindungsfehler"), QStringLiteral("Keine Verbindung zum Server möglich."),
                QStringLiteral("cloud_off"), ErrorHandler::orange(), true};
    }
    // Reached only by a kind the switch does not name; the result is then a default ErrorInfo.
    return {};
}
}  // namespace

// The pointer must hold an exception, since rethrowing a null exception_ptr is undefined
// behaviour.
ErrorInfo ErrorHandler::handleError(std::exception_ptr error)
{
    try {
        // Rethrowing brings back the exception's real type, so the handlers can sort it. They are
        // tried from top to bottom, which is why the general std::exception handler has to stay
        // below the specific ones.
        std::rethrow_exception(error);
    } catch (const ApiError &e) {
        return fromApiError(e);
    } catch (const SocketError &) {
        return {QStringLiteral("Keine Internetverbindung"),
                QStringLiteral("Bitte überprüfen Sie Ihre Netzwerkverbindung und versuchen Sie es erneut."),
                QStringLiteral("wifi_off"), orange(), true};
    } catch (const std::exception &e) {
        // The exception's own text is shown, so the message of a DomainError reaches the user word
        // for word.
        return {QStringLiteral("Unerwarteter Fehler"), QString::fromUtf8(e.what()), QStringLiteral("error_outline"),
                red(), true};
    } catch (...) {
        // Something thrown that is not a std::exception has no what() to read, hence the fixed
        // text.
        return {QStringLiteral("Unerwarteter Fehler"), QStringLiteral("Unbekannter Fehler"),
                QStringLiteral("error_outline"), red(), true};
    }
}

}  // namespace velquarin
