#pragma once
#include <QColor>
#include <QString>

#include <exception>

namespace velquarin {

// One German description of a failure.
struct ErrorInfo {
    QString title;
    QString message;
    QString icon;  // Material icon name ("wifi_off", "timer_off", ...)
    QColor color;
    bool canRetry = false;
};

class ErrorHandler {
public:
    ErrorHandler() = delete;

    static ErrorInfo handleError(std::exception_ptr error);
    template <typename E>
    static ErrorInfo handleError(const E &error)
    {
        return handleError(std::make_exception_ptr(error));
    }

    static QColor orange();
    static QColor red();
    static QColor grey();
};

}  // namespace velquarin
