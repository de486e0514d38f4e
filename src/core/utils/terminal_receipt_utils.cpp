/*
 * Picks the customer's part out of a printed terminal receipt by finding a start line and an end
 * line and returning the slice between them. Trimming and upper case serve only the comparisons.
 */
#include "utils/terminal_receipt_utils.h"

#include <QRegularExpression>

namespace velquarin {

namespace {
QString normalForm(const QString &line)
{
    return line.trimmed().toUpper();
}

bool isSeparator(const QString &line)
{
    static const QRegularExpression separator(QStringLiteral("^[-\u2014_\\s]{5,}$"));
    return separator.match(line.trimmed()).hasMatch();
}
}  // namespace

QStringList filterTerminalReceiptLines(const std::optional<QStringList> &lines)
{
    if (!lines || lines->isEmpty())
        return {};
    const QStringList &all = *lines;

    qsizetype marker = -1;
    for (qsizetype i = 0; i < all.size(); ++i) {
        if (normalForm(all[i]).contains(u"KUNDENBELEG")) {
            marker = i;
            break;
        }
    }
    if (marker < 0) {
        qsizetype first = 0;
        while (first < all.size() && all[first].trimmed().isEmpty())
            ++first;
        return all.mid(first);
    }

    qsizetype start = marker;
    // A blank or ruled line above the marker is no heading, so the copy then starts at the marker
    // itself.
    if (marker > 0) {
        const QString &above = all[marker - 1];
        if (!above.trimmed().isEmpty() && !isSeparator(above))
            start = marker - 1;
    }
    // Without a result line the copy runs to the last line.
    qsizetype end = all.size() - 1;
    for (qsizetype i = start; i < all.size(); ++i) {
        const QString n = normalForm(all[i]);
        if (n.contains(u"AKZEPTIERT") || n.contains(u"ABGELEHNT")) {
            end = i;
            break;
        }
    }
    // Both ends are included: start 3 and end 9 give seven lines.
    return all.mid(start, end - start + 1);
}

}  // namespace velquarin
