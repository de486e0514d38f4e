#pragma once
#include "models/customer.h"
#include "network/api_client.h"

#include <QObject>

#include <QCoro/QCoroTask>

#include <optional>
#include <vector>

namespace velquarin {

// Lists and creates the company's customers (/api/pos/customers).
class CustomerService {
public:
    explicit CustomerService(QNetworkAccessManager &network, HttpLimits limits = {}) : m_api(network)
    {
        m_api.setLimits(limits);
    }

    // Raises ApiError (any status but 200, a failed request) or
    // JsonFormatError ("Invalid response format").
    QCoro::Task<std::vector<Customer>> fetchCustomers();
    // The new customer's id; raises ApiError on any status but 200.
    QCoro::Task<QString> createCustomer(NewCustomer customer);
    // Customers whose name, company or e-mail contains the query (any case).
    static std::vector<Customer> searchCustomers(const std::vector<Customer> &customers, const QString &query);

private:
    ApiClient m_api;
};

// The app-wide list of customers with a local search (customerProvider).
class CustomerNotifier : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY changed)
    Q_PROPERTY(QString error READ errorText NOTIFY changed)
    Q_PROPERTY(bool isCreating READ isCreating NOTIFY changed)
public:
    explicit CustomerNotifier(CustomerService &service, QObject *parent = nullptr)
        : QObject(parent), m_service(service)
    {
    }

    const std::vector<Customer> &customers() const { return m_customers; }
    const std::vector<Customer> &filteredCustomers() const { return m_filtered; }
    bool isLoading() const { return m_loading; }
    const std::optional<QString> &error() const { return m_error; }
    QString errorText() const { return m_error.value_or(QString()); }

    // Never raises: a failure keeps the lists and holds the error text.
    QCoro::Task<void> loadCustomers();
    void searchCustomers(const QString &query);
    std::optional<Customer> getCustomerById(const QString &id) const;

    // Creates a customer through the service, one at a time: while a creation
    // runs, another (a second tap on the create button) sends nothing and
    // gives none. The new customer's id; raises the service's error.
    QCoro::Task<std::optional<QString>> createCustomer(NewCustomer customer);
    bool isCreating() const { return m_creating; }

signals:
    void changed();

private:
    CustomerService &m_service;
    std::vector<Customer> m_customers;
    std::vector<Customer> m_filtered;
    bool m_loading = false;
    bool m_creating = false;
    std::optional<QString> m_error;
};

}  // namespace velquarin
