/*
 * Builds a fixed sample receipt whose totals are computed from its own lines, so changing a line
 * changes the sums with it. The lines are made afresh on each call, once for the totals and once
 * for the receipt itself.
 */
#include "demo_receipt.h"

namespace velquarin {

QList<ReceiptItem> demoReceiptItems()
{
    // The last two numbers are the unit price and the line total, both written by hand: a changed
    // quantity needs a new total. The total leaves out priced sides, which demoTotals adds.
    ReceiptItem schnitzel{QStringLiteral("Wiener Schnitzel"), 1, 18.90, 18.90};
    schnitzel.notes = QStringLiteral("mit Petersilkartoffeln");
    schnitzel.taxRate = 10.0;
    ReceiptItem fries{QStringLiteral("Pommes Frites"), 2, 4.50, 9.00};
    fries.modifiers = QList<ReceiptSide>{{QStringLiteral("Ketchup"), 0.50}};
    fries.taxRate = 10.0;
    ReceiptItem beer{QStringLiteral("Bier 0,5l"), 2, 4.20, 8.40};
    beer.taxRate = 20.0;
    return {schnitzel, fries, beer};
}

DemoTotals demoTotals()
{
    double gross = 0.0;
    double vat = 0.0;
    for (const ReceiptItem &item : demoReceiptItems()) {
        double line = item.total;
        if (item.modifiers) {
            for (const ReceiptSide &side : *item.modifiers)
                line += side.price * item.quantity;
        }
        // Prices include VAT, so the tax is taken out of the gross: 18.90 at 10 % holds 18.90 ×
        // 0.1 / 1.1 ≈ 1.72. All three lines give 37.30 gross with about 4.03 VAT.
        const double rate = item.taxRate.value_or(10.0) / 100.0;
        gross += line;
        vat += line * rate / (1.0 + rate);
    }
    return {gross, vat, gross};
}

CustomerReceipt demoReceipt(const QDateTime &time)
{
    const DemoTotals totals = demoTotals();
    CustomerReceipt receipt;
    receipt.companyName = QStringLiteral("VELQUARIN POS");
    receipt.address = QStringLiteral("Test-Straße 1");
    receipt.cityLine = QStringLiteral("1010 Wien");
    receipt.phone = QStringLiteral("+43 1 234 56 78");
    receipt.vatNumber = QStringLiteral("ATU12345678");
    receipt.subtotal = totals.subtotal;
    receipt.taxTotal = totals.taxTotal;
    receipt.total = totals.total;
    receipt.receiptNumber = QStringLiteral("0000-TEST");
    receipt.items = demoReceiptItems();
    receipt.paymentMethod = QStringLiteral("Bar");
    receipt.staffName = QStringLiteral("VELQUARIN");
    receipt.tableName = QStringLiteral("Testdruck");
    receipt.time = time;
    receipt.receiptFooterText = QStringLiteral("Dies ist ein Testdruck — keine gültige Rechnung.");
    receipt.showTableName = true;
    return receipt;
}

}  // namespace velquarin
