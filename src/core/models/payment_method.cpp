/*
 * Reads a payment method from JSON, with flags the answer leaves out taken as false, and works out
 * from the provider text and the SumUp flag which card terminal serves it.
 */
#include "models/payment_method.h"

#include "utils/json_reader.h"

namespace velquarin {

PaymentMethod PaymentMethod::fromJson(const QJsonObject &json)
{
    const JsonReader r(json, QStringLiteral("PaymentMethod"));
    PaymentMethod m;
    m.id = r.requireString(QStringLiteral("id"));
    m.name = r.requireString(QStringLiteral("name"));
    m.isDefault = r.boolOr(QStringLiteral("isDefault"), false);
    m.isCash = r.boolOr(QStringLiteral("isCash"), false);
    m.isCard = r.boolOr(QStringLiteral("isCard"), false);
    m.isTip = r.boolOr(QStringLiteral("isTip"), false);
    m.isDisabled = r.boolOr(QStringLiteral("isDisabled"), false);
    r.optBool(QStringLiteral("isExpense"));  // checked, not kept
    m.isSumUp = r.boolOr(QStringLiteral("isSumUp"), false);
    m.terminalProvider = r.optString(QStringLiteral("terminalProvider"));
    m.icon = r.optString(QStringLiteral("icon"));
    return m;
}

std::optional<QString> PaymentMethod::resolvedTerminalProvider() const
{
    // An empty text counts as no provider, so "" with isSumUp set gives "sumup", while a filled
    // provider wins over the flag.
    if (terminalProvider && !terminalProvider->isEmpty())
        return terminalProvider;
    if (isSumUp)
        return QStringLiteral("sumup");
    return std::nullopt;
}

}  // namespace velquarin
