#pragma once
#include "models/ids.h"
#include "providers/async_value.h"
#include "services/printing/printer_model.h"
#include "services/printing/printer_service.h"

#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QVariant>

#include <QCoro/QCoroTask>

#include <map>
#include <memory>
#include <optional>

namespace velquarin {

class ApiClient;
class BluetoothAdapter;
class BluetoothPrinterService;
class BuiltInPrinter;
class OsPrintQueue;
class PdfPrintDialog;
class Preferences;
class DevicePrinterChoice;
class SunmiPrinterService;
class UsbPrinterService;

// The device's printer keys in the preferences store.
namespace printer_keys {
inline const QString kConnectionType = QStringLiteral("printer_connection_type");
inline const QString kModel = QStringLiteral("printer_model");
inline const QString kIp = QStringLiteral("printer_ip");
inline const QString kPort = QStringLiteral("printer_port");
inline const QString kUseBackend = QStringLiteral("use_backend_printer_settings");
inline const QString kLocalHandlesKitchenBar = QStringLiteral("local_printer_handles_kitchen_bar");
inline const QString kCashDrawerEnabled = QStringLiteral("cash_drawer_enabled");
inline const QString kCashDrawerPin = QStringLiteral("cash_drawer_pin");
inline const QString kUsbDevice = QStringLiteral("usb_printer_device");
inline const QString kBluetoothName = QStringLiteral("bluetooth_printer_name");
inline const QString kBluetoothId = QStringLiteral("bluetooth_printer_id");
}  // namespace printer_keys

// The device-local printer setup. Each value is read from the store once
// and kept until it is invalidated; the save operations write the store
// only, so a writer that wants its value seen invalidates it afterwards.
class PrinterSettings : public QObject {
    Q_OBJECT
public:
    explicit PrinterSettings(Preferences &prefs, QObject *parent = nullptr);

    QString savedPrinterConnectionType();       // "network" when absent
    PrinterModel printerModel();                // tmM30 when absent or unknown
    std::optional<QString> printerIp();
    int printerPort();                          // 9100
    bool useBackendPrinterSettings();           // true
    bool localPrinterHandlesKitchenBar();       // true
    bool cashDrawerEnabled();                   // false
    int cashDrawerPin();                        // 0
    std::optional<QString> savedUsbPrinterDevice();
    std::optional<QString> savedBluetoothPrinterName();
    std::optional<QString> savedBluetoothPrinterId();

    // Reads the key again at its next use.
    void invalidate(const QString &key);

    void savePrinterConnectionType(const QString &type);
    void savePrinterModel(PrinterModel model);
    void savePrinterConfig(const QString &address, int port);
    void saveUsbPrinterConfig(const QString &queueName);
    void clearUsbPrinterConfig();
    void clearBluetoothPrinterConfig();
    void saveUseBackendPrinterSettings(bool value);
    void saveLocalPrinterHandlesKitchenBar(bool value);
    void saveCashDrawerEnabled(bool value);
    void saveCashDrawerPin(int pin);

    // Runtime state, not stored.
    bool usbPrinterConnected() const { return m_usbConnected; }
    std::optional<QString> usbPrinterDeviceName() const { return m_usbDeviceName; }
    void setUsbPrinterConnected(bool connected, std::optional<QString> name);
    void setBluetoothPrinterConnected(bool connected, std::optional<QString> name);

    Preferences &preferences() { return m_prefs; }

signals:
    void changed(const QString &key);
    void connectionStateChanged();

private:
    QVariant cached(const QString &key, char kind);

    Preferences &m_prefs;
    QHash<QString, QVariant> m_cache;  // an invalid QVariant: read, absent
    bool m_usbConnected = false;
    std::optional<QString> m_usbDeviceName;
    bool m_bluetoothConnected = false;
    std::optional<QString> m_bluetoothDeviceName;
};

// The printer providers of the app: the settings above, the print services
// that exist once per run, and the branch's server-side printer. Owned by
// AppContext; the platform layers can be replaced before first use (tests).
class PrinterProviders {
public:
    PrinterProviders(Preferences &prefs, ApiClient &api, QNetworkAccessManager &network);
    ~PrinterProviders();

