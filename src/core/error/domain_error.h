#pragma once
#include <QString>

#include <stdexcept>
#include <string>

namespace velquarin {

// A failure of the till's own work rather than of the back office's answer
// (that is ApiError): a value that does not read, a device or file that
// failed, a step that cannot run here. The message is shown as it is.
class DomainError : public std::runtime_error {
public:
    explicit DomainError(const QString &message) : std::runtime_error(message.toStdString()) {}
    explicit DomainError(const std::string &message) : std::runtime_error(message) {}
    explicit DomainError(const char *message) : std::runtime_error(message) {}
    QString message() const { return QString::fromUtf8(what()); }
};

}  // namespace velquarin
