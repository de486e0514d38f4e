#include "checkout/presentation/checkout_payment_methods_part.h"

#include <algorithm>

namespace velquarin {

namespace {
const QString kSplitOnText = QStringLiteral("Split-Zahlung ist eingeschaltet – bitte die Zahlungsart jeder Zahlung im "
                                            "Split-Editor wählen oder „Split-Zahlung“ ausschalten");
}  // namespace

void CheckoutPaymentMethodsPart::setCore(CheckoutCore *core)
{
    if (!setHost(core))
        return;
    if (core)
        connect(core, &CheckoutCore::changed, this, &CheckoutPaymentMethodsPart::changed);
    emit coreChanged();
    emit changed();
}

QString CheckoutPaymentMethodsPart::icon(const PaymentMethod &m)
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

QVariantList CheckoutPaymentMethodsPart::methods() const
{
    QVariantList out;
    if (!core())
        return out;
    const CheckoutData &s = core()->state;
    for (const PaymentMethod &m : s.paymentMethods)
        out << QVariantMap{{QStringLiteral("id"), m.id},
                           {QStringLiteral("name"), m.name},
                           {QStringLiteral("icon"), icon(m)},
                           {QStringLiteral("isDefault"), m.isDefault},
                           {QStringLiteral("selected"), !s.isSplitPayment && s.selectedPaymentMethod &&
                                                            s.selectedPaymentMethod->id == m.id}};
    return out;
}

QString CheckoutPaymentMethodsPart::selectedId() const
{
    return core() && core()->state.selectedPaymentMethod ? core()->state.selectedPaymentMethod->id : QString();
}

void CheckoutPaymentMethodsPart::select(const QString &id)
{
    if (!core())
        return;
    CheckoutData &s = core()->state;
    const auto it = std::find_if(s.paymentMethods.begin(), s.paymentMethods.end(),
                                 [&](const PaymentMethod &m) { return m.id == id; });
    if (it == s.paymentMethods.end())
        return;
    // The parts the cashier typed stay: a chip does not drop them (and pay
    // the whole bill by itself); the switch ends split mode.
    if (s.isSplitPayment) {
        core()->snack(kSplitOnText, MessageKind::Warning);
        return;
    }
    s.selectedPaymentMethod = *it;
    emit core()->changed();
}

}  // namespace velquarin
