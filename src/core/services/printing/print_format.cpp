#include "services/printing/print_format.h"

#include "services/printing/cp858.h"
#include "utils/money.h"

#include <QTextBoundaryFinder>

#include <cmath>

namespace velquarin {

QString formatPrintPrice(double value)
{
    double rounded = roundMoney(value);
    if (rounded == 0.0)
        rounded = 0.0;  // no "-0,00"
    return QString::number(rounded, 'f', 2).replace(u'.', u',');
}

QString formatPrintEuro(double value)
{
    return QStringLiteral("€ ") + formatPrintPrice(value);
}

QString formatPrintDate(const QDateTime &time)
{
    return time.toString(QStringLiteral("dd.MM.yyyy"));
}

QString formatPrintTime(const QDateTime &time)
{
    return time.toString(QStringLiteral("HH:mm"));
}

QString formatTaxRateLabel(double percent)
{
    // Written without a cast to an integer, which a rate no integer holds
    // would overflow.
    if (percent == std::floor(percent))
        return QString::number(percent == 0 ? 0.0 : percent, 'f', 0);
    return formatPrintPrice(percent);
}

int printedWidth(QStringView text)
{
    return int(encodeCp858(text).size());
}

QString padRight(const QString &text, int width)
{
    const int used = printedWidth(text);
    return used >= width ? text : text + QString(width - used, u' ');
}

QString padLeft(const QString &text, int width)
{
    const int used = printedWidth(text);
    return used >= width ? text : QString(width - used, u' ') + text;
}

QString shortenForPrint(const QString &text, int width)
{
    if (printedWidth(text) <= width)
        return text;
    if (width < 1)
        return {};
    // Whole characters (a letter with its accents, both halves of a pair),
    // as long as they and the full stop fit.
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, text);
    qsizetype cut = 0;
    int used = 0;
    for (qsizetype next = characters.toNextBoundary(); next > 0; next = characters.toNextBoundary()) {
        used += printedWidth(QStringView(text).mid(cut, next - cut));
        if (used + 1 > width)
            break;
        cut = next;
    }
    QString kept = text.left(cut);
    while (!kept.isEmpty() && kept.back().isSpace())
        kept.chop(1);
    return kept + u'.';
}

}  // namespace velquarin
