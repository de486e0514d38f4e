/*
 * Checks the two device switches on a temporary preferences folder: both are off when nothing is
 * stored, and a change is signalled before it is written and is found again by notifiers created
 * later.
 */
#include "providers/device_settings.h"

#include "support/await.h"
#include "support/temp_preferences.h"

#include <gtest/gtest.h>

using namespace velquarin;

TEST(DeviceSettings, FreshDeviceHasBothSwitchesOff)
{
    test::TempPreferences temp;
    auto prefs = temp.open();
    DeviceShowAllCategoriesNotifier showAll(*prefs);
    DeviceLockAfterCheckoutNotifier lock(*prefs);
    EXPECT_FALSE(showAll.isLoading());
    EXPECT_FALSE(showAll.value());
    EXPECT_FALSE(lock.value());
}

TEST(DeviceSettings, ChangeIsVisibleAtOnceAndSurvivesARestart)
{
    test::TempPreferences temp;
    {
        auto prefs = temp.open();
        DeviceLockAfterCheckoutNotifier lock(*prefs);
        // Overwritten on each signal, so it ends up true only if the last one came with the value
        // already on and the key not yet stored.
        bool seenBeforeStored = false;
        QObject::connect(&lock, &DeviceSwitchNotifier::changed, [&] {
            seenBeforeStored = lock.value() && !prefs->getBool(kDeviceLockAfterCheckout).has_value();
        });
        test::await(lock.setLockAfterCheckout(true));
        EXPECT_TRUE(seenBeforeStored);
        DeviceShowAllCategoriesNotifier showAll(*prefs);
        test::await(showAll.setShowAllCategories(true));
    }
    // The first store and its notifiers are destroyed by now, so new objects have to find the
    // values in the folder.
    auto prefs = temp.open();
    EXPECT_TRUE(DeviceLockAfterCheckoutNotifier(*prefs).value());
    EXPECT_TRUE(DeviceShowAllCategoriesNotifier(*prefs).value());
    EXPECT_EQ(prefs->getBool("device_lock_after_checkout"), true);
    EXPECT_EQ(prefs->getBool("device_show_all_categories"), true);
}
