#pragma once
// Every store the till writes is on the one list of kept stores
// (KeptStores): a test whose till writes a store of records under a key of
// no listed store fails.
#include <QString>

namespace velquarin {
class Preferences;
}

namespace velquarin::test {

// Whether the value now under `key` is a store of records (a JSON object or
// array) that KeptStores does not list (nor as records set aside).
bool isUnlistedStore(const Preferences &prefs, const QString &key);
// Fails the running test for each such write to `prefs`.
void failOnUnlistedStores(Preferences &prefs);

}  // namespace velquarin::test
