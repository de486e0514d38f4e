// Building the ESC/POS bytes of a receipt and a kitchen ticket runs on the
// UI thread right after checkout or "Absenden": it must stay far inside a frame.
#include "services/printing/print_layouts.h"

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

}  // namespace
