#pragma once
#include "settings/presentation/unified_settings_screen_state.h"

#include "support/screen_state_fixture.h"

#include <QStringList>

namespace velquarin::test {

// The settings screen over the stand-in; every message it shows is kept.
class SettingsScreenTest : public ScreenStateTest<UnifiedSettingsScreenState> {
protected:
    UnifiedSettingsScreenState &openSettings() { return openScreen(); }

    // The texts of the messages shown so far (toasts.clear() forgets them).
    QStringList messages() const { return toasts.texts(); }

    // Waits for a message holding `text`.
    bool waitForMessage(const QString &text, std::chrono::milliseconds limit = kWaitLimit)
    {
        return waitUntil([&] { return !messages().filter(text).isEmpty(); }, limit);
    }
};

}  // namespace velquarin::test
