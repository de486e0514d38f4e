#pragma once
// The customer the bill is booked to: the customer button, the selection
// dialog with its search and the new-customer form. The checkout keeps only
// the chosen id (in the core); the list, the search and the creation are the
// app's one customer state (AppContext::customerProvider), shared with every
// other screen, so they persist between dialogs and checkouts.
// CheckoutScreen.qml declares this part over the screen's core and hands it
// to CustomerSelection and its dialogs alone.
#include "checkout/presentation/checkout_core.h"

#include "screen/screen_part.h"

#include "models/customer.h"

#include <QCoro/QCoroTask>
#include <QObject>

#include <memory>

namespace velquarin {

class CustomerNotifier;
struct CheckoutCustomerRow;
template <typename Row, typename Key>
class DiffingListModel;

class CheckoutCustomerPart : public QObject, public velquarin::ScreenPart {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(velquarin::CheckoutCore *core READ core WRITE setCore NOTIFY coreChanged)
    // The button: the chosen customer's name, empty when the id is none or
    // not in the loaded list (the id is booked all the same).
    Q_PROPERTY(QString selectedName READ selectedName NOTIFY changed)
    Q_PROPERTY(bool hasCustomer READ hasCustomer NOTIFY changed)
    Q_PROPERTY(QString selectedId READ selectedId NOTIFY changed)
    // The dialog: the filtered customers (rows: "customerId", "name",
    // "address", "avatar", "selected"), loading, the load's error.
    Q_PROPERTY(QObject *customers READ customerModel CONSTANT)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    // A creation runs: "Kunde anlegen" is held.
    Q_PROPERTY(bool isCreating READ isCreating NOTIFY changed)
public:
    explicit CheckoutCustomerPart(QObject *parent = nullptr);
    ~CheckoutCustomerPart() override;
    // Without a core (before the screen starts) the panel is empty.
    CheckoutCore *core() const { return host<CheckoutCore>(); }
    void setCore(CheckoutCore *core);

    QString selectedName() const;
    bool hasCustomer() const { return selectedCustomer().has_value(); }
    QString selectedId() const;
    QObject *customerModel() const;
    bool isLoading() const;
    QString errorText() const;
    bool isCreating() const;

    // The button: loads the customers when nothing is listed yet, then asks
    // the view to open the dialog (dialogRequested) if the screen is shown.
    Q_INVOKABLE void openDialog();
    QCoro::Task<void> showCustomerSelectionDialog();
    // Every change of the search field.
    Q_INVOKABLE void search(const QString &text);
    // A tap on a listed customer: its id exactly as the list has it.
    Q_INVOKABLE void pick(const QString &customerId);
    // The button's × and "Keine Kundenzuordnung".
    Q_INVOKABLE void clear();
    // "Kunde anlegen": nothing without a first, last or company name; while
    // a creation runs, a second tap sends nothing. On success the view closes
    // the form (customerCreated) and the list is loaded again; the new
    // customer is then picked from it.
    Q_INVOKABLE void create(const QString &type, const QString &companyName, const QString &firstName,
                            const QString &lastName, const QString &email, const QString &phone,
                            const QString &street, const QString &zip, const QString &city);
    QCoro::Task<void> createCustomer(NewCustomer customer);

    // The avatar letter of a listed customer.
    static QString avatarLetter(const Customer &customer);

protected:
    void refresh() override { emit changed(); }

signals:
    void coreChanged();
    void changed();
    void dialogRequested();
    void customerCreated();

private:
    std::optional<Customer> selectedCustomer() const;
    CustomerNotifier *notifier() const;
    void refreshRows();
    QMetaObject::Connection m_watch;
    std::unique_ptr<DiffingListModel<CheckoutCustomerRow, QString>> m_rows;
};

}  // namespace velquarin
