#pragma once
#include "dev_server.h"
#include "support/await.h"
#include "support/demo_ports.h"
#include "support/qt_printers.h"
#include "support/temp_preferences.h"

#include "config/api_config.h"
#include "providers/app_context.h"

#include <gtest/gtest.h>

#include <memory>

namespace velquarin::test {

// An in-process stand-in back office on a free loopback port, a temporary
// preferences store, and an AppContext pointed at both. ApiConfig's runtime
// URL is put back after each test.
class DevServerTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The till ended (its context gone, the work it cut off let finish) and
    // started again on the same preferences, against the same stand-in.
    void endContext();
    void openContext();

    // A second, independent stand-in (for "the URL changed" cases).
    std::unique_ptr<dev::DevServer> startAnotherServer();

    dev::DevServer &server() { return *m_server; }
    // The name the stand-in's map lists for `seat` (any spelling: "105",
    // "/seat/105"), as the till shows and prints it; empty for a seat no map
    // lists.
    QString listedSeatName(const QString &seat);
    AppContext &context() { return *m_context; }
    Preferences &prefs() { return m_context->preferences(); }

    TempPreferences m_tempPrefs;
    std::unique_ptr<dev::DevServer> m_server;
    std::unique_ptr<AppContext> m_context;
    std::optional<QString> m_savedRuntimeUrl;
};

}  // namespace velquarin::test
