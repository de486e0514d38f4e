#pragma once
#include "models/expense.h"
#include "models/ids.h"
#include "models/user.h"
#include "platform/image_picker.h"
#include "screen/screen_state.h"

#include <QStringList>
#include <QVariantList>

#include <QCoro/QCoroTask>

#include <optional>
#include <vector>

namespace velquarin {

// Records an expense of a branch ("/expenses/<branchId>"): cash that left
// the drawer, with its category, amount and VAT rate, the payment method,
// optional supplier, invoice number, notes and receipt photo. The member
// signed in at this till confirms the POS PIN first (one without a PIN is let
// in); after each saved expense the form and the PIN start again.
//
// Amounts are read strictly (readExpenseAmount): what is saved is exactly
// what was typed. A payment-method list that failed to load is loaded again
// when the screen opens.
class ExpensesScreenState : public ScreenState {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString branchId READ branchId WRITE setBranchId NOTIFY branchChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(bool pinConfirmed READ pinConfirmed NOTIFY pinChanged)
    Q_PROPERTY(QString staffName READ staffName NOTIFY pinChanged)
    Q_PROPERTY(QStringList categories READ categories CONSTANT)
    Q_PROPERTY(QString category READ category WRITE setCategory NOTIFY formChanged)
    // [{label, value}]
    Q_PROPERTY(QVariantList vatChoices READ vatChoices CONSTANT)
    Q_PROPERTY(double vatRate READ vatRate WRITE setVatRate NOTIFY formChanged)
    // [{id, name, icon, selected}]
    Q_PROPERTY(QVariantList paymentMethods READ paymentMethodRows NOTIFY formChanged)
    Q_PROPERTY(QString paymentMethodId READ paymentMethodId NOTIFY formChanged)
    Q_PROPERTY(QString description READ description WRITE setDescription NOTIFY formChanged)
    Q_PROPERTY(QString amount READ amount WRITE setAmount NOTIFY formChanged)
    Q_PROPERTY(QString supplier READ supplier WRITE setSupplier NOTIFY formChanged)
    Q_PROPERTY(QString invoiceNumber READ invoiceNumber WRITE setInvoiceNumber NOTIFY formChanged)
    Q_PROPERTY(QString notes READ notes WRITE setNotes NOTIFY formChanged)
    // Shown only after a save attempt.
    Q_PROPERTY(QString descriptionError READ descriptionError NOTIFY formChanged)
    Q_PROPERTY(QString amountError READ amountError NOTIFY formChanged)
    // "data:image/jpeg;base64,…" or empty.
    Q_PROPERTY(QString receiptPhoto READ receiptPhoto NOTIFY photoChanged)

public:
    explicit ExpensesScreenState(QObject *parent = nullptr);
    ~ExpensesScreenState() override;

    QString branchId() const { return m_branchId.toRoute(); }
    void setBranchId(const QString &id);
    bool busy() const { return m_busy; }
    bool pinConfirmed() const { return m_pinConfirmed; }
    QString staffName() const;
    static QStringList categories();
    QString category() const { return m_category; }
    void setCategory(const QString &category);
    static QVariantList vatChoices();
    double vatRate() const { return m_vatRate; }
    void setVatRate(double rate);
    QVariantList paymentMethodRows() const;
    QString paymentMethodId() const { return m_paymentMethodId.value_or(QString()); }
    QString description() const { return m_description; }
    void setDescription(const QString &text);
    QString amount() const { return m_amount; }
    void setAmount(const QString &text);
    QString supplier() const { return m_supplier; }
    void setSupplier(const QString &text);
    QString invoiceNumber() const { return m_invoiceNumber; }
    void setInvoiceNumber(const QString &text);
    QString notes() const { return m_notes; }
    void setNotes(const QString &text);
    QString descriptionError() const;
    QString amountError() const;
    QString receiptPhoto() const { return m_photo.value_or(QString()); }

    Q_INVOKABLE void back();
    // "Rechnung scannen": the supplier-invoice capture of this branch.
    Q_INVOKABLE void scanInvoice();
    Q_INVOKABLE void choosePaymentMethod(const QString &id);
    Q_INVOKABLE void showPinDialog() { startIdle(confirmPin()); }
    Q_INVOKABLE void submit() { startIdle(submitExpense()); }
    Q_INVOKABLE void takePicture() { startIdle(pickPhoto(ImageSource::Camera)); }
    Q_INVOKABLE void pickImage() { startIdle(pickPhoto(ImageSource::Gallery)); }
    Q_INVOKABLE void removeImage();

    QCoro::Task<void> loadPaymentMethods();
    QCoro::Task<void> confirmPin();
    QCoro::Task<void> submitExpense();
    QCoro::Task<void> pickPhoto(ImageSource source);

signals:
    void branchChanged();
    void busyChanged();
    void pinChanged();
    void formChanged();
    void photoChanged();

protected:
    void onAttached() override;

private:
    void startIdle(QCoro::Task<void> task);
    void setBusy(bool busy);
    void resetForm();

    BranchId m_branchId;
    bool m_busy = false;
    bool m_pinConfirmed = false;
    std::optional<StaffMember> m_member;
    QString m_category;
    double m_vatRate = 0.2;
    std::vector<ExpensePaymentMethod> m_methods;
    std::optional<QString> m_paymentMethodId;
    QString m_description, m_amount, m_supplier, m_invoiceNumber, m_notes;
    bool m_validated = false;
    std::optional<QString> m_photo;
};

}  // namespace velquarin
