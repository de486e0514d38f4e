#include "services/printing/print_format.h"

#include "services/printing/cp858.h"
#include "utils/money.h"

#include <QRegularExpression>
#include <QTextBoundaryFinder>

#include <algorithm>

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

namespace {

// How many of `text`'s first code units make whole characters (a letter
// with its accents, both halves of a pair) within `width` columns.
qsizetype wholeCharactersWithin(const QString &text, int width)
{
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, text);
    qsizetype cut = 0;
    int used = 0;
    for (qsizetype next = characters.toNextBoundary(); next > 0; next = characters.toNextBoundary()) {
        used += printedWidth(QStringView(text).mid(cut, next - cut));
        if (used > width)
            break;
        cut = next;
    }
    return cut;
}

bool isGap(QChar c)
{
    return c == u' ' || c == QChar(kKeepTogether);
}

QString withoutGapsAtEnd(QString text)
{
    while (!text.isEmpty() && isGap(text.back()))
        text.chop(1);
    return text;
}

QString withoutGapsAtStart(const QString &text)
{
    qsizetype i = 0;
    while (i < text.size() && isGap(text[i]))
        ++i;
    return text.mid(i);
}

// Whether a row may end at the blank at `i`: never one a layout asked to
// keep, nor the one between a euro sign and its figure ("€ 12,50",
// "12,50 €").
bool breaksAt(const QString &text, qsizetype i)
{
    if (text[i] != u' ')
        return false;
    if (i > 0 && text[i - 1] == u'€')
        return false;
    return !(i + 1 < text.size() && text[i + 1] == u'€' && i > 0 && text[i - 1].isDigit());
}

QString printable(QString row)
{
    return row.replace(QChar(kKeepTogether), u' ');
}

}  // namespace

QString shortenForPrint(const QString &text, int width)
{
    if (printedWidth(text) <= width)
        return text;
    if (width < 1)
        return {};
    // Whole characters, as long as they and the full stop fit.
    QString kept = text.left(wholeCharactersWithin(text, width - 1));
    while (!kept.isEmpty() && kept.back().isSpace())
        kept.chop(1);
    return kept + u'.';
}

QStringList printRows(const QString &line, int width)
{
    if (width < 1 || printedWidth(line) <= width)
        return {printable(line)};
    // An amount at the end of a piece, with the gap before it.
    static const QRegularExpression amountAtEnd(
        QStringLiteral("([ \\x{00A0}])(\\(?[-+]?€[ \\x{00A0}]?[-+]?\\d[\\d.,]*\\)?|[-+]?\\d[\\d.,]*[ \\x{00A0}]?€)$"));
    QStringList rows;
    QString rest = line;
    while (!rest.isEmpty()) {
        if (printedWidth(rest) <= width) {
            rows.append(printable(rest));
            break;
        }
        // The longest start that fits and ends at a break; blanks a line
        // starts with (an indent) are no break.
        qsizetype cut = -1;
        qsizetype firstBreak = -1;
        for (qsizetype i = 1; i < rest.size(); ++i) {
            if (!breaksAt(rest, i))
                continue;
            const QString head = withoutGapsAtEnd(rest.left(i));
            if (head.trimmed().isEmpty())
                continue;
            if (firstBreak < 0)
                firstBreak = i;
            if (printedWidth(head) > width)
                break;
            cut = i;
        }
        if (cut >= 0) {
            rows.append(printable(withoutGapsAtEnd(rest.left(cut))));
            rest = withoutGapsAtStart(rest.mid(cut));
            continue;
        }
        // The first piece is too long for a row of its own.
        const QString piece = rest.left(firstBreak < 0 ? rest.size() : firstBreak);
        const QRegularExpressionMatch amount = amountAtEnd.match(piece);
        if (amount.hasMatch() && !piece.left(amount.capturedStart(1)).trimmed().isEmpty()) {
            const int room = width - printedWidth(amount.captured(1)) - printedWidth(amount.captured(2));
            if (room >= 2) {
                // The name gives way, never the money.
                rows.append(printable(shortenForPrint(withoutGapsAtEnd(piece.left(amount.capturedStart(1))), room) +
                                      amount.captured(1) + amount.captured(2)));
                rest = withoutGapsAtStart(rest.mid(piece.size()));
                continue;
            }
        }
        // Where the printer would have broken it, at least one character on
        // a row.
        qsizetype n = wholeCharactersWithin(rest, width);
        if (n == 0) {
            QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, rest);
            n = std::max<qsizetype>(1, characters.toNextBoundary());
        }
        rows.append(printable(rest.left(n)));
        rest = rest.mid(n);
    }
    return rows;
}

}  // namespace velquarin
