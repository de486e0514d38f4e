#pragma once

namespace velquarin {

// Touch feedback of the device: a light tick for a key press, a heavy impulse
// that draws the staff's attention (a refused entry, a guest's QR order).
// A desktop till has no vibration motor: the light tick is left out and the
// window system's bell stands in for the heavy impulse (silent where the
// platform has none, e.g. offscreen). Tests install a recording one.
class Haptics {
public:
    virtual ~Haptics() = default;
    virtual void lightImpact() {}
    virtual void heavyImpact();
};

}  // namespace velquarin
