#include "services/printing/print_format.h"

#include "utils/money.h"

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

QString padRight(const QString &text, int width)
{
    return text.size() >= width ? text : text + QString(width - text.size(), u' ');
}

QString padLeft(const QString &text, int width)
{
    return text.size() >= width ? text : QString(width - text.size(), u' ') + text;
}

QString shortenForPrint(const QString &text, int width)
{
    if (text.size() <= width)
        return text;
    if (width < 1)
        return {};
    QString cut = text.left(width - 1);
    if (!cut.isEmpty() && cut.back().isHighSurrogate())
        cut.chop(1);
    while (!cut.isEmpty() && cut.back().isSpace())
        cut.chop(1);
    return cut + u'.';
}

}  // namespace velquarin
