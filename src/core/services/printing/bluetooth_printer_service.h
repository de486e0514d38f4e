#pragma once
#include <QCoro/QCoroTask>

namespace velquarin {

class BluetoothAdapter;

// Not a printer despite its name: Bluetooth LE scanning and the adapter
// state for the printer settings. It has no print path: its only print
// operation sends nothing and fails, and it is never connected.
class BluetoothPrinterService {
public:
    explicit BluetoothPrinterService(BluetoothAdapter &adapter);

    bool isConnected() const { return m_isConnected; }
    // Whether the platform has a Bluetooth LE stack at all.
    bool isSupported() const;

    QCoro::Task<bool> isBluetoothEnabled();
    // Errors of these two reach the caller.
    QCoro::Task<void> startScan();
    QCoro::Task<void> stopScan();
    QCoro::Task<void> requestBluetoothEnable();
    QCoro::Task<void> disconnectPrinter();
    QCoro::Task<bool> printTest();

private:
    BluetoothAdapter &m_adapter;
    bool m_isConnected = false;
};

}  // namespace velquarin
