#pragma once
#include "models/ids.h"
#include "providers/async_value.h"
#include "services/printing/printer_model.h"
#include "services/printing/usb_printer_service.h"

#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

namespace velquarin {

class AuthNotifier;
class PrinterProviders;

class BluetoothPrinterService;
class PrinterService;
class UnifiedSettingsScreenState;

// The printer object of branch details (none when absent or null), its port
// (9100 when not given) and a text field of it.
std::optional<QJsonObject> branchPrinterOf(const std::optional<QJsonObject> &details);
int branchPrinterPort(const QJsonObject &printer);
std::optional<QString> branchPrinterText(const QJsonObject &printer, const QString &key);

// The "Drucker" tab: where this device prints. The screen reads the printer
// preferences once when it opens and works on its own copy; every control
// writes its preference and invalidates the cached value, so the next job
// of any screen prints where the tab now says. The tab has its own queue
// and Bluetooth services for scanning, connecting and testing; a connection
// made here ends with the screen.
//
// This is the tab's shell: the device's settings and the network form. The
// tab's page declares the cards beside them as parts over it (see
// printer_parts.h: the branch's printer, the queues, Bluetooth).
class PrinterSettingsState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Part of the settings screen")
    Q_PROPERTY(QString address READ address WRITE setAddress NOTIFY changed)
    Q_PROPERTY(QString port READ port WRITE setPort NOTIFY changed)
    Q_PROPERTY(int modelIndex READ modelIndex NOTIFY changed)
    Q_PROPERTY(QString connectionType READ connectionType NOTIFY changed)
    Q_PROPERTY(bool useBackend READ useBackend NOTIFY changed)
    Q_PROPERTY(bool handlesKitchenBar READ handlesKitchenBar NOTIFY changed)
    Q_PROPERTY(bool drawerEnabled READ drawerEnabled NOTIFY changed)
    Q_PROPERTY(int drawerPin READ drawerPin NOTIFY changed)
    Q_PROPERTY(bool testPrintRunning READ testPrintRunning NOTIFY changed)
    Q_PROPERTY(bool saveRunning READ saveRunning NOTIFY changed)
    Q_PROPERTY(QStringList modelLabels READ modelLabels CONSTANT)

public:
    // What the tab uses of the app (the settings screen fills it).
    struct Uses {
        PrinterProviders &printers;
        AuthNotifier &authNotifier;
    };

    explicit PrinterSettingsState(UnifiedSettingsScreenState &screen);
    ~PrinterSettingsState() override;

    // The screen opened: load the preferences, check the built-in and
    // Bluetooth printers, scan the queues (all started at once).
    void open();
    // The screen closed: the tab's own services let go (not awaited).
    void close();

    QString address() const { return m_address; }
    void setAddress(const QString &text);
    QString port() const { return m_port; }
    void setPort(const QString &text);
    int modelIndex() const { return int(m_model); }
    PrinterModel model() const { return m_model; }
    QString connectionType() const { return m_connectionType; }
    bool useBackend() const { return m_useBackend; }
    bool handlesKitchenBar() const { return m_handlesKitchenBar; }
    bool drawerEnabled() const { return m_drawerEnabled; }
    int drawerPin() const { return m_drawerPin; }
    QString savedBluetoothName() const { return m_savedBluetoothName.value_or(QString()); }
    bool testPrintRunning() const { return m_testPrintRunning; }
    bool saveRunning() const { return m_saveRunning; }
    bool usbScanRunning() const { return m_usbScanRunning; }
    bool usbConnectRunning() const { return m_usbConnectRunning; }
    bool usbConnected() const { return m_usb && m_usb->isConnected(); }
    QString usbConnectedName() const;
    QString usbConnectedDriver() const;
    const QList<UsbPrinterDevice> &usbPrinters() const { return m_usbPrinters; }
    bool bluetoothAvailable() const { return m_bluetoothAvailable; }
    bool bluetoothScanRunning() const { return m_bluetoothScanRunning; }
    QStringList bluetoothDevices() const { return m_bluetoothDevices; }
    // The details of the signed-in branch the backend box shows; none without a branch.
    const AsyncValue<std::optional<QJsonObject>> *watchedBranchDetails() const;
    static QStringList modelLabels();
    static QString modelLabel(PrinterModel model);
    bool configLoaded() const { return m_configLoaded; }

