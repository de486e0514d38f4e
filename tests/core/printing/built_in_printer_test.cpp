// The built-in and Bluetooth printer services on a platform without them,
// and the article label on a recording built-in printer.
#include "platform/built_in_printer.h"
#include "services/printing/bluetooth_printer_service.h"
#include "services/printing/sunmi_printer_service.h"

#include "support/await.h"
#include "support/fake_printers.h"
#include "support/log_capture.h"
#include "support/qt_printers.h"

#include <gtest/gtest.h>

using namespace velquarin;
using test::await;

namespace {

// Runs the Sunmi and Bluetooth services first on platform layers that offer nothing, then article
// labels on a printer that only writes its calls down. Each service is built on a device object
// handed to its constructor, so the device is declared first. A label call returns whether
// printing worked, and the recorded calls show what was sent and in which order. Log lines are
// checked as well, because a plain false does not tell which step gave up.
TEST(NotAvailableLayers, AnswerFalseAndThrowNothing)
{
    UnavailableBuiltInPrinter builtIn;
    SunmiPrinterService sunmi(builtIn);
    UnavailableBluetoothAdapter adapter;
    BluetoothPrinterService bluetooth(adapter);
    test::LogCapture log;

    EXPECT_FALSE(await(sunmi.isAvailable()));
    EXPECT_FALSE(await(sunmi.printArticleLabel(QStringLiteral("4006381333931"), 1, std::nullopt, QStringLiteral("Apfelsaft"))));
    EXPECT_TRUE(log.contains(QStringLiteral("[SunmiPrinter] Not available - not Android")));
    EXPECT_TRUE(log.contains(QStringLiteral("[SunmiPrinter] printArticleLabel skipped - not available")));

    EXPECT_FALSE(bluetooth.isConnected());
    EXPECT_FALSE(await(bluetooth.isBluetoothEnabled()));
    EXPECT_TRUE(log.contains(QStringLiteral("[BluetoothPrinter] Bluetooth not supported")));
    EXPECT_FALSE(await(bluetooth.printTest()));
    EXPECT_TRUE(log.contains(QStringLiteral("[BluetoothPrinter] ❌ Not connected for test print")));
    EXPECT_NO_THROW(await(bluetooth.requestBluetoothEnable()));
    EXPECT_TRUE(log.contains(QStringLiteral("[BluetoothPrinter] Enable Bluetooth error:")));
    EXPECT_NO_THROW(await(bluetooth.disconnectPrinter()));
    // Only the scan passes the platform's error on.
    EXPECT_THROW(await(bluetooth.startScan()), std::runtime_error);
    // Stopping counts as part of the scan and throws too, so a caller has to expect the exception
    // around both calls.
    EXPECT_THROW(await(bluetooth.stopScan()), std::runtime_error);
}

// The code is trimmed first, then its length and digits pick the symbology: 13 digits give EAN13,
// 8 digits EAN8, and other codes are printed as CODE128. Twelve digits are one short of EAN13, and
// thirteen characters with a letter among them do not count as digits, so both end up as CODE128.
TEST(ArticleLabel, SymbologyByCode)
{
    const QList<QPair<QString, QString>> cases = {
        {QStringLiteral("  4006381333931 "), QStringLiteral("barcode|EAN13|4006381333931")},
        {QStringLiteral("96385074"), QStringLiteral("barcode|EAN8|96385074")},
        {QStringLiteral("ART-1001"), QStringLiteral("barcode|CODE128|ART-1001")},
        {QStringLiteral("400638133393"), QStringLiteral("barcode|CODE128|400638133393")},
        {QStringLiteral("4006381a33931"), QStringLiteral("barcode|CODE128|4006381a33931")},
    };
    for (const auto &[code, barcode] : cases) {
        // A new printer for each code keeps the recorded list down to one label.
        test::RecordingBuiltInPrinter printer;
        SunmiPrinterService sunmi(printer);
        EXPECT_TRUE(await(sunmi.printArticleLabel(code, 1, QStringLiteral("€ 2,50"), QStringLiteral("Apfelsaft"))));
        // The whole list is compared, so the order counts too: name, price, a feed of 1, the
        // barcode, a feed of 3.
        EXPECT_EQ(printer.calls, QStringList({QStringLiteral("text|24|C|1|Apfelsaft"), QStringLiteral("text|22|C|0|€ 2,50"),
                                              QStringLiteral("feed|1"), barcode, QStringLiteral("feed|3")}))
            << code.toStdString();
    }
}

TEST(ArticleLabel, CopiesBlanksAndFailures)
{
    test::RecordingBuiltInPrinter printer;
    SunmiPrinterService sunmi(printer);
    // The blank name and the missing price each leave out their text line, which leaves three
    // calls a label, and 3 copies make 9.
    EXPECT_TRUE(await(sunmi.printArticleLabel(QStringLiteral("123"), 3, std::nullopt, QStringLiteral("   "))));
    EXPECT_EQ(printer.calls.size(), 9);  // feed, barcode, feed per label
    printer.calls.clear();
    // A count of 0 still prints one label. Its four calls are name, feed, barcode and feed, as the
    // blank price is dropped.
    EXPECT_TRUE(await(sunmi.printArticleLabel(QStringLiteral("123"), 0, QStringLiteral("  "), QStringLiteral("Saft"))));
    EXPECT_EQ(printer.calls.size(), 4);
    printer.calls.clear();
    // A code that is empty after trimming is refused before the printer is touched, even with a
    // usable name.
    EXPECT_FALSE(await(sunmi.printArticleLabel(QStringLiteral("   "), 1, std::nullopt, QStringLiteral("Saft"))));
    EXPECT_TRUE(printer.calls.isEmpty());

    // A label with a name and no price takes four calls. Six recorded calls are therefore the
    // whole first label and two calls of the second, and the third is not begun.
    printer.failAfter = 6;  // the second label breaks off
    test::LogCapture log;
    EXPECT_FALSE(await(sunmi.printArticleLabel(QStringLiteral("123"), 3, std::nullopt, QStringLiteral("Saft"))));
    EXPECT_EQ(printer.calls.size(), 6);
    EXPECT_TRUE(log.contains(QStringLiteral("[SunmiPrinter] printArticleLabel error: Druckerfehler")));
}

}  // namespace
