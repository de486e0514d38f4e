#pragma once
#include "utils/preferences.h"

#include <QTemporaryDir>

#include <memory>

namespace velquarin::test {

// A preferences store in a fresh temporary folder, gone after the test. A
// store of records written to it that KeptStores does not list fails the
// test (kept_store_check.h).
class TempPreferences {
public:
    TempPreferences();
    std::unique_ptr<Preferences> open() const;  // another handle on the same file
    QString path() const { return m_dir.filePath(QStringLiteral("preferences.ini")); }

private:
    QTemporaryDir m_dir;
};

// A line of the preferences file damaged in the file itself, the text
// around it intact: its outer quotes lost (QSettings then reads a list),
// its kind mark changed, a value of another type, emptied.
enum class LineDamage { QuotesLost, KindChanged, OtherType, Emptied };
// Damages the line of `key` in the INI file `iniPath` (written and synced
// before); a store opened on the file afterwards reads the damage. False
// when there is no such line, or no quotes or kind mark to damage.
bool damageLine(const QString &iniPath, const QString &key, LineDamage damage);

}  // namespace velquarin::test
