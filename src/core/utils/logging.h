#pragma once
#include <QLoggingCategory>

// Every component logs through its own category named exactly like the
// component ("AuthService"); the message pattern prints "[AuthService] text".
// Declare a category for a .cpp file with
//   VQ_LOGGER(lcAuth, "AuthService")
// and log with qCInfo(lcAuth) << ... (or qCInfo(lcAuth).noquote()).
// Info and above are on; debug lines (whole request and answer bodies, always
// through redactedBodyForLog) are off unless switched on with a rule such as
// QT_LOGGING_RULES="OrderService.debug=true".
#define VQ_LOGGER(fn, name) \
    namespace {             \
    Q_LOGGING_CATEGORY(fn, name, QtInfoMsg) \
    }

namespace velquarin {
// Installs the "[Component] message" pattern. Called once by every entry point.
void installLogFormat();
}  // namespace velquarin
