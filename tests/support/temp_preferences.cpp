#include "support/temp_preferences.h"

#include "support/kept_store_check.h"

namespace velquarin::test {
TempPreferences::TempPreferences() = default;
std::unique_ptr<Preferences> TempPreferences::open() const
{
    auto prefs = std::make_unique<Preferences>(path());
    failOnUnlistedStores(*prefs);
    return prefs;
}
}  // namespace velquarin::test
