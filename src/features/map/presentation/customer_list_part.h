#pragma once
#include "map/presentation/table_map_part.h"
#include "models/customer.h"
#include "utils/diffing_list_model.h"

#include <QCoro/QCoroTask>

#include <optional>

namespace velquarin {

// The table map's customer list: the customer seats of a customers section,
// a search over their names, whether an open cart waits for each, and the
// creation of a new customer. Owns its search, its model and the creation.
// The map page wires it to the map's core and the selected section;
// CustomerList.qml and the create-customer dialog are given only this object.
class CustomerListPart : public velquarin::TableMapPart {
    Q_OBJECT
    QML_ELEMENT
    // The section whose customers are listed (the map's selected section);
    // another kind of section lists nothing.
    Q_PROPERTY(QString sectionId READ sectionId WRITE setSectionId NOTIFY sectionIdChanged)
    // Rows: "seatId", "name", "occupied", "subtitle".
    Q_PROPERTY(QAbstractItemModel *customers READ customerModel CONSTANT)
    Q_PROPERTY(QString customerSearch READ customerSearch WRITE setCustomerSearch NOTIFY viewChanged)
    // "1 Ergebnis", "<n> Ergebnisse"; empty without a search.
    Q_PROPERTY(QString customerResultText READ customerResultText NOTIFY viewChanged)
    Q_PROPERTY(QString customerEmptyText READ customerEmptyText NOTIFY viewChanged)
public:
    struct CustomerRow {
        SeatId seatId;
        QString name;
        bool occupied = false;
        QString subtitle;
        bool operator==(const CustomerRow &) const = default;
    };

    explicit CustomerListPart(QObject *parent = nullptr);

    QString sectionId() const { return m_sectionId; }
    void setSectionId(const QString &id);
    QAbstractItemModel *customerModel() { return &m_customers; }
    const DiffingListModel<CustomerRow, SeatId> &customers() const { return m_customers; }
    QString customerSearch() const { return m_search; }
    void setCustomerSearch(const QString &text);
    QString customerResultText() const { return m_resultText; }
    QString customerEmptyText() const { return m_emptyText; }

    // A row: the customer's order screen.
    Q_INVOKABLE void openTable(const QString &seatId) { openSeat(SeatId::from(seatId)); }
    // The create-customer dialog's "Erstellen": checks the input, creates the
    // customer and reloads the map data (customerCreated), or shows why not
    // in a red snack bar. A second tap while one request runs is ignored.
    Q_INVOKABLE void createCustomer(const QString &type, const QString &companyName, const QString &firstName,
                                    const QString &lastName, const QString &email, const QString &phone);
    // A creation runs (on this screen or another): the button is held.
    bool isCreatingCustomer() const;

signals:
    void sectionIdChanged();
    void viewChanged();
    void customerCreated();

protected:
    void build(const MapData &data, const QDateTime &now) override;
    void clear() override;

private:
    QCoro::Task<void> sendNewCustomer(NewCustomer customer);
    void showRedSnackBar(const QString &text);

    QString m_sectionId;
    QString m_search;
    QString m_resultText;
    QString m_emptyText;
    DiffingListModel<CustomerRow, SeatId> m_customers;
};

}  // namespace velquarin
