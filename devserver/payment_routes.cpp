// Payment methods and checkout: GET /api/pos/payments, POST /api/cart/checkout.
//
// A checkout books the open cart of a seat (or the lines named in
// "splitItems") as an invoice: a running number, net, tax and gross per tax
// rate, a manual discount, the tip and a "receiptHash" for the digital
// receipt link. The booked lines leave the cart; a cart left without lines
// is closed. Each "idempotencyKey" books once: a repeat answers with the
// first result, so a till that lost the answer can ask again safely.
// A percentage voucher ("voucherCode") is booked with the invoice; the
// answer's "total" is before that voucher ("voucherDiscount", with
// "voucherKind" "percentage"), as receipts take it off themselves.
// GET /receipt/<number>/<hash> shows an invoice to whoever holds its link.
#include "bonier_log.h"
#include "dev_json.h"
#include "dev_limits.h"
#include "dev_module.h"
#include "voucher_store.h"

#include "config/build_config.h"
#include "models/payment_method.h"
#include "models/terminal_identity.h"
#include "services/cart/cart_line_merge.h"
#include "services/cart/fnv1a_hash.h"
#include "services/payment/checkout_answer.h"
#include "utils/money.h"
#include "utils/vat_breakdown.h"

#include <QCryptographicHash>
#include <QDateTime>

#include <map>