    void setOsPrintQueue(std::unique_ptr<OsPrintQueue> queue);
    void setBuiltInPrinter(std::unique_ptr<BuiltInPrinter> printer);
    void setBluetoothAdapter(std::unique_ptr<BluetoothAdapter> adapter);
    void setPdfPrintDialog(std::unique_ptr<PdfPrintDialog> dialog);

    PrinterSettings &settings() { return *m_settings; }
    // What outlives a network print job: availability, job queues, transport settings.
    PrinterHub &hub() { return m_hub; }
    OsPrintQueue &osPrintQueue();
    // The one queue printer that print jobs use (the settings screen keeps its own).
    UsbPrinterService &usbPrinterService();
    SunmiPrinterService &sunmiPrinterService();
    BluetoothPrinterService &bluetoothPrinterService();
    // The device's Bluetooth LE adapter (the settings screen scans with a service of its own).
    BluetoothAdapter &bluetoothAdapter();
    // Which of the device's own printers a job uses (not a station's printer).
    DevicePrinterChoice &devicePrinterChoice();
    // The print dialog of the A4 invoice (InvoicePdfPrintService takes it with the API client).
    PdfPrintDialog &pdfPrintDialog();

    // The local network printer, none without an address.
    std::optional<PrinterService> printerService();
    // The branch's details, GET /api/pos/branch/<key>; none on any failure
    // (not kept as an error: the next invalidate() asks again).
    AsyncValue<std::optional<QJsonObject>> &branchDetails(const BranchId &branch);
    // The branch's server-side printer while backend printers are in use,
    // else the local network printer. Raises JsonFormatError when the branch's "printer" has values of another kind.
    QCoro::Task<std::optional<PrinterService>> branchPrinterService(BranchId branch);

    // The one rule for the model (the paper's width) of every document on a
    // network printer at `address`:`port`. The printer record the job came
    // with (`named`: the branch's receipt printer, a station's printer)
    // names the model of the printer at its address and port; the device's
    // own printer is that printer when address and port agree. A printer no
    // record names a model for prints in the device's model setting. A
    // document printed again later (an invoice's reprint) is named by the
    // branch's record as it is now, never by the copy a booking kept of it.
    struct NamedPrinter {
        std::optional<QString> ipAddress;
        std::optional<QString> model;
        std::optional<int> port;  // 9100 when absent
    };
    PrinterModel printerModelFor(const QString &address, int port, const NamedPrinter &named);
    // The same rule for the device's OS print queue (USB, CUPS): no record
    // names it, so it prints in the device's model setting.
    PrinterModel queuePrinterModel() { return printerModelFor(QString(), 0, NamedPrinter{}); }
    // The branch's receipt printer as its record names it now (asked
    // again); none without one, or when the record could not be read.
    QCoro::Task<std::optional<NamedPrinter>> currentBranchPrinter(BranchId branch);

private:
    ApiClient &m_api;
    PrinterHub m_hub;
    std::unique_ptr<PrinterSettings> m_settings;
    std::unique_ptr<OsPrintQueue> m_osQueue;
    std::unique_ptr<BuiltInPrinter> m_builtIn;
    std::unique_ptr<BluetoothAdapter> m_bluetoothAdapter;
    std::unique_ptr<PdfPrintDialog> m_pdfDialog;
    std::unique_ptr<UsbPrinterService> m_usb;
    std::unique_ptr<SunmiPrinterService> m_sunmi;
    std::unique_ptr<BluetoothPrinterService> m_bluetooth;
    std::unique_ptr<DevicePrinterChoice> m_deviceChoice;
    std::map<BranchId, std::unique_ptr<AsyncValue<std::optional<QJsonObject>>>> m_branchDetails;
};

}  // namespace velquarin
