/*
 * Feeds scripted key strings to the PIN entry and checks the dots, error, result and haptic ticks
 * that are left at the end. Each table row becomes one test with a fresh entry and a clear delay
 * shortened to 30 ms.
 */
#include "widgets/pin_entry.h"

#include "support/await.h"
#include "support/recording_haptics.h"

#include <gtest/gtest.h>

namespace velquarin {
namespace {

using namespace std::chrono_literals;

struct KeyCase {
    const char *name;
    const char *expectedPin;
    // Digits, 'b' backspace, 'c' cancel, 'w' wait until the wrong PIN is cleared.
    const char *keys;
    int dots;
    const char *error;
    // No value while the entry is still open, true after the right PIN, false after a cancel.
    std::optional<bool> result;
    int light;
    int heavy;
};

// gtest finds this overload through the type's namespace and prints the case name in its messages.
void PrintTo(const KeyCase &c, std::ostream *os) { *os << c.name; }

class PinEntryKeys : public ::testing::TestWithParam<KeyCase> {};

TEST_P(PinEntryKeys, KeySequence)
{
    const KeyCase &c = GetParam();
    test::RecordingHaptics haptics;
    PinEntry entry(QString::fromLatin1(c.expectedPin), "Anna Berger", "Bitte PIN eingeben", haptics);
    entry.setClearDelay(30ms);
    // Stays empty if the signal is not sent, so comparing it with the expected result also covers
    // the rows that must not finish.
    std::optional<bool> finished;
    QObject::connect(&entry, &PinEntry::finished, [&](bool accepted) { finished = accepted; });
    for (const char *k = c.keys; *k; ++k) {
        if (*k == 'b')
            entry.removeDigit();
        else if (*k == 'c')
            entry.cancel();
        else if (*k == 'w')
            EXPECT_TRUE(test::waitUntil([&] { return entry.digitCount() == 0; }));
        else
            entry.addDigit(QString(QChar::fromLatin1(*k)));
    }
    EXPECT_EQ(entry.digitCount(), c.dots);
    EXPECT_EQ(entry.errorText(), QString::fromUtf8(c.error));
    EXPECT_EQ(entry.result(), c.result);
    EXPECT_EQ(finished, c.result);
    EXPECT_EQ(haptics.light, c.light);
    EXPECT_EQ(haptics.heavy, c.heavy);
}

// A light tick marks a digit taken or removed, a heavy one a wrong PIN: "129b34" gives 6 light,
// "0123w1230" gives 8 light and 2 heavy. The fourth digit triggers the check, so a five-digit PIN
// is compared with four digits and cannot match.
INSTANTIATE_TEST_SUITE_P(
    Keypad, PinEntryKeys,
    ::testing::Values(
        KeyCase{"RightPinClosesAtTheFourthKey", "1234", "1234", 4, "", true, 4, 0},
        KeyCase{"WrongLastDigitShowsTheError", "1234", "1235", 4, "Falsche PIN", std::nullopt, 4, 1},
        KeyCase{"WrongPinIsClearedAfterTheDelay", "1234", "1235w", 0, "", std::nullopt, 4, 1},
        KeyCase{"DigitDuringTheDelayDoesNothing", "1234", "12356", 4, "Falsche PIN", std::nullopt, 4, 1},
        KeyCase{"BackspaceDuringTheDelayRemovesDigitAndError", "1234", "1235b", 3, "", std::nullopt, 5, 1},
        KeyCase{"PendingClearEmptiesAfterABackspace", "1234", "1235bw", 0, "", std::nullopt, 5, 1},
        KeyCase{"NewAttemptAfterTheClear", "1234", "1235w1234", 4, "", true, 8, 1},
        KeyCase{"BackspaceWithNoDigitGivesNoTick", "1234", "b", 0, "", std::nullopt, 0, 0},
        KeyCase{"BackspaceThenRightPin", "1234", "129b34", 4, "", true, 6, 0},
        KeyCase{"CancelAnswersFalse", "1234", "12c", 2, "", false, 2, 0},
        KeyCase{"KeysAfterCancelDoNothing", "1234", "12c34", 2, "", false, 2, 0},
        KeyCase{"FiveDigitPinNeverMatches", "12345", "12345", 4, "Falsche PIN", std::nullopt, 4, 1},
        KeyCase{"PinWithABlankNeverMatches", " 123", "0123w1230", 4, "Falsche PIN", std::nullopt, 8, 2},
        KeyCase{"EmptyPinNeverMatches", "", "0000", 4, "Falsche PIN", std::nullopt, 4, 1}),
    [](const ::testing::TestParamInfo<KeyCase> &info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velquarin