namespace velquarin::dev {
namespace {

void schema(QSqlDatabase &db)
{
    exec(db, QStringLiteral("CREATE TABLE IF NOT EXISTS payment_methods (id TEXT PRIMARY KEY,"
                            " position INTEGER NOT NULL, data TEXT NOT NULL)"));
    // Booked invoices as the checkout answered them (the invoice history reads them).
    exec(db, QStringLiteral("CREATE TABLE IF NOT EXISTS invoices (id TEXT PRIMARY KEY, branch_id TEXT,"
                            " seat_id TEXT NOT NULL, invoice_number INTEGER NOT NULL UNIQUE,"
                            " created_at TEXT NOT NULL, data TEXT NOT NULL)"));
    exec(db, QStringLiteral("CREATE TABLE IF NOT EXISTS checkout_keys (key TEXT PRIMARY KEY, invoice_id TEXT NOT NULL,"
                            " request TEXT)"));
    // A database made before keys kept their request gets the column; its
    // older keys answer any request, as they did.
    if (!exec(db, QStringLiteral("SELECT 1 FROM pragma_table_info('checkout_keys') WHERE name = 'request'")).next())
        exec(db, QStringLiteral("ALTER TABLE checkout_keys ADD COLUMN request TEXT"));
}

void seed(QSqlDatabase &db)
{
    const QJsonObject methods[] = {
        {{"id", "/payment/cash"}, {"name", "Bar"}, {"isDefault", true}, {"isCash", true}, {"icon", "payments"}},
        {{"id", "/payment/card"},
         {"name", "Karte"},
         {"isCard", true},
         {"isTip", true},
         {"terminalProvider", "zvt"},
         {"icon", "credit_card"}},
        {{"id", "/payment/voucher"}, {"name", "Gutschein"}, {"icon", "card_giftcard"}},
        {{"id", "/payment/invoice"}, {"name", "Auf Rechnung"}, {"isDisabled", true}, {"icon", "receipt_long"}},
    };
    int position = 0;
    for (const auto &m : methods)
        exec(db, QStringLiteral("INSERT INTO payment_methods(id, position, data) VALUES (?, ?, ?)"),
             {m.value(QStringLiteral("id")).toString(), position++, jsonText(m)});
}

struct Refused {
    DevReply reply;
};

QString lastSegment(const QString &id) { return id.section(u'/', -1); }

// The names a checkout may give a line of a split bill: by its line id, and
// by its content (a part handed over without line ids, as the order screen
// hands it, is named so even when the cart's line has an id).
QStringList splitIdentifiers(const QJsonObject &line)
{
    QStringList names;
    const QString lineId = line.value(QStringLiteral("lineId")).toString().trimmed();
    if (!lineId.isEmpty())
        names << QStringLiteral("id:") + lineId;
    QStringList sideIds;
    for (const auto &s : line.value(QStringLiteral("sides")).toArray())
        sideIds.append(s.toObject().value(QStringLiteral("id")).toString());
    names << QStringLiteral("legacy:%1__%2__%3__%4")
                 .arg(line.value(QStringLiteral("productId")).toString(), sideIdsKey(std::move(sideIds)),
                      QString::number(line.value(QStringLiteral("price")).toDouble(), 'f', 2),
                      fnv1aHashHex(line.value(QStringLiteral("notes")).toString()));
    return names;
}

// Splits the cart's lines into the booked ones and the rest.
void takeLines(const QJsonArray &cartLines, const QJsonArray &splitItems, QJsonArray &booked, QJsonArray &rest)
{
    if (splitItems.isEmpty()) {
        booked = cartLines;
        return;
    }
    // Each count is bounded, so no sum can leave 64 bits; a split that asks
    // for more than any cart can hold is refused before anything is booked.
    std::map<QString, qint64> wanted;
    for (const auto &v : splitItems) {
        const QJsonObject e = v.toObject();
        const auto count = validCount(e.value(QStringLiteral("count")));
        if (!e.value(QStringLiteral("identifier")).isString() || !count)
            throw Refused{DevReply::error(400, QStringLiteral("Ungültige Teilrechnung: Die Anzahl %1.").arg(countRangeText()))};
        qint64 &sum = wanted[e.value(QStringLiteral("identifier")).toString()];
        sum += *count;
        if (sum > kMaxQuantity * kMaxCartLines)
            throw Refused{DevReply::error(400, QStringLiteral("Ungültige Teilrechnung: zu große Anzahl."))};
    }
    for (const auto &v : cartLines) {
        QJsonObject line = v.toObject();
        const qint64 quantity = line.value(QStringLiteral("quantity")).toInteger();
        qint64 take = 0;
        for (const QString &name : splitIdentifiers(line)) {
            auto it = wanted.find(name);
            const qint64 more = it == wanted.end() ? 0 : std::min(it->second, quantity - take);
            if (more > 0) {
                it->second -= more;
                take += more;
            }
        }
        if (take > 0) {
            QJsonObject part = line;
            part.insert(QStringLiteral("quantity"), take);
            // Printed and accepted units go with the part first, as the till
            // counts the part it hands over: the rest keeps what is still owed.
            for (const QString &counter : {QStringLiteral("printedQuantity"), QStringLiteral("acceptedQuantity")}) {
                if (!line.value(counter).isDouble())
                    continue;
                const qint64 all = line.value(counter).toInteger();
                const qint64 withPart = std::clamp<qint64>(all, 0, take);
                part.insert(counter, withPart);
                line.insert(counter, all - withPart);
            }
            booked.append(part);
        }
        if (quantity - take > 0) {
            line.insert(QStringLiteral("quantity"), quantity - take);
            rest.append(line);
        }
    }
    for (const auto &[identifier, left] : wanted) {
        if (left > 0)
            throw Refused{DevReply::error(409, QStringLiteral("Position nicht mehr im Warenkorb: %1").arg(identifier))};
    }
}

double unitPrice(const QJsonObject &line) { return line.value(QStringLiteral("price")).toDouble() + sidesPrice(line); }

double taxIncluded(double gross, double rate) { return roundMoney(gross * rate / (100.0 + rate)); }

QJsonObject seatInfo(QSqlDatabase &db, const QString &seatId)
{
    QJsonObject seat = jsonObject(scalar(db, QStringLiteral("SELECT data FROM floor_seats WHERE id = ?"), {seatId}));
    const QString sectionId = seat.value(QStringLiteral("section")).toString();
    const QJsonObject section =
        jsonObject(scalar(db, QStringLiteral("SELECT data FROM floor_sections WHERE id = ?"), {sectionId}));
    return {{QStringLiteral("seatName"), seat.value(QStringLiteral("name")).toString(lastSegment(seatId))},
            {QStringLiteral("sectionId"), sectionId},
            {QStringLiteral("sectionName"), section.value(QStringLiteral("name")).toString()},
            {QStringLiteral("branchId"), scalar(db, QStringLiteral("SELECT branch_id FROM floor_seats WHERE id = ?"),
                                                {seatId}).toString()}};
}

QString staffName(QSqlDatabase &db, const QString &staffId)
{
    if (staffId.isEmpty())
        return {};
    const QJsonArray rows = jsonRows(db, QStringLiteral("SELECT data FROM staff"));
    for (const auto &v : rows) {
        const QJsonObject s = v.toObject();
        if (lastSegment(s.value(QStringLiteral("id")).toString()) == lastSegment(staffId))
            return s.value(QStringLiteral("firstName")).toString() + u' ' + s.value(QStringLiteral("lastName")).toString();
    }
    return {};
}

QString receiptHash(const QString &invoiceNumber);

// What the receipt prints beside the figures: table, staff, the branch's
// head and printer, the company's foot, the customer's address.
void addReceiptDetails(QSqlDatabase &db, QJsonObject &order, const QString &staffId, const QString &staffName,
                       const QString &branchId, const QString &customerId)
{
    order.insert(QStringLiteral("seat"), QJsonObject{{QStringLiteral("id"), order.value(QStringLiteral("seatId"))},
                                                      {QStringLiteral("name"), order.value(QStringLiteral("seatName"))}});
    order.insert(QStringLiteral("staff"), QJsonObject{{QStringLiteral("id"), staffId}, {QStringLiteral("name"), staffName}});
    QSqlQuery b = exec(db, QStringLiteral("SELECT name, data FROM branches WHERE id = ?"), {branchId});
    if (b.next()) {
        const QJsonObject data = jsonObject(b.value(1));
        QJsonObject branch{{QStringLiteral("name"), b.value(0).toString()}};
        for (const char *key : {"address", "zip", "city", "phone", "uid"}) {
            if (data.value(QLatin1String(key)).isString())
                branch.insert(QLatin1String(key), data.value(QLatin1String(key)));
        }
        order.insert(QStringLiteral("branch"), branch);
        if (data.value(QStringLiteral("printer")).isObject())
            order.insert(QStringLiteral("printer"), data.value(QStringLiteral("printer")));
    }
    const QJsonObject company = jsonObject(scalar(db, QStringLiteral("SELECT data FROM company WHERE id = 1")));
    order.insert(QStringLiteral("companySettings"),
                 QJsonObject{{QStringLiteral("website"), company.value(QStringLiteral("website"))},
                             {QStringLiteral("receiptFooterText"), company.value(QStringLiteral("receiptFooterText"))}});
    if (!customerId.isEmpty()) {
        const QJsonObject customer =
            jsonObject(scalar(db, QStringLiteral("SELECT data FROM customers WHERE id = ?"), {customerId}));
        if (!customer.isEmpty())
            order.insert(QStringLiteral("customer"), customer);
    }
}

// The number of a valid invoice of the branch that carries the terminal
// receipt this checkout names (same transaction code from the same
// terminal), or nothing: one charge is never two invoices. A terminal is
// what its details say it is (the ID it reported, the address it was
// reached at), never the name a till's setting gives it.
// Terminals count receipts with four digits and start again after 9999, so
// only invoices of the last two days are compared, the window the till
// checks before it books a receipt number a waiter typed.
std::optional<QString> invoiceWithReceipt(QSqlDatabase &db, const QString &branchId, const QJsonObject &body)
{
    const QString code = body.value(QStringLiteral("transactionCode")).toString();
    if (code.isEmpty())
        return std::nullopt;
    const TerminalIdentity terminal =
        TerminalIdentity::fromPaymentDetails(body.value(QStringLiteral("paymentDetails")).toObject());
    const QString since = QDateTime::currentDateTimeUtc().addDays(-2).toString(Qt::ISODateWithMs);
    QSqlQuery q = exec(db, QStringLiteral("SELECT data FROM invoices WHERE branch_id = ?"
                                          " AND json_extract(data, '$.transactionCode') = ? AND created_at >= ?"),
                       {branchId, code, since});
    while (q.next()) {
        const QJsonObject invoice = jsonObject(q.value(0));
        const TerminalIdentity other =
            TerminalIdentity::fromPaymentDetails(invoice.value(QStringLiteral("paymentDetails")).toObject());
        if (invoice.value(QStringLiteral("isCanceled")).toBool() || !terminal.maybeSame(other))
            continue;
        return invoice.value(QStringLiteral("invoiceNumber")).toString();
    }
    return std::nullopt;
}

// "38,00" from cents.
QString euroAmount(qint64 cents)
{
    return QStringLiteral("%1%2,%3")
        .arg(cents < 0 ? QStringLiteral("-") : QString())
        .arg(std::abs(cents) / 100)
        .arg(std::abs(cents) % 100, 2, 10, QLatin1Char('0'));
}

QJsonObject bookCheckout(DevServer &server, const QJsonObject &body)
{
    QSqlDatabase &db = server.db();
    const QString seatText = body.value(QStringLiteral("seat")).toString();
    const QString paymentId = body.value(QStringLiteral("payment")).toString();
    if (seatText.isEmpty() || paymentId.isEmpty())
        throw Refused{DevReply::error(400, QStringLiteral("seat und payment sind erforderlich."))};
    const QString seatId = seatPath(seatText);
    const bool special = isSpecialSeat(seatId);

    QString paymentName = QStringLiteral("Ohne Zahlung");
    if (paymentId == QLatin1String("none")) {
        // A special booking needs no payment; a guest's bill does.
        if (!special)
            throw Refused{DevReply::error(400, QStringLiteral("Ohne Zahlung wird nur eine Sonderbuchung gebucht."))};
    } else {
        const QJsonObject method =
            jsonObject(scalar(db, QStringLiteral("SELECT data FROM payment_methods WHERE id = ?"), {paymentId}));
        if (method.isEmpty() || method.value(QStringLiteral("isDisabled")).toBool())
            throw Refused{DevReply::error(400, QStringLiteral("Unbekannte oder gesperrte Zahlungsart."))};
        paymentName = method.value(QStringLiteral("name")).toString();
    }

    // The named cart when it is this seat's open cart, else the seat's open
    // cart. A named cart that has moved or closed meanwhile is refused: the
    // seat's next cart is other guests' bill. A part paid apart always names
    // the cart it was chosen from. A counter seat holds a cart per branch:
    // there the branch named counts too, and without a cart one must be.
    std::optional<QJsonObject> cart;
    const QString cartId = body.value(QStringLiteral("cartId")).toString();
    const bool part = !body.value(QStringLiteral("splitItems")).toArray().isEmpty();
    const std::optional<QString> branch = namedCounterBranch(seatId, body);
    const auto named = cartById(db, cartId);
    if (named && named->value(QStringLiteral("seatId")).toString() == seatId &&
        QStringList{QStringLiteral("active"), QStringLiteral("checkout")}.contains(named->value(QStringLiteral("status")).toString())) {
        if (branch && named->value(QStringLiteral("branchId")).toString() != *branch)
            throw Refused{DevReply::error(400, QStringLiteral("Der Warenkorb %1 gehört zu einer anderen Filiale.").arg(cartId))};
        cart = named;
    } else if (named || (part && !cartId.isEmpty())) {
        throw Refused{DevReply::error(409, QStringLiteral("Die Rechnung dieses Tisches wurde umgebucht oder abgeschlossen."))};
    } else if (isCounterSeat(seatId) && !branch) {
        throw Refused{DevReply::error(400, counterBranchMissing(seatId))};
    } else {
        cart = openCartOfSeat(db, seatId, branch);
    }
    if (!cart)
        throw Refused{DevReply::error(404, QStringLiteral("Kein offener Warenkorb für diesen Tisch."))};

    QJsonArray booked, rest;
    takeLines(cart->value(QStringLiteral("items")).toArray(), body.value(QStringLiteral("splitItems")).toArray(), booked,
              rest);
    if (booked.isEmpty())
        throw Refused{DevReply::error(400, QStringLiteral("Der Warenkorb ist leer."))};

    // Lines and gross per tax rate.
    QJsonArray items;
    std::map<double, double> grossByRate;
    double gross = 0;
    for (const auto &v : booked) {
        const QJsonObject line = v.toObject();
        const double unit = unitPrice(line);
        const qint64 quantity = line.value(QStringLiteral("quantity")).toInteger();
        const double rate = line.value(QStringLiteral("tax")).toDouble();
        const double total = roundMoney(unit * quantity);
        QJsonObject item{{QStringLiteral("productId"), line.value(QStringLiteral("productId"))},
                         {QStringLiteral("productName"), line.value(QStringLiteral("productName"))},
                         {QStringLiteral("quantity"), quantity},
                         {QStringLiteral("unitPrice"), roundMoney(unit)},
                         {QStringLiteral("total"), total},
                         {QStringLiteral("taxRate"), rate},
                         {QStringLiteral("tax"), taxIncluded(total, rate)}};
        if (line.contains(QStringLiteral("notes")))
            item.insert(QStringLiteral("notes"), line.value(QStringLiteral("notes")));
        if (line.contains(QStringLiteral("sides"))) {
            item.insert(QStringLiteral("sides"), line.value(QStringLiteral("sides")));
            QJsonArray modifiers;
            for (const auto &side : line.value(QStringLiteral("sides")).toArray())
                modifiers.append(QJsonObject{{QStringLiteral("name"), side.toObject().value(QStringLiteral("name"))},
                                             {QStringLiteral("price"), side.toObject().value(QStringLiteral("price"))}});
            item.insert(QStringLiteral("modifiers"), modifiers);
        }
        items.append(item);
        grossByRate[rate] += total;
        gross += total;
    }

    // A percentage voucher comes with the booking; value vouchers are
    // redeemed by the till afterwards and are not in these figures.
    double voucherDiscount = 0;
    const QString voucherCode = body.value(QStringLiteral("voucherCode")).toString();
    if (!voucherCode.isEmpty()) {
        const auto v = findVoucher(db, voucherCode);
        if (!v || !v->active)
            throw Refused{DevReply::error(400, QStringLiteral("Gutschein nicht gefunden."))};
        if (!v->isPercentage())
            throw Refused{DevReply::error(400, QStringLiteral("Wertgutscheine werden nach der Buchung eingelöst."))};
        voucherDiscount = roundMoney(std::clamp(v->originalValue, 0.0, 100.0) / 100.0 * std::max(gross, 0.0));
    }

    // A manual discount (on what the voucher left) lowers every tax rate in proportion.
    const double discountBase = gross - voucherDiscount;
    double discount = 0;
    if (const QJsonValue manualValue = body.value(QStringLiteral("manualDiscount")); !manualValue.isUndefined() && !manualValue.isNull()) {
        // The till's discount by the money rule: an amount in whole cents
        // above 0 within the money bound, or a percentage above 0 and at
        // most 100; each a number. An amount beyond the bill takes the bill.
        const auto refuse = [](const QString &why) {
            return Refused{DevReply::error(400, QStringLiteral("Ungültiger Rabatt: ") + why)};
        };
        if (!manualValue.isObject())
            throw refuse(QStringLiteral("Er muss ein Objekt mit \"kind\" und \"value\" sein."));
        const QJsonObject manual = manualValue.toObject();
        const QString kind = manual.value(QStringLiteral("kind")).toString();
        const QJsonValue value = manual.value(QStringLiteral("value"));
        const double v = value.toDouble();
        if (kind == QLatin1String("percent")) {
            if (!value.isDouble() || !(v > 0 && v <= 100))
                throw refuse(QStringLiteral("Der Prozentsatz muss eine Zahl über 0 und höchstens 100 sein."));
            discount = v / 100.0 * discountBase;
        } else if (kind == QLatin1String("amount")) {
            if (const auto reason = moneyRefusal(value, MoneySign::Positive))
                throw refuse(QStringLiteral("Der Betrag ") + *reason + u'.');
            discount = v;
        } else {
            throw refuse(QStringLiteral("Die Art muss \"percent\" oder \"amount\" sein."));
        }
        discount = discountBase > 0 ? roundMoney(std::clamp(discount, 0.0, discountBase)) : 0.0;
    }
    // The rates share the reduction to the cent as the till's receipt does,
    // so they add up to the reduced bill and each matches the printed one.
    const double reduction = discount + voucherDiscount;
    std::vector<VatLine> vatLines;
    for (const auto &[rate, rateGross] : grossByRate)
        vatLines.push_back({rate, rateGross});
    const VatBreakdown vat = vatBreakdown(vatLines, gross - reduction);
    QJsonArray taxes;
    // Lines without VAT keep a rate of 0 with what is left of the bill.
    if (!grossByRate.empty() && grossByRate.begin()->first <= 0) {
        double untaxed = vat.gross;
        for (const VatRateShare &r : vat.rates)
            untaxed -= r.gross;
        untaxed = roundMoney(untaxed);
        taxes.append(QJsonObject{{QStringLiteral("rate"), 0.0},
                                 {QStringLiteral("net"), untaxed},
                                 {QStringLiteral("tax"), 0.0},
                                 {QStringLiteral("gross"), untaxed}});
    }
    for (const VatRateShare &r : vat.rates)
        taxes.append(QJsonObject{{QStringLiteral("rate"), r.rate},
                                 {QStringLiteral("net"), roundMoney(r.gross - r.tax)},
                                 {QStringLiteral("tax"), r.tax},
                                 {QStringLiteral("gross"), r.gross}});
    const double net = vat.net, tax = vat.tax;
    // The total before the voucher: receipts and QR page take the voucher off themselves.
    const double total = roundMoney(gross - discount);

    // A tip is money the guest gave on top: whole cents, never negative.
    double tip = 0;
    if (const QJsonValue tipValue = body.value(QStringLiteral("tipAmount")); !tipValue.isUndefined() && !tipValue.isNull()) {
        if (const auto reason = moneyRefusal(tipValue, MoneySign::NotNegative))
            throw Refused{DevReply::error(400, QStringLiteral("Das Trinkgeld ") + *reason + u'.')};
        tip = roundMoney(tipValue.toDouble());
    }
    // The bill with its tip within what any bill may come to, so each of its
    // sums is stored exactly and every closing counts it whole.
    if (const auto reason = billAmountRefusal(booked, std::llround(tip * 100)))
        throw Refused{DevReply::error(400, *reason)};

    // Split parts: each method known and enabled, each amount above 0 in
    // whole cents, together no more than the bill with its tip (a value
    // voucher redeemed after the booking pays the rest).
    QJsonArray splits;
    qint64 splitCents = 0;
    for (const auto &v : body.value(QStringLiteral("paymentSplits")).toArray()) {
        const QJsonObject part = v.toObject();
        const QJsonObject method = jsonObject(scalar(db, QStringLiteral("SELECT data FROM payment_methods WHERE id = ?"),
                                                     {part.value(QStringLiteral("paymentId")).toString()}));
        const QJsonValue amount = part.value(QStringLiteral("amount"));
        if (method.isEmpty() || method.value(QStringLiteral("isDisabled")).toBool())
            throw Refused{DevReply::error(400, QStringLiteral("Ungültige Teilzahlung: unbekannte oder gesperrte Zahlungsart."))};
        if (const auto reason = moneyRefusal(amount, MoneySign::Positive))
            throw Refused{DevReply::error(400, QStringLiteral("Ungültige Teilzahlung: Der Betrag ") + *reason + u'.')};
        splitCents += std::llround(amount.toDouble() * 100);
        splits.append(QJsonObject{{QStringLiteral("paymentId"), method.value(QStringLiteral("id"))},
                                  {QStringLiteral("paymentMethod"), method.value(QStringLiteral("name"))},
                                  {QStringLiteral("amount"), roundMoney(amount.toDouble())}});
    }
    // What a correction left paid on this cart (a voucher refused after an
    // earlier booking of its lines): the whole bill's booking carries it as
    // paid parts of their own, tip included, and the guest pays the rest.
    const std::optional<QJsonObject> paidBefore = paidBeforeOf(db, cart->value(QStringLiteral("id")).toString());
    qint64 paidBeforeCents = 0;
    if (paidBefore) {
        paidBeforeCents = std::llround(paidBefore->value(QStringLiteral("amount")).toDouble() * 100);
        if (part)
            throw Refused{DevReply::error(409, QStringLiteral("Von diesem Tisch sind %1 € bereits bezahlt (Rechnung %2): "
                                                              "bitte den Rest ungeteilt kassieren.")
                                                   .arg(euroAmount(paidBeforeCents),
                                                        paidBefore->value(QStringLiteral("invoiceNumber")).toString()))};
    }
    const double due = roundMoney(total - voucherDiscount + tip - static_cast<double>(paidBeforeCents) / 100.0);
    if (!splits.isEmpty() && splitCents > std::llround(due * 100))
        throw Refused{DevReply::error(400, QStringLiteral("Die Teilzahlungen ergeben mehr als den Rechnungsbetrag (%1 €).")
                                               .arg(euroAmount(std::llround(due * 100))))};

    // What a value voucher, redeemed by the till after the booking, pays of
    // the bill: the invoice keeps it, so a closing made before the use
    // arrives never counts that part as the other method's money.
    qint64 voucherCents = 0;
    if (const QJsonValue voucher = body.value(QStringLiteral("valueVoucherAmount")); !voucher.isUndefined() && !voucher.isNull()) {
        if (const auto reason = moneyRefusal(voucher, MoneySign::NotNegative))
            throw Refused{DevReply::error(400, QStringLiteral("Der Gutscheinbetrag ") + *reason + u'.')};
        voucherCents = std::llround(voucher.toDouble() * 100);
        if (voucherCents > std::llround((total - voucherDiscount) * 100))
            throw Refused{DevReply::error(400, QStringLiteral("Der Gutscheinbetrag ist höher als die Rechnung."))};
    }

    // A card booking names what the terminal charged (tip included): one
    // charge is the whole bill, less what a value voucher redeemed after the
    // booking pays. A table changed since the charge is not booked on it.
    if (const QJsonValue charged = body.value(QStringLiteral("chargedAmount")); !charged.isUndefined() && !charged.isNull()) {
        if (const auto reason = moneyRefusal(charged, MoneySign::NotNegative))
            throw Refused{DevReply::error(400, QStringLiteral("Der belastete Betrag ") + *reason + u'.')};
        const qint64 chargedCents = std::llround(charged.toDouble() * 100);
        const qint64 billCents = std::llround(due * 100) - voucherCents;
        if (chargedCents != billCents)
            throw Refused{DevReply::error(409, QStringLiteral("Am Terminal %1 belastet, die Rechnung beträgt %2 – nicht gebucht.")
                                                   .arg(euroAmount(chargedCents), euroAmount(billCents)))};
    }

    // Money on the voucher method stands for a voucher. A value voucher or a
    // customer card pays by its redemption after the booking, and its code
    // is not in the checkout: a whole bill on the voucher method without a
    // code is such a bill. A percentage voucher's share is off the bill
    // already, and a split part is never a redemption, so voucher money left
    // beside a percentage voucher, or in a split part, no voucher covers.
    const auto isVoucherMethod = [](const QString &name) { return PaymentMethod{.name = name}.isVoucher(); };
    qint64 uncoveredCents = 0;
    if (!splits.isEmpty()) {
        for (const auto &v : splits) {
            const QJsonObject part = v.toObject();
            if (isVoucherMethod(part.value(QStringLiteral("paymentMethod")).toString()))
                uncoveredCents += std::llround(part.value(QStringLiteral("amount")).toDouble() * 100);
        }
    } else if (!voucherCode.isEmpty() && isVoucherMethod(paymentName)) {
        uncoveredCents = std::llround(due * 100);
    }
    if (uncoveredCents > 0)
        throw Refused{DevReply::error(400, QStringLiteral("Mit Gutschein kann nur bezahlt werden, was ein Gutschein deckt: "
                                                          "%1 € deckt keiner.")
                                               .arg(euroAmount(uncoveredCents)))};

    const qint64 number =
        scalar(db, QStringLiteral("SELECT COALESCE(MAX(invoice_number), 1000) + 1 FROM invoices")).toLongLong();
    const QString invoiceNumber = QString::number(number);
    const QString id = QStringLiteral("/order/%1").arg(number);
    const QString now = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
    const QJsonObject seat = seatInfo(db, seatId);
    const QString staffId = body.value(QStringLiteral("checkoutStaffId")).toString();
    QString staff = staffName(db, staffId);
    if (staff.isEmpty())
        staff = cart->value(QStringLiteral("staffName")).toString();
    QString branchId = cart->value(QStringLiteral("branchId")).toString();
    if (branchId.isEmpty())
        branchId = seat.value(QStringLiteral("branchId")).toString();
    if (const auto other = invoiceWithReceipt(db, branchId, body))
        throw Refused{DevReply::error(409, QStringLiteral("Die Belegnummer %1 des Terminals gehört bereits zu Rechnung %2.")
                                               .arg(body.value(QStringLiteral("transactionCode")).toString(), *other))};

    const double bookedTip = paidBefore ? roundMoney(tip + paidBefore->value(QStringLiteral("tip")).toDouble()) : tip;
    QJsonObject order{
        {QStringLiteral("id"), id},
        {QStringLiteral("invoiceNumber"), invoiceNumber},
        {QStringLiteral("invoicePrefix"), QStringLiteral("R-")},
        {QStringLiteral("cartId"), cart->value(QStringLiteral("id"))},
        {QStringLiteral("branchId"), branchId},
        {QStringLiteral("seatId"), seatId},
        {QStringLiteral("seatName"), seat.value(QStringLiteral("seatName"))},
        {QStringLiteral("sectionId"), seat.value(QStringLiteral("sectionId"))},
        {QStringLiteral("sectionName"), seat.value(QStringLiteral("sectionName"))},
        {QStringLiteral("items"), items},
        {QStringLiteral("taxes"), taxes},
        {QStringLiteral("subtotal"), roundMoney(net)},
        {QStringLiteral("tax"), roundMoney(tax)},
        {QStringLiteral("total"), total},
        {QStringLiteral("discount"), discount},
        {QStringLiteral("tip"), bookedTip},
        {QStringLiteral("totalWithTip"), roundMoney(total - voucherDiscount + bookedTip)},
        {QStringLiteral("isPaid"), true},
        {QStringLiteral("isCanceled"), false},
        {QStringLiteral("paymentMethod"), paymentName},
        {QStringLiteral("paymentMethodId"), paymentId},
        {QStringLiteral("staffId"), staffId},
        {QStringLiteral("staffName"), staff},
        {QStringLiteral("createdAt"), now},
        {QStringLiteral("completedAt"), now},
        {QStringLiteral("isSpecialOrder"), special},
        {QStringLiteral("specialOrderType"), special ? QJsonValue(lastSegment(seatId).section(u'-', 1, 1)) : QJsonValue()},
        {QStringLiteral("receiptHash"), receiptHash(invoiceNumber)},
    };
    for (const char *key : {"customerId", "transactionCode", "paymentDetails"}) {
        if (body.contains(QLatin1String(key)))
            order.insert(QLatin1String(key), body.value(QLatin1String(key)));
    }
    if (paidBefore) {
        // The parts paid before, then what is paid now: together the bill
        // with both tips, less what a value voucher pays.
        QJsonArray parts = paidBefore->value(QStringLiteral("parts")).toArray();
        for (const auto &s : splits)
            parts.append(s);
        if (const qint64 now = std::llround(due * 100) - voucherCents; splits.isEmpty() && now > 0)
            parts.append(QJsonObject{{QStringLiteral("paymentId"), paymentId},
                                     {QStringLiteral("paymentMethod"), paymentName},
                                     {QStringLiteral("amount"), static_cast<double>(now) / 100.0}});
        splits = parts;
        forgetPaidBefore(db, cart->value(QStringLiteral("id")).toString());
    }
    if (!splits.isEmpty())
        order.insert(QStringLiteral("paymentSplits"), splits);
    if (voucherCents > 0)
        order.insert(QStringLiteral("valueVoucherAmount"), static_cast<double>(voucherCents) / 100.0);
    if (voucherDiscount > 0) {
        order.insert(QStringLiteral("voucherCode"), voucherCode);
        order.insert(QStringLiteral("voucherDiscount"), voucherDiscount);
        order.insert(QStringLiteral("voucherKind"), QStringLiteral("percentage"));
    }
    addReceiptDetails(db, order, staffId, staff, branchId, body.value(QStringLiteral("customerId")).toString());

    // The rest of a split bill stays open; a cart without lines is closed.
    exec(db, QStringLiteral("UPDATE carts SET items = ?, status = ?, updated_at = ? WHERE id = ?"),
         {QString::fromUtf8(QJsonDocument(rest).toJson(QJsonDocument::Compact)),
          rest.isEmpty() ? QStringLiteral("paid") : cart->value(QStringLiteral("status")).toString(),
          nextCartStamp(db), cart->value(QStringLiteral("id")).toString()});
    exec(db, QStringLiteral("INSERT INTO invoices(id, branch_id, seat_id, invoice_number, created_at, data)"
                            " VALUES (?, ?, ?, ?, ?, ?)"),
         {id, branchId, seatId, number, now, jsonText(order)});
    appendBonierEntry(db, {cart->value(QStringLiteral("id")).toString(), seatId, staffId, staff,
                           QStringLiteral("cart-paid"), booked, QJsonObject{{QStringLiteral("invoiceNumber"), invoiceNumber}}});
    return order;
}

QString receiptHash(const QString &invoiceNumber) { return receiptLinkHash(invoiceNumber); }

QString euroText(double v) { return QString::number(v, 'f', 2).replace(u'.', u',') + QStringLiteral(" €"); }

// The digital receipt a guest opens from the link or the QR code.
DevReply receiptPage(DevServer &server, const DevRequest &req)
{
    const QString number = req.params.value(QStringLiteral("number"));
    const QString hash = req.params.value(QStringLiteral("hash")).toLower();
    bool ok = false;
    const qint64 n = number.toLongLong(&ok);
    const QVariant data =
        ok ? scalar(server.db(), QStringLiteral("SELECT data FROM invoices WHERE invoice_number = ?"), {n}) : QVariant();
    // The hash proves the link was handed out for this invoice.
    if (!data.isValid() || hash != receiptHash(QString::number(n)))
        return DevReply{404, QByteArrayLiteral("<!doctype html><meta charset=utf-8><title>Beleg</title>"
                                               "<p>Beleg nicht gefunden.</p>"),
                        "text/html; charset=utf-8"};
    const QJsonObject order = jsonObject(data);
    auto esc = [](const QString &t) { return t.toHtmlEscaped(); };
    QString html = QStringLiteral("<!doctype html><html lang=de><meta charset=utf-8>"
                                  "<meta name=viewport content=\"width=device-width\"><title>Rechnung %1</title>"
                                  "<body style=\"font-family:sans-serif;max-width:30em;margin:2em auto\">"
                                  "<h1>%2</h1><p>Rechnung %1<br>%3<br>%4</p><table style=\"width:100%\">")
                       .arg(esc(order.value(QStringLiteral("invoiceNumber")).toString()),
                            esc(order.value(QStringLiteral("branch")).toObject().value(QStringLiteral("name")).toString()),
                            esc(order.value(QStringLiteral("seatName")).toString()),
                            esc(order.value(QStringLiteral("createdAt")).toString().left(10)));
    for (const auto &v : order.value(QStringLiteral("items")).toArray()) {
        const QJsonObject item = v.toObject();
        html += QStringLiteral("<tr><td>%1 × %2</td><td style=\"text-align:right\">%3</td></tr>")
                    .arg(item.value(QStringLiteral("quantity")).toInteger())
                    .arg(esc(item.value(QStringLiteral("productName")).toString()),
                         esc(euroText(item.value(QStringLiteral("total")).toDouble())));
    }
    if (const double voucher = order.value(QStringLiteral("voucherDiscount")).toDouble(); voucher > 0)
        html += QStringLiteral("<tr><td>Gutschein</td><td style=\"text-align:right\">-%1</td></tr>").arg(esc(euroText(voucher)));
    html += QStringLiteral("</table><p><b>Gesamt: %1</b><br>Bezahlt mit %2</p></body></html>")
                .arg(esc(euroText(order.value(QStringLiteral("total")).toDouble() -
                                  order.value(QStringLiteral("voucherDiscount")).toDouble())),
                     esc(order.value(QStringLiteral("paymentMethod")).toString()));
    return DevReply{200, html.toUtf8(), "text/html; charset=utf-8"};
}

void routes(DevServer &server)
{
    server.route("GET", QStringLiteral("/receipt/:number/:hash"),
                 [&server](const DevRequest &req) { return receiptPage(server, req); });

    server.route("GET", QStringLiteral("/api/pos/payments"), [&server](const DevRequest &) {
        // Every method says whether it is cash, card and the default (readers refuse a list without).
        QJsonArray payments;
        for (const auto &row : jsonRows(server.db(), QStringLiteral("SELECT data FROM payment_methods ORDER BY position"))) {
            QJsonObject method = row.toObject();
            for (const char *key : {"isCash", "isCard", "isDefault"}) {
                if (!method.value(QLatin1String(key)).isBool())
                    method.insert(QLatin1String(key), false);
            }
            payments.append(method);
        }
        return DevReply::json(QJsonObject{{QStringLiteral("payments"), payments}});
    });

    server.route("POST", QStringLiteral("/api/cart/checkout"), [&server](const DevRequest &req) {
        const auto body = req.json();
        if (!body)
            return DevReply::error(400, QStringLiteral("Ungültige Anfrage."));
        QSqlDatabase &db = server.db();
        const QJsonValue keyValue = body->value(QStringLiteral("idempotencyKey"));
        if (!keyValue.isUndefined() && !keyValue.isString())
            return DevReply::error(400, QStringLiteral("\"idempotencyKey\" muss ein Text sein."));
        const QString key = keyValue.toString();
        const QString request = jsonText(*body);
        if (!key.isEmpty()) {
            // The same checkout again (its answer was lost) gets the first
            // invoice; the key on another checkout books nothing.
            QSqlQuery earlier = exec(db, QStringLiteral("SELECT i.data, k.request FROM checkout_keys k JOIN invoices i"
                                                        " ON i.id = k.invoice_id WHERE k.key = ?"),
                                     {key});
            if (earlier.next()) {
                if (!earlier.isNull(1) && earlier.value(1).toString() != request)
                    return DevReply::error(409, QStringLiteral("Dieser Buchungsschlüssel gehört zu einer anderen Zahlung."));
                return DevReply::json(jsonObject(earlier.value(0)));
            }
        }
        if (!db.transaction())
            return DevReply::error(500, QStringLiteral("Datenbank nicht verfügbar."));
        try {
            const QJsonObject order = bookCheckout(server, *body);
            if (!key.isEmpty())
                exec(db, QStringLiteral("INSERT INTO checkout_keys(key, invoice_id, request) VALUES (?, ?, ?)"),
                     {key, order.value(QStringLiteral("id")).toString(), request});
            db.commit();
            return DevReply::json(order);
        } catch (const Refused &r) {
            db.rollback();
            return r.reply;
        } catch (...) {
            db.rollback();
            throw;
        }
    });
}

}  // namespace
}  // namespace velquarin::dev

VQ_DEV_MODULE(payments, 16, velquarin::dev::schema, velquarin::dev::seed, velquarin::dev::routes)
