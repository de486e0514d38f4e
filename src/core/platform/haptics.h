#pragma once

namespace velquarin {

// Touch feedback of the device. A desktop till has no vibration motor: the
// default does nothing. Tests install a recording one.
class Haptics {
public:
    virtual ~Haptics() = default;
    // The light tick of a key press.
    virtual void lightImpact() {}
    // The heavy impulse of a refused entry.
    virtual void heavyImpact() {}
};

}  // namespace velquarin
