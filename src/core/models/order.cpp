/*
 * Reads orders of the invoice history, their lines and the payment methods from JSON, and works
 * out the amount to pay. Order::fromJson drives it: core fields go through JsonReader and are
 * refused when missing, while extras such as sides, split parts, transaction code and provider are
 * picked from the raw JSON and skipped when they have another shape. `createdAt` is kept as text
 * and parsed on request, so a bad time surfaces later than the other errors.
 */
#include "models/order.h"

#include "utils/json_reader.h"
#include "utils/quantity_label.h"

#include <QJsonArray>

#include <algorithm>
#include <cmath>

namespace velquarin {

namespace {
// From here on a double no longer holds each whole number: 2^53 + 1 is stored as 2^53. The bound
// itself is therefore refused too.
constexpr double kMaxExactInteger = 9007199254740992.0;  // 2^53

// Sides and split parts only add to what the history shows: an entry of
// another shape is left out rather than failing the whole invoice; an
// amount beyond the amounts' bound fails it as any other figure would.
std::vector<QString> sideNames(const QJsonValue &list)
{
    // toArray() and toObject() give empty results for a missing value or another type, so a
    // `modifiers` that is null, a text or a list of numbers ends in no names without any check of
    // its own.
    std::vector<QString> names;
    for (const QJsonValue &v : list.toArray()) {
        const QJsonValue name = v.toObject().value(QStringLiteral("name"));
        if (name.isString() && !name.toString().isEmpty())
            names.push_back(name.toString());
    }
    return names;
}

std::vector<OrderPaymentPart> paymentParts(const QJsonValue &list)
{
    // The two type tests decide whether a part is kept; the bound on the amount is checked
    // afterwards. A part with the amount "12.50" as text is dropped silently, so the parts need
    // not add up to the order's total.
    std::vector<OrderPaymentPart> parts;
    for (const QJsonValue &v : list.toArray()) {
        const QJsonObject part = v.toObject();
        const QJsonValue method = part.value(QStringLiteral("paymentMethod"));
        const QJsonValue amount = part.value(QStringLiteral("amount"));
        if (method.isString() && amount.isDouble())
            parts.push_back({method.toString(), JsonReader(part, QStringLiteral("paymentSplits")).requireMoney(QStringLiteral("amount"))});
    }
    return parts;
}
}  // namespace

OrderItem OrderItem::fromJson(const QJsonObject &json)
{
    const JsonReader r(json, QStringLiteral("OrderItem"));
    OrderItem i;
    i.productId = r.optString(QStringLiteral("productId"));
    i.productName = r.requireString(QStringLiteral("productName"));
    // May be fractional, such as 0.5, or negative; the range check below takes the absolute value.
    i.quantity = r.requireDouble(QStringLiteral("quantity"));
    // Whole quantities are shown as integers: a number beyond the exact
    // integers of a double (1e19 does not even fit 64 bits) is no quantity.
    if (std::abs(i.quantity) >= kMaxExactInteger)
        r.fail(QStringLiteral("quantity"), QStringLiteral("is out of range"));
    i.unitPrice = r.requireDouble(QStringLiteral("unitPrice"));
    i.total = r.requireDouble(QStringLiteral("total"));
    i.tax = r.doubleOr(QStringLiteral("tax"), 0);
    // Held as a fraction once this method is done: 19 becomes 0.19, 0.2 stays 0.2, and exactly 1
    // is left as it is.
    i.taxRate = r.doubleOr(QStringLiteral("taxRate"), 0);
    // Some records carry the rate in percent (19): a rate above 1 is one.
    if (i.taxRate > 1)
        i.taxRate /= 100.0;
    i.notes = r.optString(QStringLiteral("notes"));
    i.originalTotal = r.optDouble(QStringLiteral("originalTotal"));
    i.lineDiscount = r.optDouble(QStringLiteral("lineDiscount"));
    // Takes the raw value instead of asking the reader, so an odd shape cannot fail the line.
    i.sides = sideNames(json.value(QStringLiteral("modifiers")));
    return i;
}

// Writes less than fromJson reads: the sides, originalTotal and lineDiscount are left out. The tax
// rate goes out as the fraction, so a line read with 19 is written with 0.19.
QJsonObject OrderItem::toJson() const
{
    QJsonObject o{{QStringLiteral("productName"), productName},
                  {QStringLiteral("quantity"), quantity},
                  {QStringLiteral("unitPrice"), unitPrice},
                  {QStringLiteral("total"), total},
                  {QStringLiteral("tax"), tax},
                  {QStringLiteral("taxRate"), taxRate}};
    insertIfPresent(o, QStringLiteral("notes"), notes);
    insertIfPresent(o, QStringLiteral("productId"), productId);
    return o;
}

// The qualified name is needed: inside the class, plain quantityLabel finds this method, which
// takes no argument, and hides the free function.
QString OrderItem::quantityLabel() const { return velquarin::quantityLabel(quantity); }

Order Order::fromJson(const QJsonObject &json)
{
    const JsonReader r(json, QStringLiteral("Order"));
    Order o;
    o.id = r.requireString(QStringLiteral("id"));
    o.seatId = SeatId::from(r.requireString(QStringLiteral("seatId")));
    o.cartId = r.optString(QStringLiteral("cartId"));
    o.sectionId = r.requireString(QStringLiteral("sectionId"));
    o.seatName = r.requireString(QStringLiteral("seatName"));
    o.sectionName = r.requireString(QStringLiteral("sectionName"));
    o.invoiceNumber = r.requireString(QStringLiteral("invoiceNumber"));
    o.invoicePrefix = r.requireString(QStringLiteral("invoicePrefix"));
    o.subtotal = r.requireDouble(QStringLiteral("subtotal"));
    o.tax = r.requireDouble(QStringLiteral("tax"));
    o.total = r.requireDouble(QStringLiteral("total"));
    o.tip = r.requireDouble(QStringLiteral("tip"));
    o.isPaid = r.requireBool(QStringLiteral("isPaid"));
    o.isCanceled = r.requireBool(QStringLiteral("isCanceled"));
    o.cancelReason = r.optString(QStringLiteral("cancelReason"));
    o.paymentMethod = r.requireString(QStringLiteral("paymentMethod"));
    o.staffName = r.requireString(QStringLiteral("staffName"));
    // Just the presence of the text is required here; whether it is a time is first tested in
    // createdAtDate().
    o.createdAt = r.requireString(QStringLiteral("createdAt"));
    o.completedAt = r.optString(QStringLiteral("completedAt"));
    o.items = r.requireList<OrderItem>(QStringLiteral("items"), &OrderItem::fromJson);
    o.voucherCode = r.optString(QStringLiteral("voucherCode"));
    o.voucherDiscount = r.optDouble(QStringLiteral("voucherDiscount"));
    o.voucherKind = r.optString(QStringLiteral("voucherKind"));
    o.paymentSplits = paymentParts(json.value(QStringLiteral("paymentSplits")));
    // The code may be sent as a text or a number and is kept as text; null, a flag or an object
    // leaves it unset.
    const QJsonValue code = json.value(QStringLiteral("transactionCode"));
    if (code.isString() || code.isDouble())
        o.transactionCode = jsonValueText(code);
    // Without payment details this is an empty object, so the provider stays unset and the
    // terminal identity is built from no keys.
    const QJsonObject details = json.value(QStringLiteral("paymentDetails")).toObject();
    const QJsonValue provider = details.value(QStringLiteral("provider"));
    if (provider.isString() && !provider.toString().isEmpty())
        o.paymentProvider = provider.toString();
    o.terminal = TerminalIdentity::fromPaymentDetails(details);
    return o;
}

// Parses anew on each call and can throw JsonFormatError for an order that read without error, so
// callers must be ready for it. Local time can shift the day: 23:30 UTC on 1 May is 01:30 on 2 May
// at UTC+2.
QDateTime Order::createdAtDate() const
{
    const QDateTime t = QDateTime::fromString(createdAt, Qt::ISODateWithMs);
    if (!t.isValid())
        throw JsonFormatError(QStringLiteral("Order: \"createdAt\" is not an ISO-8601 time: %1").arg(createdAt));
    return t.toLocalTime();
}

double Order::payableTotal() const
{
    // For a percentage voucher the total is returned untouched, even when voucherDiscount is set.
    // Otherwise the discount is taken off, but never below zero: 20 less 5 gives 15, and 20 less
    // 25 gives 0. The tip is not part of the result.
    if (isPercentageVoucher())
        return total;
    return std::max(0.0, total - voucherDiscount.value_or(0));
}

OrderPaymentMethod OrderPaymentMethod::fromJson(const QJsonObject &json)
{
    const JsonReader r(json, QStringLiteral("OrderPaymentMethod"));
    OrderPaymentMethod m;
    m.id = r.requireString(QStringLiteral("id"));
    m.name = r.requireString(QStringLiteral("name"));
    // Read only to refuse a list that lacks them.
    r.requireBool(QStringLiteral("isCash"));
    r.requireBool(QStringLiteral("isCard"));
    r.requireBool(QStringLiteral("isDefault"));
    return m;
}

}  // namespace velquarin
