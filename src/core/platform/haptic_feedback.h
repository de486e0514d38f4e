#pragma once
#include <QStringList>

namespace velquarin {

// A short physical signal that draws the staff's attention (a heavy
// vibration on hand-helds). Desktops have no vibration motor: the system
// beep of the window system stands in for it.
class HapticFeedback {
public:
    virtual ~HapticFeedback() = default;
    // May throw when the platform refuses; callers log and go on.
    virtual void heavyImpact() = 0;
};

// The window system's bell (QApplication::beep); silent where the platform
// has none (offscreen) and when no GUI application runs.
class SystemBeepHaptics : public HapticFeedback {
public:
    void heavyImpact() override;
};

// Records every signal instead of giving it (tests).
class RecordingHaptics : public HapticFeedback {
public:
    void heavyImpact() override { impacts.append(QStringLiteral("heavy")); }
    QStringList impacts;
};

}  // namespace velquarin
