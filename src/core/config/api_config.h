#pragma once
#include <QString>

#include <optional>

namespace velquarin {

// The server URL in force for this run. Static by design: the URL is one
// fact of the whole app, written by start-up, server configuration and the
// change-server dialog, and read before every request.
class ApiConfig {
public:
    ApiConfig() = delete;

    // Exactly as the writer stored it; absent at process start.
    static std::optional<QString> runtimeBaseUrl;

    // The URL requests are built on: the runtime URL, or the development
    // server address while none (or "__DEV_MODE__") is set.
    static QString baseUrl();
    static QString developmentUrl();
    // The API bearer token. A build setting: never log it.
    static QString apiToken();
};

}  // namespace velquarin
