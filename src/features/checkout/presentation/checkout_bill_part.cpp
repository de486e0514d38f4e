/*
 * Turns the core's cart, totals and reductions into the texts and rows the bill view binds to.
 * Nearly everything is computed on read, so the getters hold no state and follow the core through
 * the `changed` signal. The lines are the exception: they live in a list model that is rebuilt
 * from the cart on each `changed`. Setting a core forwards its signal into this one, which drives
 * both the bindings and the model.
 */
#include "checkout/presentation/checkout_bill_part.h"

#include "checkout/models/checkout_preview.h"
#include "checkout/presentation/checkout_payment_methods_part.h"

#include "utils/diffing_list_model.h"
#include "utils/money.h"

namespace velquarin {

// One line of the bill.
struct CheckoutLineRow {
    QString key;
    QString name;
    qint64 quantity = 0;
    QString unitPriceText;
    QString totalText;
    QVariantList sides;  // {name, priceText, minus}
    QString notes;
    // Compares all fields, so a new quantity or note makes two rows with the same key unequal.
    bool operator==(const CheckoutLineRow &) const = default;
};

CheckoutBillPart::CheckoutBillPart(QObject *parent)
    : QObject(parent), ScreenPart(this),
      m_lines(std::make_unique<DiffingListModel<CheckoutLineRow, QString>>(
          [](const CheckoutLineRow &r) { return r.key; },
          QList<DiffingListModel<CheckoutLineRow, QString>::Role>{
              {"name", [](const CheckoutLineRow &r) { return QVariant(r.name); }},
              {"quantity", [](const CheckoutLineRow &r) { return QVariant(r.quantity); }},
              {"unitPriceText", [](const CheckoutLineRow &r) { return QVariant(r.unitPriceText); }},
              {"totalText", [](const CheckoutLineRow &r) { return QVariant(r.totalText); }},
              {"sides", [](const CheckoutLineRow &r) { return QVariant(r.sides); }},
              {"notes", [](const CheckoutLineRow &r) { return QVariant(r.notes); }}}))
{
    // Connected in the constructor, ahead of outside listeners, so the model is already up to date
    // when their slots run.
    connect(this, &CheckoutBillPart::changed, this, &CheckoutBillPart::refreshLines);
}

// Defined here because the header only forward-declares the list model, and the unique_ptr needs
// the full type to delete it.
CheckoutBillPart::~CheckoutBillPart() = default;

void CheckoutBillPart::setCore(CheckoutCore *core)
{
    if (!setHost(core))
        return;
    if (core)
        connect(core, &CheckoutCore::changed, this, &CheckoutBillPart::changed);
    emit coreChanged();
    // Assigning a core does not make the core signal, so this first `changed` fills the lines and
    // refreshes the bindings.
    emit changed();
}

QString CheckoutBillPart::seatName() const
{
    return core() && core()->state.seat ? core()->state.seat->name : QStringLiteral("Tisch");
}

QObject *CheckoutBillPart::linesModel() const { return m_lines.get(); }

bool CheckoutBillPart::hasLines() const { return core() && core()->state.cart && !core()->state.cart->items.empty(); }

void CheckoutBillPart::refreshLines()
{
    std::vector<CheckoutLineRow> rows;
    if (core() && core()->state.cart) {
        int i = 0;
        for (const CartItem &line : core()->state.cart->items) {
            CheckoutLineRow row;
            // The position keeps two lines of the same product apart: "0|A" and "1|A". It also
            // means that removing a line gives the ones after it new keys, so "1|B" becomes "0|B".
            row.key = QString::number(i++) + u'|' + line.productId;
            row.name = line.productName;
            row.quantity = line.quantity;
            row.unitPriceText = formatCurrency(line.price);
            row.totalText = formatCurrency(calculateItemTotal(line));
            for (const PreviewSide &side : previewSides(line))
                row.sides << QVariantMap{{QStringLiteral("name"), side.name},
                                         {QStringLiteral("priceText"), side.priceText},
                                         {QStringLiteral("minus"), side.minus}};
            row.notes = line.notes.value_or(QString()).trimmed();
            rows.push_back(std::move(row));
        }
    }
    // Also runs with no rows, so a missing core or cart empties the list instead of leaving old
    // lines.
    m_lines->apply(std::move(rows));
}

// Without a core this is a formatted zero, while the voucher and discount texts become empty.
QString CheckoutBillPart::grossTotalText() const { return formatCurrency(core() ? core()->totals().grossTotal : 0); }
// Net and VAT of the bill after its discounts, as the receipt prints them.
QString CheckoutBillPart::netTotalText() const { return formatCurrency(core() ? core()->vat().net : 0); }

QVariantList CheckoutBillPart::taxLines() const
{
    QVariantList out;
    if (!core())
        return out;
    for (const auto &[rate, tax] : previewTaxRows(core()->vat()))
        out << QVariantMap{{QStringLiteral("rateText"), formatTaxRate(rate)}, {QStringLiteral("amountText"), formatCurrency(tax)}};
    return out;
}

QString CheckoutBillPart::voucherAmountText() const
{
    // Takes what the voucher pays of this bill, not the stored voucher amount; an empty text means
    // there is nothing to show.
    return core() && core()->voucherPaid() > 0 ? formatCurrency(core()->voucherPaid()) : QString();
}

QString CheckoutBillPart::voucherLabel() const
{
    return voucherRowLabel(core() ? core()->state.voucherCode : std::nullopt);
}

bool CheckoutBillPart::voucherIsDiscount() const
{
    // An unset type compares unequal, so a bill without a voucher gives false here.
    return core() && core()->state.voucherType == u"percentage" && core()->voucherPaid() > 0;
}

QString CheckoutBillPart::discountAmountText() const
{
    if (!core())
        return {};
    // Worked out from the gross total with all reductions passed along, voucher included, the same
    // set the net and the amount due are computed from.
    const double amount = manualDiscountAmount(core()->totals().grossTotal, core()->state.reductions());
    return amount > 0 ? formatCurrency(amount) : QString();
}

QString CheckoutBillPart::amountDueText() const { return formatCurrency(amountDue()); }

QString CheckoutBillPart::paymentMethodName() const
{
    return core() && core()->state.selectedPaymentMethod ? core()->state.selectedPaymentMethod->name : QString();
}

QString CheckoutBillPart::paymentMethodIcon() const
{
    return core() && core()->state.selectedPaymentMethod
               ? CheckoutPaymentMethodsPart::icon(*core()->state.selectedPaymentMethod)
               : QString();
}

}  // namespace velquarin
