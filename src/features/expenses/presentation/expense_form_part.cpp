/*
 * Connects form fields to the one draft in ExpensesScreenState, so that an edit made here and a
 * reset made by the screen both reach the fields by the same signal. Setters pass through edit()
 * to the screen's editDraft(), whose formChanged is relayed as changed.
 */
#include "expenses/presentation/expense_form_part.h"


namespace velquarin {

// When setHost() returns false nothing is connected or emitted. Otherwise changed follows
// screenChanged, since every field now reads from another draft, or from the empty one.
void ExpenseFormPart::setScreen(ExpensesScreenState *screen)
{
    if (!setHost(screen))
        return;
    if (screen)
        connect(screen, &ExpensesScreenState::formChanged, this, &ExpenseFormPart::changed);
    emit screenChanged();
    emit changed();
}

const ExpenseDraft &ExpenseFormPart::draft() const
{
    static const ExpenseDraft empty;
    return screen() ? screen()->draft() : empty;
}

// The member pointer picks the field, so one comparison and one write serve all setters. Without a
// screen the edit is dropped.
template <typename Value>
void ExpenseFormPart::edit(Value ExpenseDraft::*field, const Value &value)
{
    if (screen() && screen()->draft().*field != value)
        screen()->editDraft([&](ExpenseDraft &d) { d.*field = value; });
}

QVariantList ExpenseFormPart::vatChoices()
{
    QVariantList choices;
    for (const auto &[label, value] : ExpenseDraft::vatRates())
        choices << QVariantMap{{QStringLiteral("label"), label}, {QStringLiteral("value"), value}};
    return choices;
}

// A text outside the fixed list is ignored and the draft keeps its category.
void ExpenseFormPart::setCategory(const QString &category)
{
    if (categories().contains(category))
        edit(&ExpenseDraft::category, category);
}

void ExpenseFormPart::setVatRate(double rate)
{
    // Comparing 1 + rate makes the zero rate work: 1.0 matches 1.0, while 1.1 and 1.2 stay apart.
    for (const auto &choice : ExpenseDraft::vatRates()) {
        if (qFuzzyCompare(1 + choice.second, 1 + rate))
            edit(&ExpenseDraft::vatRate, choice.second);
    }
}

void ExpenseFormPart::setDescription(const QString &text) { edit(&ExpenseDraft::description, text); }
void ExpenseFormPart::setAmount(const QString &text) { edit(&ExpenseDraft::amount, text); }
void ExpenseFormPart::setSupplier(const QString &text) { edit(&ExpenseDraft::supplier, text); }
void ExpenseFormPart::setInvoiceNumber(const QString &text) { edit(&ExpenseDraft::invoiceNumber, text); }
void ExpenseFormPart::setNotes(const QString &text) { edit(&ExpenseDraft::notes, text); }

}  // namespace velquarin
