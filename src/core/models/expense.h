#pragma once
#include <QJsonObject>
#include <QString>

#include <optional>
#include <vector>

namespace velquarin {

// A payment method as the expenses screen reads it.
struct ExpensePaymentMethod {
    QString id;
    QString name;
    bool isDefault = false;
    bool isCash = false;
    bool isCard = false;

    static ExpensePaymentMethod fromJson(const QJsonObject &json);
};

// GET /api/pos/payments as the expenses screen takes it: a bare list, or an
// object whose "payments" is the list (none: an empty list).
std::vector<ExpensePaymentMethod> expensePaymentMethodsFromJson(const QJsonValue &answer);

// An amount typed by hand: digits with at most one decimal separator ("," or
// "."), at most two decimals after it, above 0. Blanks around it are ignored.
// Anything else is no amount: "1.234" is not 1,234 € (nor 1.234), "1e3" and
// "inf" are no amounts at all.
std::optional<double> readExpenseAmount(const QString &text);
// The field's error for `text`: "Bitte Betrag eingeben", "Ungültiger Betrag" or empty.
QString expenseAmountError(const QString &text);

}  // namespace velquarin
