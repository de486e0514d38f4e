#pragma once
// One checkout paid with several payment methods: the parts, their sum, what
// is left, and whether they may be paid (they meet the amount due to the
// cent and each has a method).
#include "models/payment_method.h"

#include <QString>

#include <optional>
#include <vector>

namespace velquarin {

struct PaymentSplitEntry {
    std::optional<PaymentMethod> method;  // none until one is chosen
    double amount = 0;                    // euros
    QString amountError;                  // why the typed amount was refused
};

double splitTotal(const std::vector<PaymentSplitEntry> &parts);
// Amount due less the parts, never below 0, reckoned in whole cents.
qint64 splitRemainingCents(const std::vector<PaymentSplitEntry> &parts, double amountDue);
double splitRemaining(const std::vector<PaymentSplitEntry> &parts, double amountDue);
// How far the parts go over the amount due, in whole cents; 0 when they do not.
qint64 splitOverCents(const std::vector<PaymentSplitEntry> &parts, double amountDue);
bool areSplitPaymentsValid(bool splitMode, const std::vector<PaymentSplitEntry> &parts, double amountDue);
// Half of the amount due, to two decimals as the editor shows it.
double halfOfAmountDue(double amountDue);

// A typed figure: "," read as ".", no grouping; none when it is not a number.
// (An amount of money a part pays is read by readTypedAmount.)
std::optional<double> parseTypedAmount(const QString &text);

}  // namespace velquarin
