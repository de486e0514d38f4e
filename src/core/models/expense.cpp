/*
 * Reads the payment methods for expenses and checks amounts typed by hand. expenseAmountError
 * decides through readExpenseAmount, so the error shown and the amount accepted cannot disagree.
 */
#include "models/expense.h"

#include "utils/json_reader.h"

#include <QRegularExpression>

#include <cmath>

namespace velquarin {

ExpensePaymentMethod ExpensePaymentMethod::fromJson(const QJsonObject &json)
{
    const JsonReader r(json, QStringLiteral("ExpensePaymentMethod"));
    ExpensePaymentMethod m;
    m.id = r.requireString(QStringLiteral("id"));
    m.name = r.requireString(QStringLiteral("name"));
    m.isDefault = r.boolOr(QStringLiteral("isDefault"), false);
    m.isCash = r.boolOr(QStringLiteral("isCash"), false);
    m.isCard = r.boolOr(QStringLiteral("isCard"), false);
    return m;
}

std::vector<ExpensePaymentMethod> expensePaymentMethodsFromJson(const QJsonValue &answer)
{
    if (answer.isArray()) {
        // The reader works on an object, so the bare list is wrapped as its "payments"; the
        // entries then go through the same fromJson as in the other shape.
        const JsonReader r(QJsonObject{{QStringLiteral("payments"), answer}}, QStringLiteral("ExpensePaymentMethods"));
        return r.requireList<ExpensePaymentMethod>(QStringLiteral("payments"), &ExpensePaymentMethod::fromJson);
    }
    if (!answer.isObject())
        throw JsonFormatError(QStringLiteral("ExpensePaymentMethods: the answer is neither a list nor an object"));
    const JsonReader r(answer.toObject(), QStringLiteral("ExpensePaymentMethods"));
    return r.listOr<ExpensePaymentMethod>(QStringLiteral("payments"), &ExpensePaymentMethod::fromJson);
}

std::optional<double> readExpenseAmount(const QString &text)
{
    // Separator and decimals are optional only together: "12" and "12,5" match, "12," and ",5" do
    // not.
    static const QRegularExpression pattern(QStringLiteral("^([0-9]+)(?:[.,]([0-9]{1,2}))?$"));
    const QRegularExpressionMatch m = pattern.match(text.trimmed());
    if (!m.hasMatch())
        return std::nullopt;
    bool ok = false;
    const double value = (m.captured(1) + u'.' + (m.captured(2).isEmpty() ? QStringLiteral("0") : m.captured(2))).toDouble(&ok);
    // "0" and "0,00" match the pattern and are refused here, as is a run of digits too long for a
    // double.
    if (!ok || !std::isfinite(value) || value <= 0)
        return std::nullopt;
    return value;
}

QString expenseAmountError(const QString &text)
{
    if (text.trimmed().isEmpty())
        return QStringLiteral("Bitte Betrag eingeben");
    return readExpenseAmount(text) ? QString() : QStringLiteral("Ungültiger Betrag");
}

}  // namespace velquarin
