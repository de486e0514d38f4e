/*
 * Talks to the customers endpoint and keeps the list that the screens show. CustomerService is
 * stateless towards its callers and raises every failure; CustomerNotifier calls it, holds the
 * full and the filtered list, and announces changes through one signal. Searching works on the
 * loaded list without a request, so it finds nothing until loadCustomers() has succeeded.
 */
#include "services/customer_service.h"

#include "utils/json_reader.h"

#include <QJsonDocument>
#include <QPointer>

namespace velquarin {

QCoro::Task<std::vector<Customer>> CustomerService::fetchCustomers()
{
    // The body is fetched undecoded so that the status is checked first: an error page then raises
    // ApiError and not a format error.
    const HttpResponse resp = co_await m_api.getUndecoded(QStringLiteral("/api/pos/customers"));
    ApiClient::requireOk(resp);
    const QJsonObject body = parseJsonObject(resp.body, QStringLiteral("customers answer"));
    const JsonReader r(body, QStringLiteral("customers answer"));
    if (body.value(QStringLiteral("success")) != QJsonValue(true) || !r.has(QStringLiteral("customers")))
        throw JsonFormatError(QStringLiteral("Invalid response format"));
    co_return r.requireList<Customer>(QStringLiteral("customers"), &Customer::fromJson);
}

QCoro::Task<QString> CustomerService::createCustomer(NewCustomer c)
{
    QJsonObject body{{QStringLiteral("type"), c.type}};
    // The pointers lead into the by-value parameter, which lives as long as the coroutine. A field
    // that is set but empty is still sent; only an unset one is left out.
    const std::pair<const char *, const std::optional<QString> *> fields[] = {
        {"companyName", &c.companyName}, {"firstName", &c.firstName}, {"lastName", &c.lastName},
        {"street", &c.street},           {"zip", &c.zip},             {"city", &c.city},
        {"email", &c.email},             {"phone", &c.phone},
    };
    for (const auto &[key, value] : fields) {
        if (*value)
            body.insert(QLatin1String(key), **value);
    }
    body.insert(QStringLiteral("isActive"), true);
    const HttpResponse resp = co_await m_api.post(QStringLiteral("/api/pos/customers"), body);
    ApiClient::requireOk(resp);
    co_return JsonReader(parseJsonObject(resp.body, QStringLiteral("customer creation")),
                         QStringLiteral("customer creation"))
        .requireString(QStringLiteral("customerId"));
}

std::vector<Customer> CustomerService::searchCustomers(const std::vector<Customer> &customers, const QString &query)
{
    if (query.isEmpty())
        return customers;
    const QString q = query.toLower();
    auto holds = [&q](const std::optional<QString> &field) { return field && field->toLower().contains(q); };
    std::vector<Customer> out;
    for (const auto &c : customers) {
        if (c.displayName().toLower().contains(q) || holds(c.companyName) || holds(c.email))
            out.push_back(c);
    }
    return out;
}

QCoro::Task<void> CustomerNotifier::loadCustomers()
{
    // The notifier may be destroyed while the request runs. The outcome is therefore held in
    // locals, and members are touched again only if this pointer is still set.
    QPointer<CustomerNotifier> self(this);
    m_loading = true;
    m_error.reset();
    emit changed();
    std::vector<Customer> list;
    std::optional<QString> error;
    try {
        list = co_await m_service.fetchCustomers();
    } catch (...) {
        error = velquarin::errorText(std::current_exception());
    }
    if (!self)
        co_return;
    if (error) {
        m_error = error;
    } else {
        // The copy must come before the move, which empties the local list. A load also drops the
        // current search: the filtered list becomes the full one.
        m_customers = list;
        m_filtered = std::move(list);
    }
    m_loading = false;
    emit changed();
}

void CustomerNotifier::searchCustomers(const QString &query)
{
    // Filters the full list each time, not the last result, so shortening the query brings
    // customers back.
    m_filtered = query.isEmpty() ? m_customers : CustomerService::searchCustomers(m_customers, query);
    emit changed();
}

QCoro::Task<std::optional<QString>> CustomerNotifier::createCustomer(NewCustomer customer)
{
    // Nothing suspends between this check and setting the flag, so a second call on the same
    // thread cannot slip in between.
    if (m_creating)
        co_return std::nullopt;
    QPointer<CustomerNotifier> self(this);
    m_creating = true;
    emit changed();
    std::exception_ptr failure;
    QString id;
    try {
        id = co_await m_service.createCustomer(std::move(customer));
    } catch (...) {
        failure = std::current_exception();
    }
    if (self) {
        m_creating = false;
        emit changed();
    }
    // Raised only after the flag is down, so a failed creation does not block the next one. The
    // caller gets the error even when the notifier is gone.
    if (failure)
        std::rethrow_exception(failure);
    co_return id;
}

// Looks in the full list, whatever the search shows. A customer just created is not added to it
// and is found only after a later load.
std::optional<Customer> CustomerNotifier::getCustomerById(const QString &id) const
{
    for (const auto &c : m_customers) {
        if (c.id == id)
            return c;
    }
    return std::nullopt;
}

}  // namespace velquarin
