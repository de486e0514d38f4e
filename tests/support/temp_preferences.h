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

}  // namespace velquarin::test
