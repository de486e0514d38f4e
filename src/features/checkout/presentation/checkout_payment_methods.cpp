#include "checkout/presentation/checkout_payment_methods.h"

#include <algorithm>

namespace velquarin {

void CheckoutPaymentMethods::setCore(CheckoutCore *core)
{
    if (!attachPart(m_core, core, this, &CheckoutPaymentMethods::changed))
        return;
    emit coreChanged();
    emit changed();
}

QString CheckoutPaymentMethods::icon(const PaymentMethod &m)
{
    const QString key = m.icon.value_or(QString()).toLower();
    if (key.isEmpty()) {
        if (m.isCash)
            return QStringLiteral("payments");
        if (m.isSumUp && !m.isCard)
            return QStringLiteral("contactless");
        return QStringLiteral("credit_card");
    }
    static const QList<QPair<QStringList, QString>> table{
        {{"money", "cash"}, "payments"},
        {{"credit_card", "card", "payment"}, "credit_card"},
        {{"wallet"}, "account_balance_wallet"},
        {{"qr_code", "qr"}, "qr_code"},
        {{"contactless"}, "contactless"},
        {{"phone", "mobile"}, "smartphone"},
        {{"euro"}, "euro"},
        {{"account_balance", "bank"}, "account_balance"},
        {{"receipt"}, "receipt"},
    };
    for (const auto &[keys, icon] : table) {
        if (keys.contains(key))
            return icon;
    }
    return QStringLiteral("credit_card");
}

QVariantList CheckoutPaymentMethods::methods() const
{
    QVariantList out;
    if (!m_core)
        return out;
    const CheckoutData &s = m_core->state;
    for (const PaymentMethod &m : s.paymentMethods)
        out << QVariantMap{{QStringLiteral("id"), m.id},
                           {QStringLiteral("name"), m.name},
                           {QStringLiteral("icon"), icon(m)},
                           {QStringLiteral("isDefault"), m.isDefault},
                           {QStringLiteral("selected"), !s.isSplitPayment && s.selectedPaymentMethod &&
                                                            s.selectedPaymentMethod->id == m.id}};
    return out;
}

QString CheckoutPaymentMethods::selectedId() const
{
    return m_core && m_core->state.selectedPaymentMethod ? m_core->state.selectedPaymentMethod->id : QString();
}

void CheckoutPaymentMethods::select(const QString &id)
{
    if (!m_core)
        return;
    CheckoutData &s = m_core->state;
    const auto it = std::find_if(s.paymentMethods.begin(), s.paymentMethods.end(),
                                 [&](const PaymentMethod &m) { return m.id == id; });
    if (it == s.paymentMethods.end())
        return;
    s.selectedPaymentMethod = *it;
    m_core->leaveSplitMode();
    emit m_core->changed();
}

}  // namespace velquarin
