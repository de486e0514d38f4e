#pragma once
#include "settings/presentation/unified_settings_screen_state.h"

#include "support/screen_state_fixture.h"

#include <QStringList>

namespace velquarin::test {

// The settings screen over the stand-in; every message it shows is kept.
class SettingsScreenTest : public ScreenStateTest<UnifiedSettingsScreenState> {
protected:
    UnifiedSettingsScreenState &openSettings()
    {
        UnifiedSettingsScreenState &screen = openScreen();
        QObject::connect(&screen, &UnifiedSettingsScreenState::messageShown, &screen,
                         [this](const QString &text) { messages << text; });
        return screen;
    }

    // Waits for a message holding `text`.
    bool waitForMessage(const QString &text, std::chrono::milliseconds limit = kWaitLimit)
    {
        return waitUntil([&] { return !messages.filter(text).isEmpty(); }, limit);
    }

    QStringList messages;
};

}  // namespace velquarin::test
