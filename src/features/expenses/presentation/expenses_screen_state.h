#pragma once
#include "models/expense.h"
#include "models/ids.h"
#include "models/user.h"
#include "platform/image_picker.h"
#include "screen/screen_state.h"

#include <QStringList>
#include <QVariantList>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace velquarin {

// The expense as typed so far.
struct ExpenseDraft {
    QString category = categories().first();
    double vatRate = 0.2;
    QString description, amount, supplier, invoiceNumber, notes;
    bool validated = false;  // a save was tried: the field messages show

    static QStringList categories();
    // {label, rate}
    static std::vector<std::pair<QString, double>> vatRates();
    QString descriptionError() const;
    QString amountError() const;
};

// Records an expense of a branch ("/expenses/<branchId>"): cash that left
// the drawer, with its category, amount and VAT rate, the payment method,
// optional supplier, invoice number, notes and receipt photo. The member
// signed in at this till confirms the POS PIN first (one without a PIN is let
// in); after each saved expense the form and the PIN start again.
//
// Amounts are read strictly (readExpenseAmount): what is saved is exactly
// what was typed. A payment-method list that failed to load is loaded again
// when the screen opens.
//
// The shell holds the PIN, the payment method, the photo and the save; the
// page declares the form's part over it (ExpenseFormPart: the typed fields).
class ExpensesScreenState : public velquarin::ScreenState {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString branchId READ branchId WRITE setBranchId NOTIFY branchChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(bool pinConfirmed READ pinConfirmed NOTIFY pinChanged)
    Q_PROPERTY(QString staffName READ staffName NOTIFY pinChanged)
    // [{id, name, icon, selected}]
    Q_PROPERTY(QVariantList paymentMethods READ paymentMethodRows NOTIFY formChanged)
    Q_PROPERTY(QString paymentMethodId READ paymentMethodId NOTIFY formChanged)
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
    QVariantList paymentMethodRows() const;
    QString paymentMethodId() const { return m_paymentMethodId.value_or(QString()); }
    // The typed fields (see ExpenseFormPart); every edit tells the views.
    const ExpenseDraft &draft() const { return m_draft; }
    void editDraft(const std::function<void(ExpenseDraft &)> &edit);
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
    std::vector<ExpensePaymentMethod> m_methods;
    std::optional<QString> m_paymentMethodId;
    ExpenseDraft m_draft;
    std::optional<QString> m_photo;
};

}  // namespace velquarin
