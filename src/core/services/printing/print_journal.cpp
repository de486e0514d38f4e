#include "services/printing/print_journal.h"

#include "utils/logging.h"
#include "utils/preferences.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>

VQ_LOGGER(lcPrintJournal, "PrintJournal")

namespace velquarin {

namespace {

// The names station tickets were kept under before every document shared
// them; stored entries still read.
constexpr std::array kStateNames{"waiting", "atPrinter", "printed"};

}  // namespace

QString printStateName(PrintState state)
{
    return QString::fromLatin1(kStateNames[size_t(state)]);
}

std::optional<PrintState> printStateFromName(const QString &name)
{
    const auto known = std::find(kStateNames.begin(), kStateNames.end(), name);
    if (known == kStateNames.end())
        return std::nullopt;
    return PrintState(known - kStateNames.begin());
}

QString unreadableAsideKey(const QString &storeKey)
{
    return storeKey + QStringLiteral("_unreadable");
}

void setAsideUnreadable(Preferences &store, const QString &storeKey, const QStringList &records)
{
    if (records.isEmpty())
        return;
    const QString asideKey = unreadableAsideKey(storeKey);
    QJsonArray aside = QJsonDocument::fromJson(store.getString(asideKey).value_or(QString()).toUtf8()).array();
    // A till ended after the aside was written and before its store was
    // written over sets the same record aside again: kept once.
    for (const QString &record : records) {
        if (!aside.contains(QJsonValue(record)))
            aside.append(record);
    }
    store.setString(asideKey, QString::fromUtf8(QJsonDocument(aside).toJson(QJsonDocument::Compact)));
    qCWarning(lcPrintJournal).noquote() << records.size() << "unlesbare Einträge aus" << storeKey << "beiseitegelegt unter"
                                        << asideKey;
    if (!store.sync())
        qCWarning(lcPrintJournal).noquote() << "Unlesbare Einträge konnten nicht beiseitegelegt werden:" << storeKey;
}

QString unreadablePrintNotice(const QString &what, qsizetype count, const QString &whereToLook)
{
    if (count == 1)
        return QStringLiteral("%1 nicht lesbar – beiseitegelegt, nicht gedruckt: bitte %2, ob etwas fehlt.")
            .arg(what, whereToLook);
    return QStringLiteral("%1 (%2 Einträge) nicht lesbar – beiseitegelegt, nicht gedruckt: bitte %3, ob etwas fehlt.")
        .arg(what)
        .arg(count)
        .arg(whereToLook);
}

}  // namespace velquarin
