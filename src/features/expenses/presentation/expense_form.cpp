/*
 * Gives the expense form its view of the draft held by ExpensesScreenState; no field is stored
 * here. Reads go through draft(), writes through edit(), which hands the change to the screen. The
 * screen's formChanged then comes back as changed, so the bound fields read their values again.
 */
#include "expenses/presentation/expense_form.h"


namespace velquarin {

void ExpenseForm::setScreen(ExpensesScreenState *screen)
{
    if (!setHost(screen))
        return;
    if (screen)
        connect(screen, &ExpensesScreenState::formChanged, this, &ExpenseForm::changed);
    emit screenChanged();
    emit changed();
}

// The static empty draft gives the returned reference something that outlives the call when no
// screen is set.
const ExpenseDraft &ExpenseForm::draft() const
{
    static const ExpenseDraft empty;
    return screen() ? screen()->draft() : empty;
}

// An equal value stops here, so a field writing back what it just read raises no further
// formChanged.
template <typename Value>
void ExpenseForm::edit(Value ExpenseDraft::*field, const Value &value)
{
    if (screen() && screen()->draft().*field != value)
        screen()->editDraft([&](ExpenseDraft &d) { d.*field = value; });
}

QVariantList ExpenseForm::vatChoices()
{
    QVariantList choices;
    for (const auto &[label, value] : ExpenseDraft::vatRates())
        choices << QVariantMap{{QStringLiteral("label"), label}, {QStringLiteral("value"), value}};
    return choices;
}

void ExpenseForm::setCategory(const QString &category)
{
    if (categories().contains(category))
        edit(&ExpenseDraft::category, category);
}

// Both sides are shifted by 1 because qFuzzyCompare is unreliable against 0, which the "0%" rate
// needs. The listed value is stored, not the argument; a rate outside the list, say 0.15, changes
// nothing.
void ExpenseForm::setVatRate(double rate)
{
    for (const auto &choice : ExpenseDraft::vatRates()) {
        if (qFuzzyCompare(1 + choice.second, 1 + rate))
            edit(&ExpenseDraft::vatRate, choice.second);
    }
}

void ExpenseForm::setDescription(const QString &text) { edit(&ExpenseDraft::description, text); }
void ExpenseForm::setAmount(const QString &text) { edit(&ExpenseDraft::amount, text); }
void ExpenseForm::setSupplier(const QString &text) { edit(&ExpenseDraft::supplier, text); }
void ExpenseForm::setInvoiceNumber(const QString &text) { edit(&ExpenseDraft::invoiceNumber, text); }
void ExpenseForm::setNotes(const QString &text) { edit(&ExpenseDraft::notes, text); }

}  // namespace velquarin
