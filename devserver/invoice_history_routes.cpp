// The invoice history of a branch, read from the invoices the checkout
// booked. GET /api/pos/orders/<branchId> lists the last two days, newest
// first ("?all=1": every invoice); GET /api/pos/order/<id> gives one invoice
// whole, with branch, printer, seat, staff and customer, for a reprint.
//
// Invoices store each line's tax rate in percent (as the cart has it); the
// history speaks fractions (0.19), so both answers convert.
#include "cart_store.h"
#include "dev_json.h"
#include "dev_module.h"

#include "utils/money.h"

#include <QDateTime>

namespace velquarin::dev {
namespace {

void none(QSqlDatabase &) {}

QJsonObject historyForm(QJsonObject invoice)
{
    // Every key a till's reader requires is there, even on old records.
    for (const char *key : {"id", "seatId", "sectionId", "seatName", "sectionName", "invoiceNumber", "invoicePrefix",
                            "paymentMethod", "staffName", "createdAt"}) {
        if (!invoice.value(QLatin1String(key)).isString())
            invoice.insert(QLatin1String(key), QString());
    }
    for (const char *key : {"subtotal", "tax", "total", "tip"}) {
        if (!invoice.value(QLatin1String(key)).isDouble())
            invoice.insert(QLatin1String(key), 0);
    }
    for (const char *key : {"isPaid", "isCanceled"}) {
        if (!invoice.value(QLatin1String(key)).isBool())
            invoice.insert(QLatin1String(key), false);
    }
    // The history's invoice: a percentage voucher is part of "total"; value
    // vouchers used on it are its voucher row, taken off "total" by the till.
    if (invoice.value(QStringLiteral("voucherKind")).toString() == QLatin1String("percentage"))
        invoice.insert(QStringLiteral("total"), roundMoney(invoice.value(QStringLiteral("total")).toDouble() -
                                                           invoice.value(QStringLiteral("voucherDiscount")).toDouble()));
    const QJsonArray used = invoice.value(QStringLiteral("voucherRedemptions")).toArray();
    if (!used.isEmpty()) {
        QStringList codes;
        double amount = 0;
        for (const auto &u : used) {
            codes << u.toObject().value(QStringLiteral("code")).toString();
            amount += u.toObject().value(QStringLiteral("amount")).toDouble();
        }
        invoice.insert(QStringLiteral("voucherCode"), codes.join(QStringLiteral(", ")));
        invoice.insert(QStringLiteral("voucherDiscount"), roundMoney(amount));
        invoice.insert(QStringLiteral("voucherKind"), QStringLiteral("value"));
    }
    QJsonArray items;
    for (const auto &v : invoice.value(QStringLiteral("items")).toArray()) {
        QJsonObject item = v.toObject();
        const double rate = item.value(QStringLiteral("taxRate")).toDouble();
        if (rate > 1)
            item.insert(QStringLiteral("taxRate"), rate / 100.0);
        items.append(item);
    }
    invoice.insert(QStringLiteral("items"), items);
    return invoice;
}

void routes(DevServer &server)
{
    server.route("GET", QStringLiteral("/api/pos/orders/:branchId"), [&server](const DevRequest &req) {
        const QString branch = req.params.value(QStringLiteral("branchId"));
        const bool all = req.queryValue(QStringLiteral("all")) == u"1";
        const QString since = QDateTime::currentDateTimeUtc().addDays(-2).toString(Qt::ISODateWithMs);
        const QJsonArray rows = jsonRows(server.db(),
                                         QStringLiteral("SELECT data FROM invoices WHERE branch_id IN (?, ?)"
                                                        " AND (? OR created_at >= ?) ORDER BY invoice_number DESC"),
                                         {branch, branchPath(branch), all, since});
        QJsonArray orders;
        for (const auto &row : rows)
            orders.append(historyForm(row.toObject()));
        return DevReply::json(QJsonObject{{QStringLiteral("orders"), orders}});
    });
    // The id as the list gives it ("/order/1001") or its last segment.
    server.route("GET", QStringLiteral("/api/pos/order/*"), [&server](const DevRequest &req) {
        const QString id = QStringLiteral("/order/") + req.path.section(u'/', -1);
        const QJsonObject invoice =
            jsonObject(scalar(server.db(), QStringLiteral("SELECT data FROM invoices WHERE id = ?"), {id}));
        if (invoice.isEmpty())
            return DevReply::error(404, QStringLiteral("Rechnung nicht gefunden."));
        return DevReply::json(historyForm(invoice));
    });
}

}  // namespace
}  // namespace velquarin::dev

VQ_DEV_MODULE(invoice_history, 38, velquarin::dev::none, velquarin::dev::none, velquarin::dev::routes)
