// Building the ESC/POS bytes of a receipt and a kitchen ticket runs on the
// UI thread right after checkout or "Absenden": it must stay far inside a frame.
#include "services/printing/closing_report.h"
#include "services/printing/print_layouts.h"
#include "utils/money.h"

#include <benchmark/benchmark.h>

using namespace velquarin;

namespace {

QList<ReceiptItem> lines(int count)
{
    QList<ReceiptItem> items;
    for (int i = 0; i < count; ++i) {
        ReceiptItem item;
        item.productName = QStringLiteral("Artikel Nr. %1 mit Beilage").arg(i);
        item.quantity = 1 + i % 3;
        item.unitPrice = 4.5 + i;
        item.total = item.unitPrice * item.quantity;
        item.taxRate = i % 2 ? 0.1 : 0.2;
        if (i % 4 == 0)
            item.notes = QStringLiteral("ohne Zwiebeln, extra scharf");
        if (i % 3 == 0)
            item.modifiers = QList<ReceiptSide>{{QStringLiteral("Pommes"), 1.5}, {QStringLiteral("Ketchup"), 0}};
        items.append(item);
    }
    return items;
}

void BM_CustomerReceipt40LinesWithQr(benchmark::State &state)
{
    CustomerReceipt r;
    r.companyName = QStringLiteral("Gasthaus Zur Linde");
    r.address = QStringLiteral("Lindengasse 3");
    r.cityLine = QStringLiteral("1070 Wien");
    r.phone = QStringLiteral("+43 1 5550123");
    r.vatNumber = QStringLiteral("ATU12345678");
    r.items = lines(40);
    r.subtotal = 1234.5;
    r.taxTotal = 170.2;
    r.total = 1234.5;
    r.receiptNumber = QStringLiteral("2026-000123");
    r.paymentMethod = QStringLiteral("Karte");
    r.staffName = QStringLiteral("Jürgen");
    r.tableName = QStringLiteral("Terrasse 4");
    r.time = QDateTime(QDate(2026, 5, 1), QTime(21, 5));
    r.qrCodeData = QStringLiteral("_R1-AT1_KASSE-1_2026-000123_2026-05-01T21:05:00_0,00_1234,50_0,00_0,00_0,00_") +
                   QString(120, u'A');
    r.terminalReceiptLines = QStringList{"KUNDENBELEG", "Visa ****1234", "EUR 1234,50", "AKZEPTIERT"};
    for (auto _ : state)
        benchmark::DoNotOptimize(buildCustomerReceipt(PrinterProfile::wide(), r));
}
BENCHMARK(BM_CustomerReceipt40LinesWithQr)->Unit(benchmark::kMicrosecond);

void BM_KitchenTicket20Lines(benchmark::State &state)
{
    KitchenTicket t;
    t.items = lines(20);
    t.staffName = QStringLiteral("Jürgen");
    t.tableName = QStringLiteral("Terrasse 4");
    t.time = QDateTime(QDate(2026, 5, 1), QTime(19, 42));
    t.title = QStringLiteral("KÜCHE");
    for (auto _ : state)
        benchmark::DoNotOptimize(buildKitchenTicket(PrinterProfile::wide(), t));
}
BENCHMARK(BM_KitchenTicket20Lines)->Unit(benchmark::kMicrosecond);

// A busy day's closing: 12 payment methods, 4 VAT rates, 30 staff members,
// 60 article groups.
void BM_ClosingReportBusyDay(benchmark::State &state)
{
    ClosingReport r;
    r.title = QStringLiteral("TAGESABSCHLUSS");
    r.branchName = QStringLiteral("Gasthaus Zur Linde");
    r.date = QStringLiteral("2026-05-01T23:59:00Z");
    r.totals = {48210.4, 7203.9, 812.5, 1288, 14, 233.8};
    for (int i = 0; i < 12; ++i)
        r.payments.append({QStringLiteral("Zahlungsart %1").arg(i), 100 + i, 1000.0 + i * 13.7});
    for (double rate : {20.0, 13.0, 10.0, 5.5})
        r.taxes.append({rate, rate * 123.4});
    for (int i = 0; i < 30; ++i)
        r.staff.append({QStringLiteral("Mitarbeiterin Nummer %1").arg(i), 40 + i, 1500.0 + i});
    for (int i = 0; i < 60; ++i)
        r.categories.append({QStringLiteral("Artikelgruppe Küche und Getränke %1").arg(i), 20 + i, 800.0 + i * 2.5});
    for (auto _ : state)
        benchmark::DoNotOptimize(buildClosingReport(PrinterProfile::wide(), r, ClosingMoneyStyle::network()));
}
BENCHMARK(BM_ClosingReportBusyDay)->Unit(benchmark::kMicrosecond);

// The tax rows of an invoice share its tax in cents by rate: an order tax of
// 1e7 euros over rate sums whose total overflows a double (the shares round
// down to nothing, every cent is left over) costs one pass over the rates,
// not one step per cent.
void BM_TaxShareOfTenMillionEurosOverOverflowingRates(benchmark::State &state)
{
    const std::vector<double> weights{1e308, 1e308, 1e308, 1e308};
    for (auto _ : state)
        benchmark::DoNotOptimize(shareCents(1000000000, weights));
}
BENCHMARK(BM_TaxShareOfTenMillionEurosOverOverflowingRates)->Unit(benchmark::kMicrosecond);

}  // namespace
