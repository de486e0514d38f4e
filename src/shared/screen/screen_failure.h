#pragma once
#include <QString>

#include <stdexcept>

namespace velquarin {

// A failure a screen raises itself with a message; its text (shown after a
// toast's prefix such as "Fehler beim Erstellen: ") is "Exception: <message>".
class ScreenFailure : public std::runtime_error {
public:
    explicit ScreenFailure(const QString &message) : std::runtime_error(("Exception: " + message).toStdString()) {}
};

}  // namespace velquarin
