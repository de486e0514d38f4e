/*
 * Keeps this device's printer settings and builds the printer services from them. Settings are
 * read from the preferences through a cache, while the save methods write to the preferences
 * directly. The providers own one hub, one settings object and one instance of each device
 * service, created on first use. For a branch's receipt printer they combine the saved settings
 * with the branch details from the server: the backend switch decides which of the two gives the
 * address, and the model follows the record when it describes the same printer.
 */
#include "services/printing/printer_provider.h"

#include "network/api_client.h"
#include "platform/built_in_printer.h"
#include "platform/os_print_queue.h"
#include "platform/pdf_print_dialog.h"
#include "services/printing/bluetooth_printer_service.h"
#include "services/printing/device_printer_choice.h"
#include "services/printing/sunmi_printer_service.h"
#include "services/printing/usb_printer_service.h"
#include "utils/json_reader.h"
#include "utils/logging.h"
#include "utils/preferences.h"

VQ_LOGGER(lcBranchDetails, "BranchDetailsProvider")

namespace velquarin {

using namespace printer_keys;

PrinterSettings::PrinterSettings(Preferences &prefs, QObject *parent) : QObject(parent), m_prefs(prefs) {}

// `kind` selects the preference type: 's' text, 'i' integer, anything else bool. The cache is
// keyed by `key` alone, so a key must be read with the same kind everywhere.
QVariant PrinterSettings::cached(const QString &key, char kind)
{
    auto it = m_cache.constFind(key);
    if (it != m_cache.constEnd())
        return *it;
    QVariant value;
    if (kind == 's') {
        if (auto v = m_prefs.getString(key))
            value = *v;
    } else if (kind == 'i') {
        if (auto v = m_prefs.getInt(key))
            value = *v;
    } else if (auto v = m_prefs.getBool(key)) {
        value = *v;
    }
    // A missing preference is cached too, as an invalid QVariant, so it is looked up only once.
    // The entry stays until invalidate() is called for its key; the save methods here do not touch
    // it.
    m_cache.insert(key, value);
    return value;
}

namespace {
std::optional<QString> optText(const QVariant &v)
{
    // Invalid means nothing is stored. A stored empty text is still a value and does not trigger
    // the callers' defaults.
    return v.isValid() ? std::optional<QString>(v.toString()) : std::nullopt;
}
}  // namespace

QString PrinterSettings::savedPrinterConnectionType()
{
    return optText(cached(kConnectionType, 's')).value_or(QStringLiteral("network"));
}

PrinterModel PrinterSettings::printerModel() { return printerModelFromName(optText(cached(kModel, 's'))); }

std::optional<QString> PrinterSettings::printerIp() { return optText(cached(kIp, 's')); }

int PrinterSettings::printerPort()
{
    const QVariant v = cached(kPort, 'i');
    return v.isValid() ? int(v.toLongLong()) : 9100;
}

bool PrinterSettings::useBackendPrinterSettings()
{
    const QVariant v = cached(kUseBackend, 'b');
    // With nothing saved, the branch's record on the server decides the printer.
    return v.isValid() ? v.toBool() : true;
}

bool PrinterSettings::localPrinterHandlesKitchenBar()
{
    const QVariant v = cached(kLocalHandlesKitchenBar, 'b');
    return v.isValid() ? v.toBool() : true;
}

bool PrinterSettings::cashDrawerEnabled()
{
    const QVariant v = cached(kCashDrawerEnabled, 'b');
    // Unlike the two switches above, a missing value means off.
    return v.isValid() && v.toBool();
}

int PrinterSettings::cashDrawerPin()
{
    const QVariant v = cached(kCashDrawerPin, 'i');
    return v.isValid() ? int(v.toLongLong()) : 0;
}

std::optional<QString> PrinterSettings::savedUsbPrinterDevice() { return optText(cached(kUsbDevice, 's')); }
std::optional<QString> PrinterSettings::savedBluetoothPrinterName() { return optText(cached(kBluetoothName, 's')); }
std::optional<QString> PrinterSettings::savedBluetoothPrinterId() { return optText(cached(kBluetoothId, 's')); }

void PrinterSettings::invalidate(const QString &key)
{
    // Removed before the signal, so a slot that reads the setting again gets the new value and not
    // the cached one.
    m_cache.remove(key);
    emit changed(key);
}

void PrinterSettings::savePrinterConnectionType(const QString &type) { m_prefs.setString(kConnectionType, type); }

void PrinterSettings::savePrinterModel(PrinterModel model) { m_prefs.setString(kModel, printerModelName(model)); }

// Saving an address also makes the network the connection type, but leaves the backend switch as
// it is.
void PrinterSettings::savePrinterConfig(const QString &address, int port)
{
    m_prefs.setString(kIp, address);
    m_prefs.setInt(kPort, port);
    m_prefs.setString(kConnectionType, QStringLiteral("network"));
}

void PrinterSettings::saveUsbPrinterConfig(const QString &queueName)
{
    m_prefs.setString(kUsbDevice, queueName);
    m_prefs.setString(kConnectionType, QStringLiteral("usb"));
    // Choosing a local queue turns the backend switch off, so branchPrinterService() no longer
    // takes the printer's address from the branch's record.
    m_prefs.setBool(kUseBackend, false);
}

void PrinterSettings::clearUsbPrinterConfig() { m_prefs.remove(kUsbDevice); }

void PrinterSettings::clearBluetoothPrinterConfig()
{
    m_prefs.remove(kBluetoothName);
    m_prefs.remove(kBluetoothId);
}

void PrinterSettings::saveUseBackendPrinterSettings(bool value) { m_prefs.setBool(kUseBackend, value); }
void PrinterSettings::saveLocalPrinterHandlesKitchenBar(bool value) { m_prefs.setBool(kLocalHandlesKitchenBar, value); }
void PrinterSettings::saveCashDrawerEnabled(bool value) { m_prefs.setBool(kCashDrawerEnabled, value); }
void PrinterSettings::saveCashDrawerPin(int pin) { m_prefs.setInt(kCashDrawerPin, pin); }

// Kept in memory only, not in the preferences. The signal is sent on every call, even when nothing
// changed.
void PrinterSettings::setUsbPrinterConnected(bool connected, std::optional<QString> name)
{
    m_usbConnected = connected;
    m_usbDeviceName = std::move(name);
    emit connectionStateChanged();
}

void PrinterSettings::setBluetoothPrinterConnected(bool connected, std::optional<QString> name)
{
    m_bluetoothConnected = connected;
    m_bluetoothDeviceName = std::move(name);
    emit connectionStateChanged();
}

PrinterProviders::PrinterProviders(Preferences &prefs, ApiClient &api, QNetworkAccessManager &network)
    : m_api(api), m_hub(network), m_settings(std::make_unique<PrinterSettings>(prefs))
{
}

// Defined here, where the included headers make the owned types complete, as unique_ptr needs in
// order to delete them.
PrinterProviders::~PrinterProviders() = default;

// Call these setters before the first use of the matching service. Each service is built once
// around the object present at that moment and is not rebuilt when another one is set.
void PrinterProviders::setOsPrintQueue(std::unique_ptr<OsPrintQueue> queue) { m_osQueue = std::move(queue); }
void PrinterProviders::setBuiltInPrinter(std::unique_ptr<BuiltInPrinter> printer) { m_builtIn = std::move(printer); }
void PrinterProviders::setBluetoothAdapter(std::unique_ptr<BluetoothAdapter> adapter)
{
    m_bluetoothAdapter = std::move(adapter);
}

void PrinterProviders::setPdfPrintDialog(std::unique_ptr<PdfPrintDialog> dialog) { m_pdfDialog = std::move(dialog); }

PdfPrintDialog &PrinterProviders::pdfPrintDialog()
{
    if (!m_pdfDialog) {
        // The queue this device prints its receipts on is never the A4 default.
        PrinterSettings *settings = m_settings.get();
        // The queue name is looked up each time the dialog asks, so a printer chosen later is
        // respected. The lambda uses the settings object, which must live as long as the dialog
        // does.
        m_pdfDialog = std::make_unique<QtPdfPrintDialog>(
            [settings] { return settings->savedUsbPrinterDevice().value_or(QString()); });
    }
    return *m_pdfDialog;
}

OsPrintQueue &PrinterProviders::osPrintQueue()
{
    if (!m_osQueue)
        m_osQueue = std::make_unique<CupsPrintQueue>();
    return *m_osQueue;
}

UsbPrinterService &PrinterProviders::usbPrinterService()
{
    if (!m_usb)
        m_usb = std::make_unique<UsbPrinterService>(osPrintQueue(), &m_hub);
    return *m_usb;
}

SunmiPrinterService &PrinterProviders::sunmiPrinterService()
{
    // Without a printer set beforehand the service still needs an object to work on, so it gets
    // one that stands for an unavailable printer.
    if (!m_builtIn)
        m_builtIn = std::make_unique<UnavailableBuiltInPrinter>();
    if (!m_sunmi)
        m_sunmi = std::make_unique<SunmiPrinterService>(*m_builtIn);
    return *m_sunmi;
}

BluetoothAdapter &PrinterProviders::bluetoothAdapter()
{
    if (!m_bluetoothAdapter)
        m_bluetoothAdapter = std::make_unique<UnavailableBluetoothAdapter>();
    return *m_bluetoothAdapter;
}

BluetoothPrinterService &PrinterProviders::bluetoothPrinterService()
{
    if (!m_bluetooth)
        m_bluetooth = std::make_unique<BluetoothPrinterService>(bluetoothAdapter());
    return *m_bluetooth;
}

DevicePrinterChoice &PrinterProviders::devicePrinterChoice()
{
    if (!m_deviceChoice)
        m_deviceChoice = std::make_unique<DevicePrinterChoice>(*this);
    return *m_deviceChoice;
}

std::optional<PrinterService> PrinterProviders::printerService()
{
    const auto ip = m_settings->printerIp();
    if (!ip || ip->isEmpty())
        return std::nullopt;
    // The empty NamedPrinter matches no address, so the model comes from the saved settings.
    return PrinterService(m_hub, *ip, m_settings->printerPort(), printerModelFor(*ip, m_settings->printerPort(), NamedPrinter{}));
}

AsyncValue<std::optional<QJsonObject>> &PrinterProviders::branchDetails(const BranchId &branch)
{
    // One slot per branch, filled on the first request. It is held by pointer, so the returned
    // reference stays valid when other branches are added.
    auto &slot = m_branchDetails[branch];
    if (!slot) {
        ApiClient &api = m_api;
        const QString path = QStringLiteral("/api/pos/branch/") + branch.toRoute();
        slot = std::make_unique<AsyncValue<std::optional<QJsonObject>>>(
            [&api, path]() -> QCoro::Task<std::optional<QJsonObject>> {
                // API errors and standard exceptions are logged and end as "no record", so those
                // awaiting the details have to handle an empty value rather than a failed load.
                try {
                    const HttpResponse response = co_await api.get(path);
                    const QJsonValue body = HttpClient::decodeBody(response.body);
                    if (!body.isObject())
                        throw JsonFormatError(QStringLiteral("Filialdaten sind kein JSON-Objekt"));
                    co_return body.toObject();
                } catch (const ApiError &e) {
                    qCInfo(lcBranchDetails).noquote() << "Error loading branch details:" << e.message();
                } catch (const std::exception &e) {
                    qCInfo(lcBranchDetails).noquote() << "Error loading branch details:" << QString::fromUtf8(e.what());
                }
                co_return std::nullopt;
            });
    }
    return *slot;
}

PrinterModel PrinterProviders::printerModelFor(const QString &address, int port, const NamedPrinter &named)
{
    // The record's model counts only for the same printer, compared by exact address text and
    // port, where a missing port means 9100. A record without a port thus fits a printer on 9100
    // but not one on 9101. A model name the till does not know becomes the TM-m30, not the saved
    // model.
    if (!address.isEmpty() && named.ipAddress && *named.ipAddress == address && named.port.value_or(9100) == port &&
        named.model)
        return printerModelFromName(named.model);
    return m_settings->printerModel();
}

namespace {
// The branch's receipt printer as its details name it; none without one.
// Raises JsonFormatError when its values are of another kind.
std::optional<PrinterProviders::NamedPrinter> branchPrinterRecord(const QJsonObject &details)
{
    const auto printer = JsonReader(details, QStringLiteral("Branch")).optObject(QStringLiteral("printer"));
    if (!printer)
        return std::nullopt;
    const JsonReader reader(*printer, QStringLiteral("BranchPrinter"));
    // JSON numbers are read as doubles and cut to int. The port defaults to 9100 here, so a record
    // from this function carries one.
    return PrinterProviders::NamedPrinter{reader.optString(QStringLiteral("ipAddress")),
                                          reader.optString(QStringLiteral("model")),
                                          int(reader.doubleOr(QStringLiteral("port"), 9100))};
}
}  // namespace

QCoro::Task<std::optional<PrinterProviders::NamedPrinter>> PrinterProviders::currentBranchPrinter(BranchId branch)
{
    AsyncValue<std::optional<QJsonObject>> &details = branchDetails(branch);
    // Invalidated first to ask for the details anew; branchPrinterService() awaits them without
    // this step.
    details.invalidate();
    const std::optional<QJsonObject> record = co_await details.future();
    if (!record)
        co_return std::nullopt;
    try {
        co_return branchPrinterRecord(*record);
    } catch (const JsonFormatError &) {
        co_return std::nullopt;  // a record the till cannot read names no printer
    }
}

QCoro::Task<std::optional<PrinterService>> PrinterProviders::branchPrinterService(BranchId branch)
{
    if (!m_settings->useBackendPrinterSettings()) {
        std::optional<PrinterService> local = printerService();
        if (!local)
            co_return std::nullopt;
        // The device's own printer, in the model the branch's record of it
        // names when it is the branch's printer too.
        const QString address = local->ipAddress();
        // Address and port are both taken before the wait, so a settings change during it cannot
        // pair one printer's address with another's port.
        const int port = local->port();
        std::optional<NamedPrinter> named;
        const std::optional<QJsonObject> details = co_await branchDetails(branch).future();
        // The record can only refine the model here, so an unreadable one must not keep the device
        // from printing.
        try {
            if (details)
                named = branchPrinterRecord(*details);
        } catch (const JsonFormatError &) {
            // A record the till cannot read names no model.
        }
        // Without details or a readable record this falls back to the saved model.
        co_return PrinterService(m_hub, address, port, printerModelFor(address, port, named.value_or(NamedPrinter{})));
    }
    const std::optional<QJsonObject> details = co_await branchDetails(branch).future();
    if (!details)
        co_return std::nullopt;
    // Here the record is the only source of the address. A JsonFormatError is not caught and
    // reaches whoever awaits this call, while a missing printer or address gives no service.
    const std::optional<NamedPrinter> named = branchPrinterRecord(*details);
    if (!named || !named->ipAddress || named->ipAddress->isEmpty())
        co_return std::nullopt;
    const int port = named->port.value_or(9100);
    // The record is compared with its own address and port, so its model is used when it names
    // one, otherwise the model saved on this device.
    co_return PrinterService(m_hub, *named->ipAddress, port, printerModelFor(*named->ipAddress, port, *named));
}

}  // namespace velquarin