    // The settings controls: each writes its preference, invalidates it and
    // then shows the new value.
    Q_INVOKABLE void setUseBackend(bool value);
    Q_INVOKABLE void setConnectionType(const QString &type);
    Q_INVOKABLE void setModelIndex(int index);
    Q_INVOKABLE void setHandlesKitchenBar(bool value);
    Q_INVOKABLE void setDrawerEnabled(bool value);
    Q_INVOKABLE void setDrawerPin(int pin);

    // "Kassenlade testen": the typed network printer or the queue connected here.
    Q_INVOKABLE void testDrawer();
    // "Test-Druck" of the backend printer box and of the network form.
    Q_INVOKABLE void testBackendPrinter();
    Q_INVOKABLE void testPrinter();
    // "Speichern" of the network form.
    Q_INVOKABLE void saveConfig();
    // The queue card (QueuePrinterPart).
    void scanUsb();
    void connectUsb(int row);
    void testUsb();
    void disconnectUsb();
    // The Bluetooth card (BluetoothPrinterPart).
    void startBluetoothScan();
    void testBluetooth();
    void disconnectBluetooth();

    // Prints the demo receipt and reports it under `label` ("Standort", "Lokal").
    QCoro::Task<void> runTestDruck(PrinterService printer, QString label);
    // The typed port: 1..65535, 9100 for a text that is no number; none
    // (after the error toast) for a number out of range.
    std::optional<int> typedPortOrDefault();

signals:
    void changed();
    void backendChanged();

private:
    bool shown() const;
    void loadCurrentConfig();
    QCoro::Task<void> checkBluetoothSupport();
    QCoro::Task<void> scanUsbDevices();
    QCoro::Task<void> reconnectUsbPrinter(UsbPrinterDevice device);
    QCoro::Task<void> connectUsbPrinter(UsbPrinterDevice device);
    QCoro::Task<void> disconnectUsbPrinter();
    QCoro::Task<void> testUsbPrinter();
    QCoro::Task<void> testBluetoothPrinter();
    QCoro::Task<void> disconnectBluetoothPrinter();
    QCoro::Task<void> testBackend();
    QCoro::Task<void> saveNetworkConfig();
    QCoro::Task<void> kickDrawer();
    QCoro::Task<void> bluetoothScan();
    // The app-wide queue service drops a queue that is no longer the saved
    // one, so the next job reconnects to what this tab saved.
    QCoro::Task<void> followSavedQueue();
    void watchBackend();
    std::optional<BranchId> selectedBranchId() const;

    UnifiedSettingsScreenState &m_screen;
    QString m_address;
    QString m_port = QStringLiteral("9100");
    PrinterModel m_model = PrinterModel::TmM30;
    QString m_connectionType = QStringLiteral("network");
    bool m_useBackend = true;
    bool m_handlesKitchenBar = true;
    bool m_drawerEnabled = false;
    int m_drawerPin = 0;
    std::optional<QString> m_savedUsbName;
    std::optional<QString> m_savedBluetoothName;
    bool m_configLoaded = false;
    bool m_testPrintRunning = false;
    bool m_saveRunning = false;
    bool m_usbScanRunning = false;
    bool m_usbConnectRunning = false;
    QList<UsbPrinterDevice> m_usbPrinters;
    bool m_sunmiAvailable = false;
    bool m_bluetoothAvailable = false;
    bool m_bluetoothEnabled = false;
    bool m_bluetoothScanRunning = false;
    QStringList m_bluetoothDevices;
    static constexpr std::chrono::milliseconds kBluetoothScanTime{10000};
    std::unique_ptr<UsbPrinterService> m_usb;
    std::unique_ptr<BluetoothPrinterService> m_bluetooth;
    QMetaObject::Connection m_authConnection, m_detailsConnection;
    BranchId m_watchedBranch;
};

// The opening printer address of the network form (a private LAN address).
inline const QString kDefaultPrinterAddress = QStringLiteral("192.168.1.100");

}  // namespace velquarin
