#pragma once
// Seats of the map data that are not tables: customers with a cart of their
// own ("/seat/customer-<n>" in a customers section of each branch that has
// one). The customers module adds the seat of a customer it creates here.
#include <QJsonObject>
#include <QSqlDatabase>

namespace velquarin::dev {

void addCustomerSeats(QSqlDatabase &db, const QJsonObject &customer);

}  // namespace velquarin::dev
