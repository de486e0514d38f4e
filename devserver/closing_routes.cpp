// Day closings ("turnovers"): GET /api/pos/closing/<branch>/<yyyy-MM-dd>,
// POST /api/pos/turnover/create, GET /api/pos/turnover/history/<branch> and
// GET /api/pos/turnover/<id>. A create carrying an "idempotencyKey" is made
// once: a repeat (its answer was lost) answers the first closing.
//
// The open figures of a branch are computed from what the stand-in really
// booked and no closing covers yet, up to the end of the asked local day:
// the invoices of the checkout (paid, cancelled, special bookings), the
// cancellations and restores of invoices an earlier closing counted, the
// special bookings of POST /api/pos/special-order, value-voucher sales,
// customer-card top-ups and the voucher redemptions recorded against the
// invoices. A closing freezes those figures as one row and marks every item
// it covers, so the next open figures start after it.
//
// What each figure holds (all sums in whole cents, so they add up exactly):
//  - totalRevenue: what paid invoices are worth after discounts and
//    percentage vouchers; tips are no revenue. A value voucher's part is in
//    it (the voucher was sold earlier without revenue).
//  - totalTax, taxSummary: the VAT of those invoices per rate, from their
//    lines; the tax lines add up to totalTax.
//  - totalTips: the tips given with those invoices.
//  - revenueByPayment, paymentSummary: the money taken per payment method:
//    each invoice's value plus tip (a value voucher's part under the voucher
//    method, the rest under the invoice's method, or under each method of a
//    split payment; a split that does not add up puts the difference on its
//    first method), and each voucher sale and card top-up under the method
//    it was paid with. The voucher's part is what the invoice was booked
//    with for it ("valueVoucherAmount"), even while the till's use is still
//    on its way, or what was redeemed on it if that is more; a redemption
//    beyond what an earlier closing counted (an invoice booked without
//    naming its voucher) is taken up by the next closing, moved from the
//    invoice's method to the voucher method. The payment lines add up to
//    totalRevenue + totalTips + voucherSalesTotal.
//  - paidOrders: paid invoices; canceledOrders/canceledValue: cancelled and
//    restored invoices with their value (not in revenue);
//    totalOrders = paidOrders + canceledOrders (= "includedOrderCount").
//    An invoice an earlier closing counted as paid and that was cancelled
//    or restored afterwards is taken back here once: its value, tax, tip,
//    voucher part and payment lines count negative, and it is counted as a
//    cancellation.
//  - voucherSalesTotal/-Count: value vouchers sold and card top-ups (what
//    the guest paid, not a bonus credited), no revenue: no VAT is due on a
//    sale; voucherRedeemedTotal: the voucher parts of paid invoices, as
//    above (their revenue is in totalRevenue).
//  - specialTransactions: special bookings, no revenue: the checkout's
//    special-seat invoices and the stored special orders, at their value.
//  - staffSummary, categorySummary: paid invoices per staff member, lines
//    per catalogue category (line totals before an invoice's discount).
#include "closing_figures.h"
#include "dev_json.h"
#include "dev_module.h"

#include "utils/checked_math.h"
#include "utils/money.h"

#include <QDateTime>
#include <QTimeZone>

#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <vector>

