/*
 * Lets the view edit the discount fields of the hosting core and derives its labels and visibility
 * from them. The typed text may differ from the discount in force: with 10 applied and 20 typed,
 * the summary still says 10% until apply() accepts the new number. Setters write the state and
 * emit the core's changed signal, which setCore() forwards to this part's own, so the properties
 * are read again.
 */
#include "checkout/presentation/checkout_discount_part.h"

#include "utils/money.h"

#include <cmath>

namespace velquarin {

namespace {
const QString kPercent = QStringLiteral("percent");
const QString kAmount = QStringLiteral("amount");
}  // namespace

void CheckoutDiscountPart::setCore(CheckoutCore *core)
{
    // When setHost() returns false, nothing is connected or announced.
    if (!setHost(core))
        return;
    if (core)
        connect(core, &CheckoutCore::changed, this, &CheckoutDiscountPart::changed);
    emit coreChanged();
    emit changed();
}

// Either condition is enough, so an applied discount stays visible without the open flag.
bool CheckoutDiscountPart::shown() const
{
    return core() && (core()->state.showDiscountSection || core()->state.discountValue > 0);
}

QString CheckoutDiscountPart::type() const { return core() ? core()->state.discountType : kPercent; }
QString CheckoutDiscountPart::text() const { return core() ? core()->state.discountText : QString(); }
bool CheckoutDiscountPart::applied() const { return core() && core()->state.discountValue > 0; }

QString CheckoutDiscountPart::fieldLabel() const
{
    return type() == kPercent ? QStringLiteral("Rabatt in %") : QStringLiteral("Rabatt in EUR");
}

// The chips return once the discount is removed, as they show only in percent mode with nothing
// applied.
bool CheckoutDiscountPart::quickChipsShown() const { return type() == kPercent && !applied(); }

QString CheckoutDiscountPart::summary() const
{
    // Also covers the missing core, since applied() is false then; the lines below can use core()
    // directly.
    if (!applied())
        return {};
    const CheckoutData &s = core()->state;
    const QString euros = formatCurrency(manualDiscountAmount(core()->totals().grossTotal, s.reductions()));
    if (s.discountType != kPercent)
        return QStringLiteral("Rabatt: -") + euros;
    const double v = s.discountValue;
    // The floor test finds whole numbers: 15 prints as "15", 7.5 as "7.50".
    const QString percent = v == std::floor(v) ? QString::number(v, 'f', 0) : QString::number(v, 'f', 2);
    return QStringLiteral("Rabatt ") + percent + QStringLiteral("%: -") + euros;
}

void CheckoutDiscountPart::setText(const QString &text)
{
    if (!core() || text == core()->state.discountText)
        return;
    // Only the text changes; the discount in force keeps its value until apply().
    core()->state.discountText = text;
    emit core()->changed();
}

bool CheckoutDiscountPart::apply()
{
    if (!core())
        return false;
    CheckoutData &s = core()->state;
    const std::optional<double> v = parseTypedAmount(s.discountText);  // "," is a decimal point; finite only
    QString refusal;
    if (!v || !(*v > 0)) {
        // The checks go from the input alone to the bill, and the first that fails supplies the
        // message.
        refusal = QStringLiteral("Bitte einen gültigen Rabatt-Wert eingeben.");
    } else if (s.discountType == kPercent && *v > 100) {
        // Exactly 100 passes; 100.5 is refused.
        refusal = QStringLiteral("Maximal 100% Rabatt möglich.");
    } else {
        // More than the bill would turn it into a payout; a bill with
        // nothing left to pay (a deposit return) takes no discount.
        const double ceiling = discountCeiling(core()->totals().grossTotal, s.reductions());
        // The comparison with the ceiling applies to euro amounts only, because a percentage is no
        // sum of money; a ceiling of zero or less refuses both types.
        if (!(ceiling > 0) || (s.discountType == kAmount && roundMoney(*v) > roundMoney(ceiling)))
            refusal = QStringLiteral("Ungültiger Rabatt");
    }
    if (!refusal.isEmpty()) {
        emit refused(refusal);
        core()->snack(refusal, MessageKind::Warning);
        return false;
    }
    s.discountValue = *v;
    emit core()->changed();
    return true;
}

void CheckoutDiscountPart::applyQuick(int percent)
{
    // Accepts 1 to 100 and silently ignores the rest, unlike apply(), which reports a refusal.
    if (!core() || percent <= 0 || percent > 100)
        return;
    CheckoutData &s = core()->state;
    // The field gets the same number, so text and discount agree after a tap.
    s.discountText = QString::number(percent);
    s.discountValue = percent;
    emit core()->changed();
}

void CheckoutDiscountPart::setType(const QString &type)
{
    // Choosing the type already set returns here and so keeps the discount; unknown types are
    // ignored.
    if (!core() || (type != kPercent && type != kAmount) || type == core()->state.discountType)
        return;
    CheckoutData &s = core()->state;
    s.discountType = type;
    s.discountValue = 0;
    s.discountText.clear();
    emit core()->changed();
}

void CheckoutDiscountPart::clear()
{
    if (!core())
        return;
    CheckoutData &s = core()->state;
    s.showDiscountSection = false;
    s.discountText.clear();
    s.discountValue = 0;
    // Back to percent, so the next opening starts with the quick chips.
    s.discountType = kPercent;
    emit core()->changed();
}

void CheckoutDiscountPart::tapChip()
{
    if (!core())
        return;
    if (shown())
        clear();
    else
        open();
}

void CheckoutDiscountPart::open()
{
    if (!core())
        return;
    // Type and text are left as they are; opening applies nothing.
    core()->state.showDiscountSection = true;
    emit core()->changed();
}

}  // namespace velquarin
