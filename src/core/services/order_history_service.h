#pragma once
#include "models/ids.h"
#include "models/json_lists.h"
#include "models/order.h"

#include <QJsonObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

#include <vector>

namespace velquarin {

class ApiClient;

// The branch's invoices as the history lists them: an invoice that does not
// read is left out and named ("Rechnung R-1001 nicht lesbar"), the others
// show.
struct InvoiceList {
    std::vector<Order> orders;
    std::vector<UnreadableRecord> unreadable;
};

// The invoice history's requests: the branch's invoices, one invoice as the
// back office keeps it (for a reprint), and cancelling, changing the payment
// method of and restoring an invoice. Failures raise ApiError; an answer that
// does not read raises JsonFormatError.
class OrderHistoryService {
public:
    explicit OrderHistoryService(ApiClient &api) : m_api(api) {}

    // `all`: every invoice of the branch, not only today's. Strict: one
    // invoice that does not read fails the answer (what decides whether a
    // bill was booked must not miss one).
    QCoro::Task<std::vector<Order>> orders(BranchId branch, bool all);
    // The same list for the history screen: only the list's own shape fails it.
    QCoro::Task<InvoiceList> invoiceList(BranchId branch, bool all);
    QCoro::Task<QJsonObject> invoice(QString orderId);
    QCoro::Task<void> cancel(QString orderId, QString reason);
    QCoro::Task<void> changePaymentMethod(QString orderId, QString methodName);
    // Cancels the invoice and opens its table again with its lines. With
    // `unpaidAmount` (what a refused voucher left unpaid of the bill), the
    // money taken besides stays paid: the table owes only that amount.
    QCoro::Task<void> restore(QString orderId, std::optional<double> unpaidAmount = std::nullopt);

private:
    ApiClient &m_api;
};

}  // namespace velquarin