namespace velquarin::dev {
namespace {

void schema(QSqlDatabase &db)
{
    exec(db, QStringLiteral("CREATE TABLE IF NOT EXISTS turnovers (id TEXT PRIMARY KEY, branch_id TEXT NOT NULL,"
                            " date TEXT NOT NULL, created_at TEXT NOT NULL, data TEXT NOT NULL)"));
    // What each closing covers: kind "invoice", "special-order", "voucher-sale", "card-topup",
    // "correction" or "redemption" (a voucher_redemptions row id) and the item's id.
    exec(db, QStringLiteral("CREATE TABLE IF NOT EXISTS turnover_items (kind TEXT NOT NULL, item_id TEXT NOT NULL,"
                            " turnover_id TEXT NOT NULL, PRIMARY KEY (kind, item_id))"));
    // A create with an "idempotencyKey" answers its first answer again.
    exec(db, QStringLiteral("CREATE TABLE IF NOT EXISTS turnover_keys (idempotency_key TEXT PRIMARY KEY,"
                            " request TEXT NOT NULL, answer TEXT NOT NULL)"));
}

void seed(QSqlDatabase &) {}

// Stored amounts in cents, each within kMaxMoney however absurd the stored
// number (an older stand-in took any), and sums that stop at the limit:
// no figure can wrap.
qint64 cents(double euros)
{
    if (!std::isfinite(euros))
        return 0;
    return std::llround(roundMoney(std::clamp(euros, -kMaxMoney, kMaxMoney)) * 100.0);
}
void add(qint64 &sum, qint64 value) { sum = saturatingAdd(sum, value); }
double euros(qint64 c) { return static_cast<double>(c) / 100.0; }

// A timestamp of a stored row, or an invalid one.
QDateTime storedTime(const QVariant &text) { return QDateTime::fromString(text.toString(), Qt::ISODateWithMs); }

// A time as local time with its offset: keeps the local calendar day as written.
QString localText(const QDateTime &t) { return t.toTimeZone(QTimeZone::systemTimeZone()).toString(Qt::ISODate); }

struct Method {
    QString name;
    bool isCash = false;
    bool isCard = false;
    QString icon;
};

struct PaymentLine {
    Method method;
    int count = 0;
    qint64 amount = 0;
};

// Ordered by first appearance.
template <typename V>
struct Ordered {
    std::vector<QString> keys;
    std::map<QString, V> values;
    V &operator[](const QString &key)
    {
        auto it = values.find(key);
        if (it == values.end()) {
            keys.push_back(key);
            it = values.emplace(key, V{}).first;
        }
        return it->second;
    }
};

}  // namespace

Figures computeFigures(QSqlDatabase &db, const QString &branchId, const QDate &day, const FigureScope &scope)
{
    const QDateTime end(day.addDays(1), QTime(0, 0), QTimeZone::systemTimeZone());
    const auto inPeriod = [&](const QDateTime &t) { return !t.isValid() || t < end; };
    // What earlier closings of this kind settled. An interim closing also
    // leaves out what a day closing settled: the day closing starts anew.
    const QString settled = scope.staffIds
                                ? QStringLiteral("SELECT item_id FROM shift_closure_items WHERE kind = '%1'"
                                                 " UNION SELECT item_id FROM turnover_items WHERE kind = '%1'")
                                : QStringLiteral("SELECT item_id FROM turnover_items WHERE kind = '%1'");
    Figures f;
    QDateTime first, last;
    const auto seen = [&](const QDateTime &t) {
        if (!t.isValid())
            return;
        if (!first.isValid() || t < first)
            first = t;
        if (!last.isValid() || t > last)
            last = t;
    };

    std::map<QString, Method> methods;
    for (QSqlQuery q = exec(db, QStringLiteral("SELECT id, data FROM payment_methods")); q.next();) {
        const QJsonObject m = jsonObject(q.value(1));
        methods[q.value(0).toString()] = {m.value(QStringLiteral("name")).toString(q.value(0).toString()),
                                          m.value(QStringLiteral("isCash")).toBool(),
                                          m.value(QStringLiteral("isCard")).toBool(),
                                          m.value(QStringLiteral("icon")).toString()};
    }
    const auto methodOf = [&](const QString &id, const QString &fallbackName) {
        const auto it = methods.find(id);
        return it != methods.end() ? it->second : Method{fallbackName.isEmpty() ? id : fallbackName};
    };
    const Method voucherMethod = methodOf(QStringLiteral("/payment/voucher"), QStringLiteral("Gutschein"));

    std::map<QString, QString> categoryOfProduct;
    {
        std::map<QString, QString> categoryNames;
        for (QSqlQuery q = exec(db, QStringLiteral("SELECT id, data FROM catalog_categories")); q.next();)
            categoryNames[q.value(0).toString()] = jsonObject(q.value(1)).value(QStringLiteral("name")).toString();
        for (QSqlQuery q = exec(db, QStringLiteral("SELECT id, data FROM catalog_products")); q.next();)
            categoryOfProduct[q.value(0).toString()] =
                categoryNames[jsonObject(q.value(1)).value(QStringLiteral("category")).toString()];
    }

    // The redemptions recorded per invoice (amount, and their row ids: the
    // closing that counts an invoice covers the redemptions it took up).
    std::map<QString, qint64> redeemedByInvoice;
    std::map<QString, QStringList> redemptionsOf;
    for (QSqlQuery q = exec(db, QStringLiteral("SELECT order_id, amount, rowid FROM voucher_redemptions")); q.next();) {
        add(redeemedByInvoice[q.value(0).toString()], cents(q.value(1).toDouble()));
        redemptionsOf[q.value(0).toString()] << q.value(2).toString();
    }

    qint64 revenue = 0, canceledValue = 0, redeemed = 0, tips = 0;
    int paid = 0, canceled = 0;
    Ordered<PaymentLine> payments;
    std::map<double, qint64> taxByRate;
    Ordered<std::pair<int, qint64>> staff;
    Ordered<std::pair<qint64, qint64>> categories;  // quantity, revenue
    QJsonArray specials;

    const auto pay = [&](const Method &method, qint64 amount, bool counted) {
        PaymentLine &line = payments[method.name];
        line.method = method;
        add(line.amount, amount);
        if (counted)
            ++line.count;
    };
    // What an invoice is worth: its total less a percentage voucher (the
    // stored total is before that voucher, as the receipts show it).
    const auto valueOf = [](const QJsonObject &inv) {
        return cents(inv.value(QStringLiteral("total")).toDouble()) -
               cents(inv.value(QStringLiteral("voucherDiscount")).toDouble());
    };
    // What value vouchers pay of an invoice worth `total`, given `recorded`
    // redemptions: at least the part the till booked it with for a voucher
    // ("valueVoucherAmount"), whether or not that use has arrived yet, so
    // the voucher's part is never counted as another method's money.
    const auto voucherShare = [](const QJsonObject &inv, qint64 total, qint64 recorded) {
        const qint64 booked = cents(inv.value(QStringLiteral("valueVoucherAmount")).toDouble());
        return std::clamp<qint64>(std::max(booked, recorded), 0, std::max<qint64>(total, 0));
    };
    // Where an invoice's money beyond its voucher part went: its method, or
    // the first method of a split.
    const auto methodOfInvoice = [&](const QJsonObject &inv) {
        const QJsonArray splits = inv.value(QStringLiteral("paymentSplits")).toArray();
        return splits.isEmpty() ? methodOf(inv.value(QStringLiteral("paymentMethodId")).toString(),
                                           inv.value(QStringLiteral("paymentMethod")).toString())
                                : methodOf(splits.first().toObject().value(QStringLiteral("paymentId")).toString(), {});
    };
    const auto special = [&](const QJsonObject &inv, const QString &createdAt, qint64 amount) {
        specials.append(QJsonObject{{QStringLiteral("type"), inv.value(QStringLiteral("specialOrderType")).toString()},
                                    {QStringLiteral("category"), inv.value(QStringLiteral("seatName")).toString()},
                                    {QStringLiteral("amount"), euros(amount)},
                                    {QStringLiteral("description"),
                                     QStringLiteral("Rechnung ") + inv.value(QStringLiteral("invoiceNumber")).toString()},
                                    {QStringLiteral("createdAt"), createdAt},
                                    {QStringLiteral("createdBy"), inv.value(QStringLiteral("staffName")).toString()}});
    };
    // A paid invoice's figures, added (sign 1) or taken back by a later
    // cancellation (sign -1). Counts go up only when it is added.
    const auto settle = [&](const QString &id, const QJsonObject &inv, int sign) {
        const qint64 total = valueOf(inv);
        add(revenue, sign * total);
        if (sign > 0)
            ++paid;
        for (const auto &t : inv.value(QStringLiteral("taxes")).toArray()) {
            const QJsonObject tax = t.toObject();
            add(taxByRate[tax.value(QStringLiteral("rate")).toDouble()], sign * cents(tax.value(QStringLiteral("tax")).toDouble()));
        }
        // What settled it: the voucher part, then the method(s).
        const qint64 tip = cents(inv.value(QStringLiteral("tip")).toDouble());
        add(tips, sign * tip);
        const auto found = redeemedByInvoice.find(id);
        const qint64 voucherPart = voucherShare(inv, total, found == redeemedByInvoice.end() ? 0 : found->second);
        add(redeemed, sign * voucherPart);
        if (sign > 0) {
            for (const QString &redemption : redemptionsOf[id])
                f.covered.emplace_back(QStringLiteral("redemption"), redemption);
        }
        std::vector<std::pair<Method, qint64>> parts;
        if (voucherPart > 0)
            parts.emplace_back(voucherMethod, voucherPart);
        const qint64 rest = total + tip - voucherPart;
        const QJsonArray splits = inv.value(QStringLiteral("paymentSplits")).toArray();
        if (splits.isEmpty()) {
            parts.emplace_back(methodOfInvoice(inv), rest);
        } else {
            qint64 split = 0;
            const std::size_t firstSplit = parts.size();
            for (const auto &s : splits) {
                const QJsonObject o = s.toObject();
                const qint64 amount = cents(o.value(QStringLiteral("amount")).toDouble());
                parts.emplace_back(methodOf(o.value(QStringLiteral("paymentId")).toString(), {}), amount);
                add(split, amount);
            }
            add(parts[firstSplit].second, saturatingAdd(rest, split == std::numeric_limits<qint64>::min() ? std::numeric_limits<qint64>::max() : -split));
        }
        std::set<QString> counted;
        for (const auto &[method, amount] : parts)
            pay(method, sign * amount, sign > 0 && counted.insert(method.name).second);

        auto &[staffCount, staffRevenue] = staff[inv.value(QStringLiteral("staffName")).toString()];
        if (sign > 0)
            ++staffCount;
        add(staffRevenue, sign * total);
        for (const auto &i : inv.value(QStringLiteral("items")).toArray()) {
            const QJsonObject item = i.toObject();
            const QString category = categoryOfProduct[item.value(QStringLiteral("productId")).toString()];
            auto &[quantity, lineRevenue] = categories[category.isEmpty() ? QStringLiteral("Ohne Kategorie") : category];
            add(quantity, sign * std::clamp<qint64>(item.value(QStringLiteral("quantity")).toInteger(), -(1LL << 53), 1LL << 53));
            add(lineRevenue, sign * cents(item.value(QStringLiteral("total")).toDouble()));
        }
    };
    const auto inScope = [&](const QJsonObject &inv) {
        return !scope.staffIds ||
               scope.staffIds->contains(inv.value(QStringLiteral("staffId")).toString().section(u'/', -1));
    };

    QSqlQuery invoices = exec(db,
                              QStringLiteral("SELECT i.id, i.created_at, i.data, c.id FROM invoices i"
                                             " LEFT JOIN invoice_corrections c ON c.invoice_id = i.id"
                                             " WHERE i.branch_id = ? AND i.id NOT IN (%1) ORDER BY i.invoice_number")
                                  .arg(settled.arg(QStringLiteral("invoice"))),
                              {branchId});
    while (invoices.next()) {
        const QDateTime at = storedTime(invoices.value(1));
        if (!inPeriod(at))
            continue;
        const QString id = invoices.value(0).toString();
        const QJsonObject inv = jsonObject(invoices.value(2));
        if (!inScope(inv) || scope.awaitingCorrection.contains(id))
            continue;
        f.covered.emplace_back(QStringLiteral("invoice"), id);
        seen(at);
        if (inv.value(QStringLiteral("isCanceled")).toBool()) {
            // Booked and cancelled before any closing counted it: a
            // cancellation, no revenue; its correction is settled with it.
            if (!invoices.value(3).isNull())
                f.covered.emplace_back(QStringLiteral("correction"), invoices.value(3).toString());
            if (!inv.value(QStringLiteral("isSpecialOrder")).toBool()) {
                ++canceled;
                add(canceledValue, valueOf(inv));
            }
            continue;
        }
        if (inv.value(QStringLiteral("isSpecialOrder")).toBool()) {
            special(inv, invoices.value(1).toString(), valueOf(inv));
            continue;
        }
        settle(id, inv, 1);
    }

    // Cancellations and restores of invoices an earlier closing counted as
    // paid: this closing takes their figures back and counts the cancellation.
    QSqlQuery corrections = exec(db,
                                 QStringLiteral("SELECT c.id, c.created_at, i.id, i.data FROM invoice_corrections c"
                                                " JOIN invoices i ON i.id = c.invoice_id WHERE i.branch_id = ?"
                                                " AND CAST(c.id AS TEXT) NOT IN (%1) AND i.id IN (%2) ORDER BY c.id")
                                     .arg(settled.arg(QStringLiteral("correction")), settled.arg(QStringLiteral("invoice"))),
                                 {branchId});
    while (corrections.next()) {
        const QDateTime at = storedTime(corrections.value(1));
        const QJsonObject inv = jsonObject(corrections.value(3));
        if (!inPeriod(at) || !inScope(inv))
            continue;
        f.covered.emplace_back(QStringLiteral("correction"), corrections.value(0).toString());
        seen(at);
        if (inv.value(QStringLiteral("isSpecialOrder")).toBool()) {
            special(inv, corrections.value(1).toString(), -valueOf(inv));
            continue;
        }
        ++canceled;
        add(canceledValue, valueOf(inv));
        settle(corrections.value(2).toString(), inv, -1);
    }

    // Redemptions that arrived after a closing counted their invoice (the
    // till kept the use and sent it again): this closing takes them up, as
    // far as that closing did not count them already for the voucher. What
    // it put on the invoice's method moves to the voucher method.
    const QString coveredAt =
        scope.staffIds ? QStringLiteral("SELECT MIN(at) FROM (SELECT o.created_at AS at FROM turnover_items t"
                                        " JOIN turnovers o ON o.id = t.turnover_id WHERE t.kind = 'invoice'"
                                        " AND t.item_id = r.order_id UNION ALL SELECT o.created_at FROM shift_closure_items t"
                                        " JOIN shift_closures o ON o.id = t.closure_id WHERE t.kind = 'invoice'"
                                        " AND t.item_id = r.order_id)")
                       : QStringLiteral("SELECT MIN(o.created_at) FROM turnover_items t JOIN turnovers o"
                                        " ON o.id = t.turnover_id WHERE t.kind = 'invoice' AND t.item_id = r.order_id");
    struct Late {
        QJsonObject inv;
        qint64 uncovered = 0;  // every redemption of it no closing took up yet
        qint64 now = 0;        // the part of those this closing takes up
        std::vector<std::pair<QString, QDateTime>> rows;  // those rows: id, recorded at
    };
    Ordered<Late> late;
    QSqlQuery landed = exec(db,
                            QStringLiteral("SELECT r.rowid, r.order_id, r.amount, r.created_at, i.data, (%1) FROM"
                                           " voucher_redemptions r JOIN invoices i ON i.id = r.order_id WHERE i.branch_id = ?"
                                           " AND r.order_id IN (%2) AND CAST(r.rowid AS TEXT) NOT IN (%3) ORDER BY r.rowid")
                                .arg(coveredAt, settled.arg(QStringLiteral("invoice")), settled.arg(QStringLiteral("redemption"))),
                            {branchId});
    while (landed.next()) {
        const QJsonObject inv = jsonObject(landed.value(4));
        const QDateTime at = storedTime(landed.value(3));
        if (!inScope(inv) || inv.value(QStringLiteral("isSpecialOrder")).toBool())
            continue;
        // Recorded before its invoice's closing (a database of a stand-in
        // that did not cover redemptions yet): that closing counted it.
        if (landed.value(3).toString() <= landed.value(5).toString())
            continue;
        Late &l = late[landed.value(1).toString()];
        l.inv = inv;
        add(l.uncovered, cents(landed.value(2).toDouble()));
        if (!inPeriod(at))
            continue;
        add(l.now, cents(landed.value(2).toDouble()));
        l.rows.emplace_back(landed.value(0).toString(), at);
    }
    for (const QString &id : late.keys) {
        // A use the invoice booked for its voucher was counted with it
        // already: only what goes beyond it is taken up, and only then is
        // the redemption covered (a later one is weighed with it).
        const Late &l = late.values[id];
        const qint64 total = valueOf(l.inv);
        const qint64 recorded = redeemedByInvoice[id];
        const qint64 taken = voucherShare(l.inv, total, recorded - l.uncovered + l.now) -
                             voucherShare(l.inv, total, recorded - l.uncovered);
        if (taken <= 0)
            continue;
        for (const auto &[row, at] : l.rows) {
            f.covered.emplace_back(QStringLiteral("redemption"), row);
            seen(at);
        }
        add(redeemed, taken);
        pay(voucherMethod, taken, false);
        pay(methodOfInvoice(l.inv), -taken, false);
    }

    // Stored special orders: their value is the sum of their lines. An
    // interim closing settles invoices only.
    const QString branchKey = branchId.section(u'/', -1);
    const QString none = scope.staffIds ? QStringLiteral(" AND 0") : QString();
    QSqlQuery orders = exec(db,
                            QStringLiteral("SELECT id, type, staff_name, data, created_at FROM special_orders"
                                           " WHERE branch_id = ? AND id NOT IN (SELECT item_id FROM turnover_items"
                                           " WHERE kind = 'special-order')%1 ORDER BY rowid").arg(none),
                            {branchId});
    while (orders.next()) {
        const QDateTime at = storedTime(orders.value(4));
        if (!inPeriod(at))
            continue;
        f.covered.emplace_back(QStringLiteral("special-order"), orders.value(0).toString());
        seen(at);
        qint64 value = 0;
        for (const auto &i : jsonObject(orders.value(3)).value(QStringLiteral("items")).toArray()) {
            const QJsonObject item = i.toObject();
            add(value, cents(item.value(QStringLiteral("price")).toDouble() * item.value(QStringLiteral("quantity")).toDouble()));
        }
        const QString type = orders.value(1).toString();
        const QJsonObject seat = jsonObject(scalar(db, QStringLiteral("SELECT data FROM floor_seats WHERE id = ?"),
                                                   {QStringLiteral("/seat/special-%1-%2").arg(type, branchKey)}));
        specials.append(QJsonObject{{QStringLiteral("type"), type},
                                    {QStringLiteral("category"), seat.value(QStringLiteral("name")).toString(type)},
                                    {QStringLiteral("amount"), euros(value)},
                                    {QStringLiteral("createdAt"), orders.value(4).toString()},
                                    {QStringLiteral("createdBy"), orders.value(2).toString()}});
    }

    // Value vouchers sold and customer cards topped up at a till (the seeded
    // ones were never sold): money taken under its payment method, no
    // revenue (no VAT is due until a voucher is spent).
    qint64 voucherSales = 0;
    int voucherCount = 0;
    const auto sold = [&](const QString &kind, const QString &item, const QDateTime &at, qint64 amount,
                          const QString &paymentId, const QString &paymentName) {
        f.covered.emplace_back(kind, item);
        seen(at);
        add(voucherSales, amount);
        ++voucherCount;
        pay(methodOf(paymentId, paymentName), amount, true);
    };
    QSqlQuery sales = exec(db,
                           QStringLiteral("SELECT code, data, type, original_value FROM vouchers WHERE branch_id = ? AND code NOT IN"
                                          " (SELECT item_id FROM turnover_items WHERE kind = 'voucher-sale')%1"
                                          " ORDER BY position").arg(none),
                           {branchId});
    while (sales.next()) {
        const QJsonObject voucher = jsonObject(sales.value(1));
        const QDateTime at = storedTime(voucher.value(QStringLiteral("soldAt")).toString());
        if (!at.isValid() || sales.value(2).toString() != QLatin1String("value") || !inPeriod(at))
            continue;
        sold(QStringLiteral("voucher-sale"), sales.value(0).toString(), at, cents(sales.value(3).toDouble()),
             voucher.value(QStringLiteral("paymentId")).toString(), voucher.value(QStringLiteral("paymentMethod")).toString());
    }
    // What the guest paid for a top-up, not what the card was credited
    // (a bonus is no money taken).
    QSqlQuery topUps = exec(db,
                            QStringLiteral("SELECT idempotency_key, created_at, paid_amount, payment_id FROM card_topups"
                                           " WHERE branch_id IN (?, ?) AND idempotency_key NOT IN (SELECT item_id FROM"
                                           " turnover_items WHERE kind = 'card-topup')%1 ORDER BY rowid").arg(none),
                            {branchId, branchKey});
    while (topUps.next()) {
        const QDateTime at = storedTime(topUps.value(1));
        if (!inPeriod(at))
            continue;
        sold(QStringLiteral("card-topup"), topUps.value(0).toString(), at, cents(topUps.value(2).toDouble()),
             topUps.value(3).toString(), {});
    }

    QJsonArray revenueByPayment, paymentSummary, taxSummary, staffSummary, categorySummary;
    for (const QString &key : payments.keys) {
        const PaymentLine &line = payments.values[key];
        QJsonObject entry{{QStringLiteral("paymentMethod"), line.method.name},
                          {QStringLiteral("count"), line.count},
                          {QStringLiteral("amount"), euros(line.amount)},
                          {QStringLiteral("isCash"), line.method.isCash},
                          {QStringLiteral("isCard"), line.method.isCard}};
        if (!line.method.icon.isEmpty())
            entry.insert(QStringLiteral("icon"), line.method.icon);
        revenueByPayment.append(entry);
        paymentSummary.append(QJsonObject{{QStringLiteral("paymentMethodName"), line.method.name},
                                          {QStringLiteral("orderCount"), line.count},
                                          {QStringLiteral("totalAmount"), euros(line.amount)}});
    }
    qint64 tax = 0;
    for (const auto &[rate, amount] : taxByRate) {
        taxSummary.append(QJsonObject{{QStringLiteral("rate"), rate}, {QStringLiteral("amount"), euros(amount)}});
        add(tax, amount);
    }
    for (const QString &key : staff.keys)
        staffSummary.append(QJsonObject{{QStringLiteral("staffName"), key},
                                        {QStringLiteral("orderCount"), staff.values[key].first},
                                        {QStringLiteral("totalRevenue"), euros(staff.values[key].second)}});
    for (const QString &key : categories.keys)
        categorySummary.append(QJsonObject{{QStringLiteral("categoryName"), key},
                                           {QStringLiteral("totalQuantity"), categories.values[key].first},
                                           {QStringLiteral("totalRevenue"), euros(categories.values[key].second)}});

    f.includedOrders = paid + canceled;
    const QJsonObject summary{
        {QStringLiteral("totalOrders"), paid + canceled},
        {QStringLiteral("paidOrders"), paid},
        {QStringLiteral("canceledOrders"), canceled},
        {QStringLiteral("totalRevenue"), euros(revenue)},
        {QStringLiteral("totalTax"), euros(tax)},
        {QStringLiteral("totalTips"), euros(tips)},
        {QStringLiteral("averageOrder"), paid > 0 ? roundMoney(euros(revenue) / paid) : 0.0},
        {QStringLiteral("canceledValue"), euros(canceledValue)},
        {QStringLiteral("voucherSalesTotal"), euros(voucherSales)},
        {QStringLiteral("voucherSalesCount"), voucherCount},
        {QStringLiteral("voucherRedeemedTotal"), euros(redeemed)},
    };
    f.closing = QJsonObject{{QStringLiteral("date"), day.toString(Qt::ISODate)},
                            {QStringLiteral("summary"), summary},
                            {QStringLiteral("revenueByPayment"), revenueByPayment},
                            {QStringLiteral("paymentSummary"), paymentSummary},
                            {QStringLiteral("taxSummary"), taxSummary},
                            {QStringLiteral("staffSummary"), staffSummary},
                            {QStringLiteral("categorySummary"), categorySummary},
                            {QStringLiteral("specialTransactions"), specials}};
    if (first.isValid()) {
        f.closing.insert(QStringLiteral("fromDate"), localText(first));
        f.closing.insert(QStringLiteral("toDate"), localText(last));
    }
    return f;
}

namespace {

std::optional<QDate> dayOf(const QString &text)
{
    const QDate day = QDate::fromString(text, Qt::ISODate);
    return day.isValid() && text.size() == 10 ? std::optional<QDate>(day) : std::nullopt;
}

DevReply openFigures(DevServer &server, const DevRequest &req)
{
    const auto day = dayOf(req.params.value(QStringLiteral("date")));
    if (!day)
        return DevReply::error(400, QStringLiteral("Ungültiges Datum (erwartet: JJJJ-MM-TT)."));
    return DevReply::json(computeFigures(server.db(), branchPath(req.params.value(QStringLiteral("branch"))), *day, {}).closing);
}

DevReply create(DevServer &server, const DevRequest &req)
{
    const auto body = req.json();
    if (!body)
        return DevReply::error(400, QStringLiteral("Ungültige Anfrage."));
    const auto day = dayOf(body->value(QStringLiteral("date")).toString());
    const QString branch = body->value(QStringLiteral("branchId")).toString().trimmed();
    if (!day || branch.isEmpty())
        return DevReply::error(400, QStringLiteral("Datum und Filiale sind erforderlich."));
    const std::optional<QStringList> awaiting = awaitingCorrectionOf(*body);
    if (!awaiting)
        return DevReply::error(400, QStringLiteral("awaitingCorrection muss eine Liste von Rechnungs-IDs sein."));
    const QString branchId = branchPath(branch);
    QSqlDatabase &db = server.db();
    if (!scalar(db, QStringLiteral("SELECT id FROM branches WHERE id = ?"), {branchId}).isValid())
        return DevReply::error(404, QStringLiteral("Filiale nicht gefunden."));
    std::optional<QString> key;
    if (auto earlier = earlierAnswer(db, QStringLiteral("turnover_keys"), *body,
                                     QStringLiteral("Dieser Abschluss wurde bereits mit anderen Angaben erstellt."), key))
        return *earlier;
    if (!db.transaction())
        return DevReply::error(500, QStringLiteral("Datenbank nicht verfügbar."));
    try {
        Figures f = computeFigures(db, branchId, *day, FigureScope{std::nullopt, *awaiting});
        if (f.covered.empty()) {
            db.rollback();
            // "code" is what tills match; the message is the waiter's.
            return DevReply::json(QJsonObject{{QStringLiteral("error"),
                                               QStringLiteral("Keine neuen Rechnungen bis %1.").arg(day->toString(Qt::ISODate))},
                                              {QStringLiteral("code"), QStringLiteral("No new orders")}},
                                  400);
        }
        const QString id = server.nextId(QStringLiteral("/turnover/"));
        const QString now = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
        QJsonObject &c = f.closing;
        c.insert(QStringLiteral("id"), id);
        c.insert(QStringLiteral("createdAt"), now);
        c.insert(QStringLiteral("staffId"), body->value(QStringLiteral("staffId")).toString());
        c.insert(QStringLiteral("staffName"), body->value(QStringLiteral("staffName")).toString());
        c.insert(QStringLiteral("isAutomated"), body->value(QStringLiteral("isAutomated")).toBool());
        c.insert(QStringLiteral("status"), QStringLiteral("finalized"));
        exec(db, QStringLiteral("INSERT INTO turnovers(id, branch_id, date, created_at, data) VALUES (?, ?, ?, ?, ?)"),
             {id, branchId, day->toString(Qt::ISODate), now, jsonText(c)});
        for (const auto &[kind, item] : f.covered)
            exec(db, QStringLiteral("INSERT INTO turnover_items(kind, item_id, turnover_id) VALUES (?, ?, ?)"),
                 {kind, item, id});
        QJsonObject data = c.value(QStringLiteral("summary")).toObject();
        data.insert(QStringLiteral("includedOrderCount"), f.includedOrders);
        const QJsonObject answer{{QStringLiteral("success"), true},
                                 {QStringLiteral("turnoverId"), id},
                                 {QStringLiteral("turnoverData"), data}};
        if (key)
            exec(db, QStringLiteral("INSERT INTO turnover_keys(idempotency_key, request, answer) VALUES (?, ?, ?)"),
                 {*key, jsonText(*body), jsonText(answer)});
        db.commit();
        return DevReply::json(answer);
    } catch (...) {
        db.rollback();
        throw;
    }
}

DevReply history(DevServer &server, const DevRequest &req)
{
    bool ok = false;
    int limit = req.queryValue(QStringLiteral("limit")).toInt(&ok);
    limit = ok ? std::clamp(limit, 1, 100) : 20;
    QJsonArray turnovers;
    QSqlQuery q = exec(server.db(),
                       QStringLiteral("SELECT data FROM turnovers WHERE branch_id = ? ORDER BY created_at DESC, rowid DESC"
                                      " LIMIT ?"),
                       {branchPath(req.params.value(QStringLiteral("branch"))), limit});
    while (q.next()) {
        const QJsonObject c = jsonObject(q.value(0));
        QJsonObject entry = closingHistoryEntry(c);
        for (const char *key : {"staffName", "status", "isAutomated"})
            entry.insert(QLatin1String(key), c.value(QLatin1String(key)));
        turnovers.append(entry);
    }
    return DevReply::json(QJsonObject{{QStringLiteral("turnovers"), turnovers}});
}

DevReply stored(DevServer &server, const DevRequest &req)
{
    const QVariant data = scalar(server.db(), QStringLiteral("SELECT data FROM turnovers WHERE id = ?"),
                                 {QStringLiteral("/turnover/") + req.params.value(QStringLiteral("id"))});
    if (!data.isValid())
        return DevReply::error(404, QStringLiteral("Abschluss nicht gefunden."));
    return DevReply::json(jsonObject(data));
}

void routes(DevServer &server)
{
    server.route("GET", QStringLiteral("/api/pos/closing/:branch/:date"),
                 [&server](const DevRequest &req) { return openFigures(server, req); });
    server.route("POST", QStringLiteral("/api/pos/turnover/create"),
                 [&server](const DevRequest &req) { return create(server, req); });
    server.route("GET", QStringLiteral("/api/pos/turnover/history/:branch"),
                 [&server](const DevRequest &req) { return history(server, req); });
    server.route("GET", QStringLiteral("/api/pos/turnover/:id"),
                 [&server](const DevRequest &req) { return stored(server, req); });
}

}  // namespace
}  // namespace velquarin::dev

VQ_DEV_MODULE(closings, 40, velquarin::dev::schema, velquarin::dev::seed, velquarin::dev::routes)
