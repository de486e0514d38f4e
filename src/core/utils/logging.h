#pragma once
#include <QLoggingCategory>

// Every component logs through its own category named exactly like the
// component ("AuthService"); the message pattern prints "[AuthService] text".
// Declare a category for a .cpp file with
//   VQ_LOGGER(lcAuth, "AuthService")
// and log with qCInfo(lcAuth) << ... (or qCInfo(lcAuth).noquote()).
#define VQ_LOGGER(fn, name) \
    namespace {             \
    Q_LOGGING_CATEGORY(fn, name)  \
    }

namespace velquarin {
// Installs the "[Component] message" pattern. Called once by every entry point.
void installLogFormat();
}  // namespace velquarin
