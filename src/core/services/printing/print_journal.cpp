/*
 * Translates a document's print state to and from its stored name and words the notice about
 * unreadable records.
 */
#include "services/printing/print_journal.h"

#include <algorithm>

namespace velquarin {

namespace {

// The names station tickets were kept under before every document shared
// them; stored entries still read.
constexpr std::array kStateNames{"waiting", "atPrinter", "printed"};

}  // namespace

QString printStateName(PrintState state)
{
    // The state's number is the index, so the name table must keep the order of the enum.
    return QString::fromLatin1(kStateNames[size_t(state)]);
}

std::optional<PrintState> printStateFromName(const QString &name)
{
    const auto known = std::find(kStateNames.begin(), kStateNames.end(), name);
    if (known == kStateNames.end())
        return std::nullopt;
    // The position found is the state itself: "printed" at index 2 gives Printed.
    return PrintState(known - kStateNames.begin());
}

QString unreadablePrintNotice(const QString &what, qsizetype count, const QString &whereToLook)
{
    // A single record is named without a number; every other count is written out.
    if (count == 1)
        return QStringLiteral("%1 nicht lesbar – beiseitegelegt, nicht gedruckt: bitte %2, ob etwas fehlt.")
            .arg(what, whereToLook);
    return QStringLiteral("%1 (%2 Einträge) nicht lesbar – beiseitegelegt, nicht gedruckt: bitte %3, ob etwas fehlt.")
        .arg(what)
        .arg(count)
        .arg(whereToLook);
}

}  // namespace velquarin
