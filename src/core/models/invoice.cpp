/*
 * Reads scanned supplier invoices from the server's JSON, with their positions, tax lines and
 * suggested account, and maps the status text to an enum. Invoice::fromJson drives the nested
 * readers, and some keys are read only to check them, their values being dropped. The status
 * mapping and isPending both depend on the order of the enum's values.
 */
#include "models/invoice.h"

#include "utils/json_reader.h"

namespace velquarin {

namespace {

// A text's index here is the numeric value of its status, so the order has to match InvoiceStatus:
// "scanned" at index 2 becomes the enumerator with value 2. A new text has to go in at the same
// place in both.
const char *const kWireTexts[] = {"uploaded",  "scanning", "scanned",  "extracted", "awaiting-confirmation",
                                  "confirmed", "linked",   "rejected", "archived"};

}  // namespace

// The match is exact, case included. A text not in the table gives Unknown instead of an error, so
// a status new to the till does not stop the invoice from being read.
InvoiceStatus invoiceStatusFromString(const QString &text)
{
    for (int i = 0; i < int(std::size(kWireTexts)); ++i) {
        if (text == QLatin1String(kWireTexts[i]))
            return static_cast<InvoiceStatus>(i);
    }
    return InvoiceStatus::Unknown;
}

// Compares by enum order. Following kWireTexts, "uploaded" through "extracted" are pending and
// "awaiting-confirmation" is not; a value inserted before Extracted becomes pending too.
bool isPending(InvoiceStatus status) { return status <= InvoiceStatus::Extracted; }

InvoicePosition InvoicePosition::fromJson(const QJsonObject &json)
{
    const JsonReader r(json, QStringLiteral("InvoicePosition"));
    InvoicePosition p;
    p.n = r.requireInt(QStringLiteral("n"));
    p.description = r.stringOr(QStringLiteral("description"));
    p.quantity = r.doubleOr(QStringLiteral("quantity"), 0);
    p.unit = r.optString(QStringLiteral("unit"));
    // Prices and totals are read as money, quantity and tax rate as plain numbers.
    p.unitPriceNet = r.moneyOr(QStringLiteral("unitPriceNet"), 0);
    p.lineTotalNet = r.moneyOr(QStringLiteral("lineTotalNet"), 0);
    p.taxRate = r.doubleOr(QStringLiteral("taxRate"), 0);
    p.suggestedWarehouseId = r.optString(QStringLiteral("suggestedWarehouseId"));
    // Kept optional, so a suggestion without a confidence differs from one with confidence 0.
    p.suggestionConfidence = r.optDouble(QStringLiteral("suggestionConfidence"));
    p.suggestionReason = r.optString(QStringLiteral("suggestionReason"));
    p.priceDeltaPct = r.optDouble(QStringLiteral("priceDeltaPct"));
    // Read for their kind only.
    r.optString(QStringLiteral("articleNumberOnInvoice"));
    r.optString(QStringLiteral("linkedWarehouseId"));
    r.optDouble(QStringLiteral("newPriceApplied"));
    return p;
}

InvoiceTaxLine InvoiceTaxLine::fromJson(const QJsonObject &json)
{
    const JsonReader r(json, QStringLiteral("InvoiceTaxLine"));
    // The values go in by position, so they must stay in the order InvoiceTaxLine expects: rate,
    // net, tax.
    return {r.requireDouble(QStringLiteral("rate")), r.requireMoney(QStringLiteral("net")),
            r.requireMoney(QStringLiteral("tax"))};
}

InvoiceAccountSuggestion InvoiceAccountSuggestion::fromJson(const QJsonObject &json)
{
    const JsonReader r(json, QStringLiteral("InvoiceAccountSuggestion"));
    r.requireString(QStringLiteral("code"));  // required, not kept
    return {r.requireString(QStringLiteral("label")), r.requireDouble(QStringLiteral("confidence"))};
}

Invoice Invoice::fromJson(const QJsonObject &json)
{
    const JsonReader r(json, QStringLiteral("Invoice"));
    Invoice i;
    i.id = r.requireString(QStringLiteral("id"));
    i.uploadedBy = r.requireString(QStringLiteral("uploadedBy"));
    // Branch and upload time are required although their values are dropped: an invoice lacking
    // either is refused.
    r.requireString(QStringLiteral("branchId"));
    r.requireString(QStringLiteral("uploadedAt"));
    if (const auto ids = r.optArray(QStringLiteral("imageResourceIds"))) {
        for (qsizetype k = 0; k < ids->size(); ++k) {
            // A null entry is no text either. It is reported with its index, counted from 0,
            // instead of being skipped, which would shift the images after it.
            if (!ids->at(k).isString())
                r.fail(QStringLiteral("imageResourceIds"), QStringLiteral("entry %1 is not a text").arg(k));
            i.imageResourceIds << ids->at(k).toString();
        }
    }
    i.status = invoiceStatusFromString(r.stringOr(QStringLiteral("status")));
    i.supplier = r.optString(QStringLiteral("supplier"));
    i.invoiceNumber = r.optString(QStringLiteral("invoiceNumber"));
    i.invoiceDate = r.optString(QStringLiteral("invoiceDate"));
    i.dueDate = r.optString(QStringLiteral("dueDate"));
    // An absent total stays empty, so it is not mistaken for an invoice over 0.
    i.totalNet = r.optMoney(QStringLiteral("totalNet"));
    i.totalGross = r.optMoney(QStringLiteral("totalGross"));
    i.taxLines = r.listOr<InvoiceTaxLine>(QStringLiteral("taxLines"), &InvoiceTaxLine::fromJson);
    i.positions = r.listOr<InvoicePosition>(QStringLiteral("positions"), &InvoicePosition::fromJson);
    // The account may be absent, but once present it needs its code, label and confidence, or the
    // whole invoice fails.
    if (const auto account = r.optObject(QStringLiteral("suggestedAccount")))
        i.suggestedAccount = InvoiceAccountSuggestion::fromJson(*account);
    i.rawScanConfidence = r.optDouble(QStringLiteral("rawScanConfidence"));
    i.scanDurationMs = r.optInt(QStringLiteral("scanDurationMs"));
    i.scanModel = r.optString(QStringLiteral("scanModel"));
    i.rejectedReason = r.optString(QStringLiteral("rejectedReason"));
    // Optional keys whose values are dropped: absent ones pass, and the calls remain for the check
    // of kind.
    for (const char *key : {"supplierMatchedId", "currency", "suggestedExpenseId", "linkedExpenseId", "linkedAt", "confirmedBy"})
        r.optString(QLatin1String(key));
    r.optBool(QStringLiteral("createNewExpenseSuggested"));
    return i;
}

// Cuts only the exact leading "/invoice/", where recordKey cuts at the last slash: "/invoice/a/b"
// gives "a/b", and "invoice/7" stays whole.
QString shortInvoiceId(const QString &id)
{
    const QString prefix = QStringLiteral("/invoice/");
    return id.startsWith(prefix) ? id.mid(prefix.size()) : id;
}

QString Invoice::shortId() const { return shortInvoiceId(id); }

}  // namespace velquarin
