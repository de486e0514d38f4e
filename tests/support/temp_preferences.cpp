#include "support/temp_preferences.h"

namespace velquarin::test {
TempPreferences::TempPreferences() = default;
std::unique_ptr<Preferences> TempPreferences::open() const { return std::make_unique<Preferences>(path()); }
}  // namespace velquarin::test
