/*
 * Joins the customer notifier reached through the core with the id chosen for this checkout. The
 * changed signals of both are forwarded to this object's own changed, which rebuilds the list
 * rows; picking and clearing therefore only alter the core's state and emit on the core. Loading
 * and creating run as detached coroutines, so after waiting they check that the part, its core and
 * the screen are still there before they report anything.
 */
#include "checkout/presentation/checkout_customer_part.h"

#include "network/api_error.h"
#include "services/customer_service.h"
#include "utils/async.h"
#include "utils/diffing_list_model.h"

#include <QPointer>

namespace velquarin {

// One customer of the selection dialog.
struct CheckoutCustomerRow {
    QString id;
    QString name;
    QString address;
    QString avatar;
    // Worked out from the core's chosen id at each rebuild; the choice itself is not kept here.
    bool selected = false;
    bool operator==(const CheckoutCustomerRow &) const = default;
};

// The first function gives the key of a row, its id; the list pairs each role name the view reads
// with its getter.
CheckoutCustomerPart::CheckoutCustomerPart(QObject *parent)
    : QObject(parent), ScreenPart(this),
      m_rows(std::make_unique<DiffingListModel<CheckoutCustomerRow, QString>>(
          [](const CheckoutCustomerRow &r) { return r.id; },
          QList<DiffingListModel<CheckoutCustomerRow, QString>::Role>{
              {"customerId", [](const CheckoutCustomerRow &r) { return QVariant(r.id); }},
              {"name", [](const CheckoutCustomerRow &r) { return QVariant(r.name); }},
              {"address", [](const CheckoutCustomerRow &r) { return QVariant(r.address); }},
              {"avatar", [](const CheckoutCustomerRow &r) { return QVariant(r.avatar); }},
              {"selected", [](const CheckoutCustomerRow &r) { return QVariant(r.selected); }}}))
{
    // Connected before anyone outside can connect, and Qt calls slots in connection order, so
    // later listeners of changed find the rows already rebuilt.
    connect(this, &CheckoutCustomerPart::changed, this, &CheckoutCustomerPart::refreshRows);
}

// Defined here because the header only forward-declares the model, and unique_ptr needs the
// complete type to delete it.
CheckoutCustomerPart::~CheckoutCustomerPart() = default;

void CheckoutCustomerPart::setCore(CheckoutCore *core)
{
    if (!setHost(core))
        return;
    if (core)
        connect(core, &CheckoutCore::changed, this, &CheckoutCustomerPart::changed);
    // The link to the previous notifier is dropped even when the new core is null; otherwise its
    // changes would still arrive here.
    disconnect(m_watch);
    if (CustomerNotifier *customers = notifier())
        m_watch = connect(customers, &CustomerNotifier::changed, this, &CheckoutCustomerPart::changed);
    emit coreChanged();
    // Also rebuilds the rows, which empties the list when the core was taken away.
    emit changed();
}

// Null exactly when there is no core, so the other methods test core() and then use the result
// without a second check.
CustomerNotifier *CheckoutCustomerPart::notifier() const { return core() ? &core()->uses.customers : nullptr; }

QString CheckoutCustomerPart::selectedId() const
{
    return core() && core()->state.customerId ? *core()->state.customerId : QString();
}

// Looks the id up afresh on each call, so an id the notifier can't resolve gives no customer
// although selectedId() still returns it.
std::optional<Customer> CheckoutCustomerPart::selectedCustomer() const
{
    if (!core() || !core()->state.customerId)
        return std::nullopt;
    return notifier()->getCustomerById(*core()->state.customerId);
}

QString CheckoutCustomerPart::selectedName() const
{
    const auto customer = selectedCustomer();
    return customer ? customer->displayName() : QString();
}

QObject *CheckoutCustomerPart::customerModel() const { return m_rows.get(); }
bool CheckoutCustomerPart::isLoading() const { return core() && notifier()->isLoading(); }
QString CheckoutCustomerPart::errorText() const { return core() ? notifier()->errorText() : QString(); }
bool CheckoutCustomerPart::isCreating() const { return core() && notifier()->isCreating(); }

QString CheckoutCustomerPart::avatarLetter(const Customer &customer)
{
    // Decided before the name is read: a business shows "F" whatever it is called, while a private
    // "meier" shows "M".
    if (customer.type == u"business")
        return QStringLiteral("F");
    const QString name = customer.displayName();
    // A private customer without any name has no letter of its own.
    return name.isEmpty() ? QStringLiteral("?") : name.left(1).toUpper();
}

void CheckoutCustomerPart::refreshRows()
{
    std::vector<CheckoutCustomerRow> rows;
    if (core()) {
        const QString chosen = selectedId();
        // Without a choice the chosen id is an empty string; the isEmpty test keeps a customer
        // with an empty id from being marked then.
        for (const Customer &c : notifier()->filteredCustomers())
            rows.push_back({c.id, c.displayName(), c.fullAddress(), avatarLetter(c), !chosen.isEmpty() && c.id == chosen});
    }
    m_rows->apply(std::move(rows));
}

void CheckoutCustomerPart::openDialog() { runDetached(showCustomerSelectionDialog()); }

QCoro::Task<void> CheckoutCustomerPart::showCustomerSelectionDialog()
{
    if (!core())
        co_return;
    // The part can be destroyed while the load is awaited; the pointer then turns null and is
    // tested before any member is used.
    QPointer<CheckoutCustomerPart> self(this);
    CustomerNotifier &customers = *notifier();
    // The app's list is loaded once; a failed or empty load is tried again.
    if (customers.filteredCustomers().empty() && !customers.isLoading())
        co_await customers.loadCustomers();
    if (self && self->core() && self->core()->isShown())
        emit self->dialogRequested();
}

void CheckoutCustomerPart::search(const QString &text)
{
    if (core())
        notifier()->searchCustomers(text);
}

void CheckoutCustomerPart::pick(const QString &customerId)
{
    // An empty id is ignored rather than taken as "no customer"; removing the choice is left to
    // clear().
    if (!core() || customerId.isEmpty())
        return;
    core()->state.customerId = customerId;
    emit core()->changed();
}

void CheckoutCustomerPart::clear()
{
    if (!core() || !core()->state.customerId)
        return;
    core()->state.customerId.reset();
    emit core()->changed();
}

void CheckoutCustomerPart::create(const QString &type, const QString &companyName, const QString &firstName,
                              const QString &lastName, const QString &email, const QString &phone,
                              const QString &street, const QString &zip, const QString &city)
{
    // Stops a second creation before its input is even read.
    if (!core() || isCreating())
        return;
    // Blank input becomes "not given": "  " yields nullopt, " 12 " yields "12".
    auto given = [](const QString &text) -> std::optional<QString> {
        const QString t = text.trimmed();
        return t.isEmpty() ? std::nullopt : std::optional(t);
    };
    NewCustomer c;
    // Any type other than "business" is sent as "private".
    c.type = type == u"business" ? QStringLiteral("business") : QStringLiteral("private");
    // Any one name is enough, whatever the type; the company name counts
    // (and is sent) even while a private customer's form hides it.
    c.companyName = given(companyName);
    // Both names are set even when blank, which is what makes the -> in the test below valid.
    c.firstName = firstName.trimmed();
    c.lastName = lastName.trimmed();
    if (!c.companyName && c.firstName->isEmpty() && c.lastName->isEmpty())
        return;
    c.email = given(email);
    c.phone = given(phone);
    c.street = given(street);
    c.zip = given(zip);
    c.city = given(city);
    runDetached(createCustomer(std::move(c)));
}

// Takes the customer by value because the coroutine can still be running after create() has
// returned.
QCoro::Task<void> CheckoutCustomerPart::createCustomer(NewCustomer customer)
{
    if (!core())
        co_return;
    QPointer<CheckoutCustomerPart> self(this);
    CustomerNotifier &customers = *notifier();
    std::optional<QString> error;
    std::optional<QString> created;
    try {
        created = co_await customers.createCustomer(std::move(customer));
    } catch (...) {
        // Qualified because the member errorText() would hide the free function. The text is only
        // stored, since reporting needs the part and that is checked first.
        error = velquarin::errorText(std::current_exception());
    }
    if (!self || !self->core() || !self->core()->isShown())
        co_return;
    if (error) {
        core()->snack(QStringLiteral("Fehler: ") + *error, MessageKind::Error);
        co_return;
    }
    if (!created)  // a second tap while the first one ran
        co_return;
    // Sent before the reload, so closing the form doesn't wait for the list.
    emit customerCreated();
    // The whole list again (a search typed before is dropped); the cashier
    // picks the new customer from it.
    co_await customers.loadCustomers();
}

}  // namespace velquarin
