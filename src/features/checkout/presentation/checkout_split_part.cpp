/*
 * Presents the parts of a split payment as list rows, reading and changing them directly in the
 * core's state instead of keeping a copy. An edit changes the parts, tells the list's views which
 * rows or roles are affected, and then fires partsChanged() and the core's changed(), so that
 * totals and the rest of the screen follow. Without a core the list is empty and edits do nothing.
 * Typed amounts are read as whole cents and stored as doubles.
 */
#include "checkout/presentation/checkout_split_part.h"

#include "utils/money.h"

#include <algorithm>

namespace velquarin {

CheckoutSplitPart::CheckoutSplitPart(CheckoutCore *core, QObject *parent) : QAbstractListModel(parent), ScreenPart(this)
{
    setCore(core);
}

void CheckoutSplitPart::setCore(CheckoutCore *core)
{
    if (this->core() == core)
        return;
    // The rows are read through the core, so switching it replaces them all and needs a full reset
    // around the switch.
    beginResetModel();
    setHost(core);
    if (core)
        connect(core, &CheckoutCore::changed, this, &CheckoutSplitPart::changed);
    endResetModel();
    emit coreChanged();
    emit changed();
}

void CheckoutSplitPart::refresh()
{
    // Nothing changes between the two calls: this is for parts already altered elsewhere, and
    // makes the views read every row again.
    beginResetModel();
    endResetModel();
    emit changed();
}

QVariantList CheckoutSplitPart::methodChoices() const
{
    QVariantList out;
    if (!core())
        return out;
    for (const PaymentMethod &m : core()->state.paymentMethods) {
        if (!m.isSumUp)
            out << QVariantMap{{QStringLiteral("id"), m.id}, {QStringLiteral("name"), m.name}};
    }
    return out;
}

QString CheckoutSplitPart::remainingText() const
{
    // The excess is a positive number of cents, so the minus sign is added by hand: 640 becomes
    // 6.40 behind a minus.
    if (const qint64 over = overCents(); over > 0)
        return u'-' + formatCurrency(double(over) / 100.0);
    return formatCurrency(remaining());
}

QString CheckoutSplitPart::overText() const
{
    const qint64 over = overCents();
    if (over <= 0)
        return {};
    // Money handed over beyond the bill (the guest's 50,00 for 43,60) is
    // change, not a payment: the parts pay the bill, no more.
    const QString by = formatCurrency(double(over) / 100.0);
    // arg() replaces both %1 at once. For 50,00 on a bill of 43,60 the excess is 640 cents, so
    // both places show 6.40.
    return QStringLiteral("Die Zahlungen sind %1 höher als der Betrag – bitte eine Zahlung um %1 verringern "
                          "(Rückgeld ist keine Zahlung).")
        .arg(by);
}
QString CheckoutSplitPart::amountDueText() const { return formatCurrency(core() ? core()->amountDue() : 0); }

int CheckoutSplitPart::rowCount(const QModelIndex &parent) const
{
    // A valid parent means a row is asked for its children; a flat list has none.
    return parent.isValid() || !core() ? 0 : static_cast<int>(core()->state.paymentSplits.size());
}

QString CheckoutSplitPart::amountText(double amount)
{
    // Zero gives an empty field, not a written-out 0.
    return amount > 0 ? formatAmount(amount) : QString();
}

QString CheckoutSplitPart::cardNote(const std::optional<PaymentMethod> &method)
{
    // Either sign is enough for the note: the method is marked as card, or a terminal provider is
    // found for it.
    if (!method || (!method->isCard && !method->resolvedTerminalProvider()))
        return {};
    return QStringLiteral("Am Kartenterminal von Hand kassieren – die Split-Zahlung startet kein Terminal.");
}

QVariant CheckoutSplitPart::data(const QModelIndex &index, int role) const
{
    // The accesses below rely on validRow() having ruled out a missing core and a row beyond the
    // parts.
    if (!index.isValid() || !validRow(index.row()))
        return {};
    const PaymentSplitEntry &part = core()->state.paymentSplits[static_cast<size_t>(index.row())];
    switch (role) {
    case MethodIdRole: return part.method ? part.method->id : QString();
    case MethodNameRole: return part.method ? part.method->name : QString();
    case AmountTextRole: return amountText(part.amount);
    case AmountRole: return part.amount;
    case CardNoteRole: return cardNote(part.method);
    case AmountErrorRole: return part.amountError;
    default: return {};
    }
}

QHash<int, QByteArray> CheckoutSplitPart::roleNames() const
{
    return {{MethodIdRole, "methodId"}, {MethodNameRole, "methodName"}, {AmountTextRole, "amountText"},
            {AmountRole, "amount"}, {CardNoteRole, "cardNote"}, {AmountErrorRole, "amountError"}};
}

void CheckoutSplitPart::setSplitMode(bool on)
{
    if (!core())
        return;
    CheckoutData &s = core()->state;
    beginResetModel();
    s.isSplitPayment = on;
    // Cleared in both directions, so a method chosen earlier does not survive the switch.
    s.selectedPaymentMethod = std::nullopt;
    s.paymentSplits.clear();
    if (on) {
        PaymentSplitEntry first;
        // With no methods loaded the first part has none, and its id and name read as empty.
        if (!s.paymentMethods.empty())
            first.method = s.paymentMethods.front();
        // With 43.60 due, switching on gives a single part of 43.60; switching off leaves no
        // parts.
        first.amount = core()->amountDue();
        s.paymentSplits.push_back(std::move(first));
    }
    endResetModel();
    emit partsChanged();
    emit core()->changed();
}

void CheckoutSplitPart::addPart()
{
    if (!core())
        return;
    // The new row's index is the count before the insertion: with two parts it is 2. The model
    // must announce it before the list grows.
    const int row = rowCount();
    beginInsertRows({}, row, row);
    core()->state.paymentSplits.push_back(PaymentSplitEntry{});
    endInsertRows();
    emit partsChanged();
    emit core()->changed();
}

void CheckoutSplitPart::removePart(int row)
{
    // The last part stays; only setSplitMode(false) empties the list.
    if (!validRow(row) || core()->state.paymentSplits.size() < 2)
        return;
    beginRemoveRows({}, row, row);
    core()->state.paymentSplits.erase(core()->state.paymentSplits.begin() + row);
    endRemoveRows();
    emit partsChanged();
    emit core()->changed();
}

void CheckoutSplitPart::setMethod(int row, const QString &methodId)
{
    if (!validRow(row))
        return;
    const auto &methods = core()->state.paymentMethods;
    const auto it = std::find_if(methods.begin(), methods.end(), [&](const PaymentMethod &m) { return m.id == methodId; });
    // An unknown id leaves the part's method as it was.
    if (it == methods.end())
        return;
    // The part keeps its own copy, so a later change to the method list does not reach it. The
    // card note depends on the method and is announced with it.
    core()->state.paymentSplits[static_cast<size_t>(row)].method = *it;
    emit dataChanged(index(row), index(row), {MethodIdRole, MethodNameRole, CardNoteRole});
    emit partsChanged();
    emit core()->changed();
}

void CheckoutSplitPart::setAmountText(int row, const QString &text)
{
    if (!validRow(row))
        return;
    // The one reader of a typed amount (the checkout's, the terminal
    // functions'): a text it refuses counts 0 and says why beside the field.
    const TypedAmount typed = readTypedAmount(text);
    PaymentSplitEntry &part = core()->state.paymentSplits[static_cast<size_t>(row)];
    part.amount = typed.cents ? double(*typed.cents) / 100.0 : 0;
    part.amountError = typed.error;
    // AmountTextRole is left out on purpose: a refused text counts as 0, whose amountText() is
    // empty, and announcing it could wipe the field during typing.
    emit dataChanged(index(row), index(row), {AmountRole, AmountErrorRole});
    emit partsChanged();
    emit core()->changed();
}

void CheckoutSplitPart::setHalf(int row)
{
    if (!validRow(row))
        return;
    // Half of the whole amount due, whatever the other parts already hold.
    core()->state.paymentSplits[static_cast<size_t>(row)].amount = halfOfAmountDue(core()->amountDue());
    core()->state.paymentSplits[static_cast<size_t>(row)].amountError.clear();
    // Here the figure does not come from the field, so the text role is announced as well and the
    // field shows the new amount.
    emit dataChanged(index(row), index(row), {AmountRole, AmountTextRole, AmountErrorRole});
    emit partsChanged();
    emit core()->changed();
}

}  // namespace velquarin
