#pragma once

namespace velquarin {

// The till runs on desktops and Android hand-helds, never on iOS: callers
// take their non-iOS branch.
inline constexpr bool isIOSPlatform = false;

}  // namespace velquarin
