/*
 * Recognises preference values that parse as a store under a key KeptStores does not know, and can
 * watch a Preferences object to report each change that leaves such a value as a test failure.
 */
#include "support/kept_store_check.h"

#include "services/kept_stores.h"
#include "utils/kept_records.h"
#include "utils/preferences.h"

#include <gtest/gtest.h>

namespace velquarin::test {

bool isUnlistedStore(const Preferences &prefs, const QString &key)
{
    if (KeptStores::of(key) || KeptStores::isAsideKey(key))
        return false;
    const std::optional<QString> text = prefs.getString(key);
    // A missing value, or text parsedStore() yields nothing for, does not count as a store.
    return text && parsedStore(*text).has_value();
}

void failOnUnlistedStores(Preferences &prefs)
{
    QObject::connect(&prefs, &Preferences::changed, &prefs, [&prefs](const QString &key) {
        if (isUnlistedStore(prefs, key))
            ADD_FAILURE() << "a store the till writes is not on KeptStores' list: " << key.toStdString();
    });
}

}  // namespace velquarin::test
