#pragma once
// The fields of the expenses screen: category, description, amount, VAT
// rate, supplier, invoice number and notes, and the field messages after a
// save attempt. The fields live in the screen (its save sends them and
// starts them again); this part is the form's view of them and the only
// place that edits them. ExpensesScreen.qml declares it over the screen
// (`screen: expenses`).
#include "expenses/presentation/expenses_screen_state.h"

#include "screen/screen_part.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace velquarin {

class ExpenseFormPart : public QObject, public velquarin::ScreenPart {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(velquarin::ExpensesScreenState *screen READ screen WRITE setScreen NOTIFY screenChanged)
    Q_PROPERTY(QStringList categories READ categories CONSTANT)
    Q_PROPERTY(QString category READ category WRITE setCategory NOTIFY changed)
    // [{label, value}]
    Q_PROPERTY(QVariantList vatChoices READ vatChoices CONSTANT)
    Q_PROPERTY(double vatRate READ vatRate WRITE setVatRate NOTIFY changed)
    Q_PROPERTY(QString description READ description WRITE setDescription NOTIFY changed)
    Q_PROPERTY(QString amount READ amount WRITE setAmount NOTIFY changed)
    Q_PROPERTY(QString supplier READ supplier WRITE setSupplier NOTIFY changed)
    Q_PROPERTY(QString invoiceNumber READ invoiceNumber WRITE setInvoiceNumber NOTIFY changed)
    Q_PROPERTY(QString notes READ notes WRITE setNotes NOTIFY changed)
    // Shown only after a save attempt.
    Q_PROPERTY(QString descriptionError READ descriptionError NOTIFY changed)
    Q_PROPERTY(QString amountError READ amountError NOTIFY changed)
public:
    explicit ExpenseFormPart(QObject *parent = nullptr) : QObject(parent), ScreenPart(this) {}

    ExpensesScreenState *screen() const { return host<ExpensesScreenState>(); }
    void setScreen(ExpensesScreenState *screen);

    static QStringList categories() { return ExpenseDraft::categories(); }
    static QVariantList vatChoices();
    QString category() const { return draft().category; }
    void setCategory(const QString &category);
    double vatRate() const { return draft().vatRate; }
    void setVatRate(double rate);
    QString description() const { return draft().description; }
    void setDescription(const QString &text);
    QString amount() const { return draft().amount; }
    void setAmount(const QString &text);
    QString supplier() const { return draft().supplier; }
    void setSupplier(const QString &text);
    QString invoiceNumber() const { return draft().invoiceNumber; }
    void setInvoiceNumber(const QString &text);
    QString notes() const { return draft().notes; }
    void setNotes(const QString &text);
    QString descriptionError() const { return draft().descriptionError(); }
    QString amountError() const { return draft().amountError(); }

protected:
    void refresh() override { emit changed(); }

signals:
    void screenChanged();
    void changed();

private:
    // The screen's fields; empty ones without a screen.
    const ExpenseDraft &draft() const;
    // Edits one field of the screen's draft; the screen tells every view.
    template <typename Value>
    void edit(Value ExpenseDraft::*field, const Value &value);
};

}  // namespace velquarin
