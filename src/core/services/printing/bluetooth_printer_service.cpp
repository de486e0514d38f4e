/*
 * Puts a coroutine interface over BluetoothAdapter for callers that await their calls. Nothing
 * here awaits anything itself, so each body runs straight through to its co_return. The state
 * check and the enable request turn a std::exception into a log line.
 */
#include "services/printing/bluetooth_printer_service.h"

#include "platform/built_in_printer.h"
#include "utils/logging.h"

VQ_LOGGER(lcBluetooth, "BluetoothPrinter")

namespace velquarin {

BluetoothPrinterService::BluetoothPrinterService(BluetoothAdapter &adapter) : m_adapter(adapter) {}

bool BluetoothPrinterService::isSupported() const { return m_adapter.isSupported(); }

QCoro::Task<bool> BluetoothPrinterService::isBluetoothEnabled()
{
    try {
        // Support is asked first, so isOn() is not called on a platform without it.
        if (!m_adapter.isSupported()) {
            qCInfo(lcBluetooth).noquote() << "Bluetooth not supported";
            co_return false;
        }
        co_return m_adapter.isOn();
    } catch (const std::exception &e) {
        qCInfo(lcBluetooth).noquote() << "Bluetooth check error:" << QString::fromUtf8(e.what());
    }
    // Reached only after a caught error: to the caller, a failed check looks like Bluetooth
    // switched off.
    co_return false;
}

QCoro::Task<void> BluetoothPrinterService::startScan()
{
    m_adapter.startScan();
    qCInfo(lcBluetooth).noquote() << "Scan started";
    co_return;
}

QCoro::Task<void> BluetoothPrinterService::stopScan()
{
    m_adapter.stopScan();
    qCInfo(lcBluetooth).noquote() << "Scan stopped";
    co_return;
}

QCoro::Task<void> BluetoothPrinterService::requestBluetoothEnable()
{
    try {
        m_adapter.requestEnable();
    } catch (const std::exception &e) {
        qCInfo(lcBluetooth).noquote() << "Enable Bluetooth error:" << QString::fromUtf8(e.what());
    }
    co_return;
}

QCoro::Task<void> BluetoothPrinterService::disconnectPrinter()
{
    // Only the flag changes; the adapter is not told, so a running scan goes on.
    m_isConnected = false;
    qCInfo(lcBluetooth).noquote() << "Disconnected";
    co_return;
}

QCoro::Task<bool> BluetoothPrinterService::printTest()
{
    qCInfo(lcBluetooth).noquote() << "❌ Not connected for test print";
    co_return false;
}

}  // namespace velquarin
