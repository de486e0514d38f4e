#pragma once
#include <QDateTime>
#include <QString>

namespace velquarin {

// Two decimals, decimal comma, halves away from zero, no thousands
// separator: 3.5 -> "3,50", -12 -> "-12,00".
QString formatPrintPrice(double value);
// "€ " followed by formatPrintPrice.
QString formatPrintEuro(double value);
// DD.MM.YYYY and HH:MM of the date-time as passed (no zone conversion).
QString formatPrintDate(const QDateTime &time);
QString formatPrintTime(const QDateTime &time);
// A VAT rate in percent: "20" when whole, else two decimals with a comma ("5,50").
QString formatTaxRateLabel(double percent);

// Blanks appended (padRight) or put in front (padLeft) up to `width` UTF-16
// units; never shortens.
QString padRight(const QString &text, int width);
QString padLeft(const QString &text, int width);

// `text` when it has at most `width` UTF-16 units; otherwise its first
// `width` - 1 units, blanks at the cut dropped, and a full stop: the
// abbreviation mark every code page has ("Rindsgulasch mit Semmelkn."),
// where an ellipsis would print as "?". A surrogate pair is never split.
QString shortenForPrint(const QString &text, int width);

}  // namespace velquarin
