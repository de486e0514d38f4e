#pragma once
#include <QDateTime>
#include <QString>
#include <QStringList>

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

// The columns `text` takes on paper: what encodeCp858 makes of it, one
// column a byte ("…" prints as "..." and takes three, an accent typed as a
// mark of its own joins its letter and takes none). Every layout measures
// text by it.
int printedWidth(QStringView text);

// Blanks appended (padRight) or put in front (padLeft) up to `width`
// printed columns; never shortens.
QString padRight(const QString &text, int width);
QString padLeft(const QString &text, int width);

// `text` when it prints within `width` columns; otherwise as many of its
// first characters as leave room for a full stop, blanks at the cut
// dropped, and the full stop: the abbreviation mark every code page has
// ("Rindsgulasch mit Semmelkn."). A character is never split from its
// accent, nor a surrogate pair from its half.
QString shortenForPrint(const QString &text, int width);

// What a layout puts between words that must share a row (a payment
// part's name and its amount); printed as a blank.
inline constexpr char16_t kKeepTogether = u'\u00A0';

// The rows `line` takes on paper `width` columns wide: the line itself when
// it fits. A longer line breaks at a blank, never inside an amount ("€ 12,50",
// "-€ 3,00", "€12,50") nor at kKeepTogether, so the printer never has to
// break it mid-word. A piece too long for a row of its own gives way at its
// name: one that ends in an amount keeps the amount whole and shortens
// what stands before it (shortenForPrint); any other breaks where the row
// ends, as the printer would have, so no text is lost.
QStringList printRows(const QString &line, int width);

}  // namespace velquarin
