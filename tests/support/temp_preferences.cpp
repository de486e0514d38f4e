#include "support/temp_preferences.h"

#include "support/kept_store_check.h"

#include <QDateTime>
#include <QFile>

namespace velquarin::test {

bool damageLine(const QString &iniPath, const QString &key, LineDamage damage)
{
    QFile file(iniPath);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QList<QByteArray> lines = file.readAll().split('\n');
    file.close();
    const QByteArray head = key.toUtf8() + '=';
    bool damaged = false;
    for (QByteArray &line : lines) {
        if (!line.startsWith(head))
            continue;
        QByteArray value = line.mid(head.size());
        const bool quoted = value.size() >= 2 && value.startsWith('"') && value.endsWith('"');
        switch (damage) {
        case LineDamage::QuotesLost:
            if (!quoted)
                return false;
            value = value.mid(1, value.size() - 2);
            break;
        case LineDamage::KindChanged:
            if (value.mid(quoted ? 1 : 0, 2) != "s:")
                return false;
            value[quoted ? 1 : 0] = 'i';
            break;
        case LineDamage::OtherType:
            value = "@Point(1 2)";
            break;
        case LineDamage::Emptied:
            value.clear();
            break;
        }
        line = head + value;
        damaged = true;
    }
    if (!damaged || !file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    file.write(lines.join('\n'));
    file.flush();  // before the time is set: a later flush would set it anew
    // A store on the same file in this process reads it anew only when its
    // size or time changed; a changed kind mark keeps the size.
    return file.setFileTime(QDateTime::currentDateTime().addSecs(2), QFileDevice::FileModificationTime);
}
TempPreferences::TempPreferences() = default;
std::unique_ptr<Preferences> TempPreferences::open() const
{
    auto prefs = std::make_unique<Preferences>(path());
    failOnUnlistedStores(*prefs);
    return prefs;
}
}  // namespace velquarin::test
