#pragma once
#include "platform/haptics.h"

namespace velquarin::test {

// Counts the touch feedback the app asked for.
class RecordingHaptics : public Haptics {
public:
    void lightImpact() override { ++light; }
    void heavyImpact() override { ++heavy; }
    int light = 0;
    int heavy = 0;
};

}  // namespace velquarin::test
