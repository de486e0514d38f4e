/*
 * Pins down what the user is shown for each kind of failure: title, message, icon, colour and
 * whether a retry is offered. Errors go in as exception pointers, so API errors, socket errors and
 * plain exceptions pass through one table and one loop. Messages are compared by their beginning
 * only, which is why one text is checked in full after the loop.
 */
#include "error/error_handler.h"

#include "network/api_error.h"
#include "support/qt_printers.h"

#include <gtest/gtest.h>

using namespace velquarin;

namespace {

// For a BadResponse the status decides the row; the error's own text "status" appears in none of
// the expected messages.
ApiError bad(int status)
{
    return ApiError(ApiError::Kind::BadResponse, "status", HttpResponse{status, "{}", {}});
}

TEST(ErrorHandler, MapsEveryRow)
{
    using K = ApiError::Kind;
    const QColor orange = ErrorHandler::orange(), red = ErrorHandler::red(), grey = ErrorHandler::grey();
    struct Row { std::exception_ptr error; QString title; QString messageStart; QString icon; QColor color; bool retry; };
    // The kind is looked at before the final true flag: a ConnectionError with it stays
    // "Verbindungsfehler", while Other and BadCertificate become "Keine Internetverbindung" with
    // it and "Verbindungsfehler" without. Status 418 stands for a code without a row of its own
    // and is named in the message. Of the statuses, 400, 401, 403 and 404 offer no retry. An
    // exception of no known type shows its own text.
    const Row rows[] = {
        {std::make_exception_ptr(ApiError(K::ConnectionTimeout, "t")), "Zeitüberschreitung", "Die Anfrage hat zu lange gedauert.", "timer_off", orange, true},
        {std::make_exception_ptr(ApiError(K::SendTimeout, "t")), "Zeitüberschreitung", "Die Anfrage", "timer_off", orange, true},
        {std::make_exception_ptr(ApiError(K::ReceiveTimeout, "t")), "Zeitüberschreitung", "Die Anfrage", "timer_off", orange, true},
        {std::make_exception_ptr(bad(400)), "Ungültige Anfrage", "Die gesendeten Daten sind ungültig.", "warning", orange, false},
        {std::make_exception_ptr(bad(401)), "Nicht autorisiert", "Bitte melden Sie sich erneut an.", "lock_outline", red, false},
        {std::make_exception_ptr(bad(403)), "Zugriff verweigert", "Sie haben keine Berechtigung", "block", red, false},
        {std::make_exception_ptr(bad(404)), "Server nicht kompatibel", "Die Anfrage wurde nicht gefunden.", "search_off", orange, false},
        {std::make_exception_ptr(bad(500)), "Serverfehler", "Der Server hat einen Fehler.", "cloud_off", red, true},
        {std::make_exception_ptr(bad(502)), "Serverfehler", "Der Server", "cloud_off", red, true},
        {std::make_exception_ptr(bad(503)), "Serverfehler", "Der Server", "cloud_off", red, true},
        {std::make_exception_ptr(bad(418)), "Fehler", "Ein Fehler ist aufgetreten (Code: 418).", "error_outline", red, true},
        {std::make_exception_ptr(ApiError(K::Cancelled, "c")), "Abgebrochen", "Die Anfrage wurde abgebrochen.", "cancel", grey, true},
        {std::make_exception_ptr(ApiError(K::ConnectionError, "refused", std::nullopt, "refused", true)), "Verbindungsfehler",
         "Keine Verbindung zum Server möglich. Bitte überprüfen Sie Ihre Internetverbindung.", "cloud_off", orange, true},
        {std::make_exception_ptr(ApiError(K::Other, "x", std::nullopt, "socket", true)), "Keine Internetverbindung",
         "Bitte überprüfen Sie Ihre Netzwerkverbindung.", "wifi_off", orange, true},
        {std::make_exception_ptr(ApiError(K::BadCertificate, "x", std::nullopt, "socket", true)), "Keine Internetverbindung", "Bitte", "wifi_off", orange, true},
        {std::make_exception_ptr(ApiError(K::Other, "x")), "Verbindungsfehler", "Keine Verbindung zum Server möglich.", "cloud_off", orange, true},
        {std::make_exception_ptr(ApiError(K::BadCertificate, "x")), "Verbindungsfehler", "Keine Verbindung", "cloud_off", orange, true},
        {std::make_exception_ptr(SocketError("reset")), "Keine Internetverbindung",
         "Bitte überprüfen Sie Ihre Netzwerkverbindung und versuchen Sie es erneut.", "wifi_off", orange, true},
        {std::make_exception_ptr(std::runtime_error("Kaputt")), "Unerwarteter Fehler", "Kaputt", "error_outline", red, true},
    };
    for (const auto &row : rows) {
        const ErrorInfo info = ErrorHandler::handleError(row.error);
        // The trace joins the expected title with the actual message, so a failing row shows both
        // sides.
        SCOPED_TRACE(row.title.toStdString() + " / " + info.message.toStdString());
        EXPECT_EQ(info.title, row.title);
        EXPECT_TRUE(info.message.startsWith(row.messageStart));
        EXPECT_EQ(info.icon, row.icon);
        EXPECT_EQ(info.color, row.color);
        EXPECT_EQ(info.canRetry, row.retry);
    }
    // The exact full texts where the two connection rows differ.
    EXPECT_EQ(ErrorHandler::handleError(ApiError(K::Other, "x")).message, "Keine Verbindung zum Server möglich.");
}

}  // namespace
