/*
 * Turns the seats of a customers section into list rows and sends new customers to the server. The
 * section id and the search text are the inputs: a change to either marks the part dirty, and
 * build() then filters the seats, looks up their carts and hands the rows to a keyed model.
 * Creation runs beside that: createCustomer() checks and trims the input, sendNewCustomer() awaits
 * the request, and success invalidates the shared map data so that the new customer can arrive
 * through a later build.
 */
#include "map/presentation/customer_list_part.h"

#include "map/models/table_map_logic.h"
#include "services/customer_service.h"
#include "toast/toasts.h"
#include "utils/async.h"
#include "utils/money.h"

#include <QPointer>

namespace velquarin {

using namespace tablemap;

// Rows are keyed by seat id, so a customer whose name or cart changes is still the same row. The
// role names are what the QML delegates bind to, and "seatId" carries the server form of the id.
CustomerListPart::CustomerListPart(QObject *parent)
    : TableMapPart(parent),
      m_customers([](const CustomerRow &r) { return r.seatId; },
                  {{"seatId", [](const CustomerRow &r) { return QVariant(r.seatId.toServer()); }},
                   {"name", [](const CustomerRow &r) { return QVariant(r.name); }},
                   {"occupied", [](const CustomerRow &r) { return QVariant(r.occupied); }},
                   {"subtitle", [](const CustomerRow &r) { return QVariant(r.subtitle); }}})
{
}

void CustomerListPart::setSectionId(const QString &id)
{
    if (id == m_sectionId)
        return;
    m_sectionId = id;
    emit sectionIdChanged();
    markDirty();
}

void CustomerListPart::clear()
{
    m_customers.apply({});
}

void CustomerListPart::build(const MapData &data, const QDateTime &)
{
    if (sectionKind(m_sectionId) != SectionKind::Customers)
        return;
    // Built once per build and asked for every seat that passes the search.
    const ActiveCarts carts(data);
    // Not trimmed: a trailing blank finds only names that hold one.
    const QString query = m_search.toLower();
    std::vector<CustomerRow> rows;
    for (const Seat *seat : seatsOfSection(data, m_sectionId)) {
        if (!query.isEmpty() && !seat->name.toLower().contains(query))
            continue;
        CustomerRow row{seat->id, seat->name};
        const Cart *cart = carts.forSeat(row.seatId);
        row.occupied = cart != nullptr;
        // forSeat() and digestForSeat() must agree: the total is read through the digest of a seat
        // that has a cart. Three cart entries totalling 12.5 read "3 Artikel • € 12.50"; the count
        // is of entries, not of their quantities.
        row.subtitle = cart ? QStringLiteral("%1 Artikel • € %2")
                                  .arg(cart->items.size())
                                  .arg(QString::number(roundMoney(carts.digestForSeat(row.seatId)->total), 'f', 2))
                            : QStringLiteral("Kein offener Warenkorb");
        rows.push_back(std::move(row));
    }
    // Counted before the rows are moved into the model. With a search, one hit reads "1 Ergebnis"
    // and no hit "0 Ergebnisse".
    const QString resultText =
        m_search.isEmpty()
            ? m_resultText
            : QStringLiteral("%1 %2").arg(rows.size()).arg(rows.size() == 1 ? QStringLiteral("Ergebnis") : QStringLiteral("Ergebnisse"));
    const QString emptyText =
        m_search.isEmpty() ? QStringLiteral("Keine Kunden vorhanden") : QStringLiteral("Keine Kunden gefunden");
    m_customers.apply(std::move(rows));
    // Row changes reach the view through the model, so the signal is needed just for the two
    // texts.
    if (resultText != m_resultText || emptyText != m_emptyText) {
        m_resultText = resultText;
        m_emptyText = emptyText;
        emit viewChanged();
    }
}

void CustomerListPart::setCustomerSearch(const QString &text)
{
    if (text == m_search)
        return;
    m_search = text;
    markDirty();
    // Emitted here too because build() compares the two texts and not the search, which shares
    // this notify signal.
    emit viewChanged();
}

void CustomerListPart::showRedSnackBar(const QString &text)
{
    if (core() && core()->toasts)
        core()->toasts->show(text, MessageKind::Error);
}

void CustomerListPart::createCustomer(const QString &type, const QString &companyName, const QString &firstName,
                                       const QString &lastName, const QString &email, const QString &phone)
{
    if (!isLive() || isCreatingCustomer())
        return;
    // A name of blanks counts as missing. The check depends on the type, and a type other than
    // these two passes without one.
    if (type == u"business" && companyName.trimmed().isEmpty()) {
        showRedSnackBar(QStringLiteral("Firmenname ist erforderlich"));
        return;
    }
    if (type == u"private" && firstName.trimmed().isEmpty() && lastName.trimmed().isEmpty()) {
        showRedSnackBar(QStringLiteral("Vorname oder Nachname ist erforderlich"));
        return;
    }
    // Optional fields travel as absent rather than as empty strings: " Anna " becomes "Anna", and
    // "   " becomes nullopt.
    auto given = [](const QString &text) -> std::optional<QString> {
        const QString t = text.trimmed();
        return t.isEmpty() ? std::nullopt : std::optional(t);
    };
    NewCustomer customer;
    customer.type = type;
    // The company name is sent whenever one was typed, also for a private customer.
    customer.companyName = given(companyName);
    customer.firstName = given(firstName);
    customer.lastName = given(lastName);
    customer.email = given(email);
    customer.phone = given(phone);
    // The returned task is dropped on purpose of no wait: a QCoro task starts at once and runs on
    // without its handle. The customer is moved into the coroutine, so nothing refers to this
    // call's locals.
    sendNewCustomer(std::move(customer));
}

bool CustomerListPart::isCreatingCustomer() const { return core() && core()->uses.customers.isCreating(); }

QCoro::Task<void> CustomerListPart::sendNewCustomer(NewCustomer customer)
{
    // The part can be destroyed while the request runs, so this pointer must be tested before a
    // member is touched after the co_await.
    const QPointer<CustomerListPart> self(this);
    std::optional<QString> error;
    std::optional<QString> created;
    CustomerNotifier &customers = core()->uses.customers;
    try {
        created = co_await customers.createCustomer(std::move(customer));
    } catch (...) {
        // Kept as text and shown further down, after the check that the part still exists.
        error = errorText(std::current_exception());
    }
    // The order matters: self is tested before isLive() is called through it. A request that ends
    // with neither an error nor an id stops here without a message or signal.
    if (!self || !self->isLive() || (!error && !created))
        co_return;
    if (error) {
        showRedSnackBar(QStringLiteral("Fehler: ") + *error);
        co_return;
    }
    emit customerCreated();
    core()->mapData().invalidate();
}

}  // namespace velquarin
