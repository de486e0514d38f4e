/*
 * Runs the printer tab: it holds the values the controls show, writes them to the stored printer
 * settings, and drives scans, connections and test prints. open() has to come first, since it
 * creates the queue and Bluetooth services the other methods use; the stored values follow one
 * turn of the event loop later. Work that waits runs in detached coroutines, where a QPointer
 * tells after a wait whether this object still lives and shown() whether the screen is still open.
 * The branch's details are watched separately and reported through backendChanged().
 */
#include "printer_settings_state.h"

#include "demo_receipt.h"
#include "unified_settings_screen_state.h"

#include "auth/auth_notifier.h"
#include "platform/built_in_printer.h"
#include "services/printing/printer_provider.h"
#include "services/printing/bluetooth_printer_service.h"
#include "services/printing/printer_service.h"
#include "services/printing/unified_printer_service.h"
#include "utils/async.h"
#include "utils/logging.h"

#include <QJsonObject>
#include <QTimer>

#include <QCoro/QCoroTimer>

#include <cmath>

VQ_LOGGER(lcSettings, "Settings")

namespace velquarin {

using namespace printer_keys;

namespace {

QString errorText(const std::exception &e) { return QString::fromUtf8(e.what()); }

}  // namespace

// Missing details, a missing "printer" key and a printer that is null or no object all come out as
// nullopt, so callers have one test for "no printer".
std::optional<QJsonObject> branchPrinterOf(const std::optional<QJsonObject> &details)
{
    if (!details)
        return std::nullopt;
    const QJsonValue printer = details->value(QStringLiteral("printer"));
    if (!printer.isObject())
        return std::nullopt;
    return printer.toObject();
}

int branchPrinterPort(const QJsonObject &printer)
{
    // Only a port a printer can listen on; anything else (1e300 included,
    // which no int holds) is the usual one.
    const QJsonValue port = printer.value(QStringLiteral("port"));
    // The fraction is cut before the range check: 65535.9 becomes 65535 and passes, 0.5 becomes 0
    // and gives 9100. A port sent as a string counts as 0 and gives 9100 too, whatever its text.
    // The conversion to int waits until the range is known, as converting a double no int can hold
    // is undefined.
    const double number = port.isDouble() ? std::trunc(port.toDouble()) : 0;
    return number >= 1 && number <= 65535 ? int(number) : 9100;
}

// Tells a missing or non-text value (nullopt) from an empty text, which is returned as it is;
// testBackend() therefore checks the address for both.
std::optional<QString> branchPrinterText(const QJsonObject &object, const QString &key)
{
    const QJsonValue v = object.value(key);
    return v.isString() ? std::optional<QString>(v.toString()) : std::nullopt;
}

// The screen is also the QObject parent, so it deletes this object at the latest with itself. The
// printer services are not created here but in open().
PrinterSettingsState::PrinterSettingsState(UnifiedSettingsScreenState &screen)
    : QObject(&screen), m_screen(screen), m_address(kDefaultPrinterAddress)
{
}

PrinterSettingsState::~PrinterSettingsState() = default;

bool PrinterSettingsState::shown() const { return m_screen.isShown(); }

void PrinterSettingsState::open()
{
    PrinterProviders &printers = m_screen.printerUses().printers;
    // Tied to the hub: when the app stops its print jobs, a job of this tab
    // waiting on its queue ends too, before the queue it uses goes.
    m_usb = std::make_unique<UsbPrinterService>(printers.osPrintQueue(), &printers.hub());
    m_bluetooth = std::make_unique<BluetoothPrinterService>(printers.bluetoothAdapter());
    loadCurrentConfig();
    // The device has no built-in printer: the tab offers no choice of it.
    m_sunmiAvailable = false;
    runDetached(checkBluetoothSupport());
    // The scan compares its finds with m_savedUsbName only after its wait, so the reconnect
    // depends on the load posted by loadCurrentConfig() having run by then.
    runDetached(scanUsbDevices());
    m_authConnection = connect(&m_screen.printerUses().authNotifier, &AuthNotifier::stateChanged, this,
                               [this] { watchBackend(); });
    // stateChanged reports later changes only; the branch that is already selected has to be
    // picked up by this direct call.
    watchBackend();
}

void PrinterSettingsState::close()
{
    // The connections go first, so that a change of sign-in or of the branch's details no longer
    // reaches a closed tab. The service objects are kept, because the detached disconnects below
    // still run on them.
    disconnect(m_authConnection);
    disconnect(m_detailsConnection);
    if (m_usb)
        runDetached(m_usb->disconnectPrinter());
    if (m_bluetooth)
        runDetached(m_bluetooth->disconnectPrinter());
}

void PrinterSettingsState::loadCurrentConfig()
{
    // Applied on the next turn of the loop, once the screen is drawn; a
    // screen closed by then takes over nothing.
    QTimer::singleShot(0, this, [this] {
        if (!shown())
            return;
        try {
            // Everything is read into locals before the first member is set. If one of the reads
            // throws, the tab keeps its previous values as a whole instead of a mix of old and
            // stored ones.
            PrinterSettings &s = m_screen.printerUses().printers.settings();
            const auto ip = s.printerIp();
            const int port = s.printerPort();
            const PrinterModel model = s.printerModel();
            const QString type = s.savedPrinterConnectionType();
            const bool backend = s.useBackendPrinterSettings();
            const auto usb = s.savedUsbPrinterDevice();
            const auto bluetooth = s.savedBluetoothPrinterName();
            const bool kitchenBar = s.localPrinterHandlesKitchenBar();
            const bool drawer = s.cashDrawerEnabled();
            const int pin = s.cashDrawerPin();
            // Without a stored address the field keeps kDefaultPrinterAddress from the
            // constructor.
            if (ip && !ip->isEmpty())
                m_address = *ip;
            m_port = QString::number(port);
            m_model = model;
            m_connectionType = type;
            m_useBackend = backend;
            m_savedUsbName = usb;
            m_savedBluetoothName = bluetooth;
            m_handlesKitchenBar = kitchenBar;
            m_drawerEnabled = drawer;
            m_drawerPin = pin;
            m_configLoaded = true;
            emit changed();
        } catch (const std::exception &e) {
            qCInfo(lcSettings).noquote() << "Error loading printer config:" << errorText(e);
        }
    });
}

QCoro::Task<void> PrinterSettingsState::checkBluetoothSupport()
{
    QPointer<PrinterSettingsState> self(this);
    try {
        const bool enabled = co_await m_bluetooth->isBluetoothEnabled();
        if (!self || !shown())
            co_return;
        // A platform without a Bluetooth stack of ours has no Bluetooth to offer.
        m_bluetoothAvailable = m_bluetooth->isSupported();
        m_bluetoothEnabled = enabled;
    } catch (const std::exception &) {
        if (!self || !shown())
            co_return;
        // A failed query counts the same as a platform without support: no Bluetooth is offered.
        m_bluetoothAvailable = false;
        m_bluetoothEnabled = false;
    }
    emit changed();
}

QCoro::Task<void> PrinterSettingsState::scanUsbDevices()
{
    QPointer<PrinterSettingsState> self(this);
    // scanUsb() looks at this flag and starts no second scan while one is running.
    m_usbScanRunning = true;
    emit changed();
    try {
        const QList<UsbPrinterDevice> found = co_await m_usb->scanForPrinters();
        if (!self || !shown())
            co_return;
        m_usbPrinters = found;
        // The list is published before the reconnect below, so the card shows the queues without
        // waiting for a connection.
        m_usbScanRunning = false;
        emit changed();
        if (!m_savedUsbName || m_savedUsbName->isEmpty())
            co_return;
        const QString name = *m_savedUsbName;
        qCInfo(lcSettings).noquote() << "Attempting to reconnect to saved USB printer:" << name;
        // Lands in the catch of this same function, so with a saved printer an empty scan is
        // logged as a scan error and shows no message.
        if (found.isEmpty())
            throw std::runtime_error("No devices");
        const auto it = std::find_if(found.begin(), found.end(),
                                     [&name](const UsbPrinterDevice &d) { return d.name == name; });
        if (it == found.end()) {
            qCInfo(lcSettings).noquote() << QStringLiteral("Saved USB printer \"%1\" not found in scan results").arg(name);
            co_return;
        }
        qCInfo(lcSettings).noquote() << "Found saved USB printer, reconnecting...";
        // It handles its own std::exceptions, so a failed reconnect is not reported as a failed
        // scan.
        co_await reconnectUsbPrinter(*it);
    } catch (const std::exception &e) {
        qCInfo(lcSettings).noquote() << "USB scan error:" << errorText(e);
        if (self && shown()) {
            m_usbScanRunning = false;
            emit changed();
        }
    }
}

QCoro::Task<void> PrinterSettingsState::reconnectUsbPrinter(UsbPrinterDevice device)
{
    // Only the screen's own service connects: looking at the settings moves
    // no receipt from the branch's printer to the local one, so nothing is
    // written here ("Verbinden" and the switch write the printer source).
    QPointer<PrinterSettingsState> self(this);
    try {
        const bool ok = co_await m_usb->connectToPrinter(device);
        if (ok && self && shown()) {
            m_screen.printerUses().printers.settings().setUsbPrinterConnected(true, device.name);
            qCInfo(lcSettings).noquote() << "✅ Auto-reconnected to USB printer:" << device.name;
            emit changed();
        } else {
            qCInfo(lcSettings).noquote() << "❌ Auto-reconnect failed for USB printer:" << device.name;
        }
    } catch (const std::exception &e) {
        qCInfo(lcSettings).noquote() << "Auto-reconnect error:" << errorText(e);
    }
}

// ---- the settings controls ----

void PrinterSettingsState::setUseBackend(bool value)
{
    PrinterSettings &s = m_screen.printerUses().printers.settings();
    s.saveUseBackendPrinterSettings(value);
    // Comes after the save, so that whoever reads the key again gets the new value. The member is
    // set last: a save that throws leaves the control at its old value. The other storing setters
    // keep the same order.
    s.invalidate(kUseBackend);
    m_useBackend = value;
    emit changed();
}

void PrinterSettingsState::setConnectionType(const QString &type)
{
    if (type.isEmpty())
        return;
    PrinterSettings &s = m_screen.printerUses().printers.settings();
    s.savePrinterConnectionType(type);
    s.invalidate(kConnectionType);
    m_connectionType = type;
    emit changed();
}

void PrinterSettingsState::setModelIndex(int index)
{
    // The index is the position in modelLabels() and at the same time the PrinterModel value:
    // index 1 stores the model with the value 1, and the message reads "Drucker-Modell: TM-M20II".
    // An index outside the enum, such as the -1 of an empty selection, is ignored.
    if (index < 0 || index > int(PrinterModel::GenericEscpos))
        return;
    const auto model = PrinterModel(index);
    PrinterSettings &s = m_screen.printerUses().printers.settings();
    s.savePrinterModel(model);
    s.invalidate(kModel);
    m_model = model;
    emit changed();
    m_screen.showMessage(QStringLiteral("Drucker-Modell: ") + modelLabel(model), MessageKind::Info, std::chrono::seconds(2));
}

void PrinterSettingsState::setHandlesKitchenBar(bool value)
{
    PrinterSettings &s = m_screen.printerUses().printers.settings();
    s.saveLocalPrinterHandlesKitchenBar(value);
    s.invalidate(kLocalHandlesKitchenBar);
    m_handlesKitchenBar = value;
    emit changed();
}

void PrinterSettingsState::setDrawerEnabled(bool value)
{
    PrinterSettings &s = m_screen.printerUses().printers.settings();
    s.saveCashDrawerEnabled(value);
    s.invalidate(kCashDrawerEnabled);
    m_drawerEnabled = value;
    emit changed();
}

void PrinterSettingsState::setDrawerPin(int pin)
{
    if (pin != 0 && pin != 1)
        return;
    PrinterSettings &s = m_screen.printerUses().printers.settings();
    s.saveCashDrawerPin(pin);
    s.invalidate(kCashDrawerPin);
    m_drawerPin = pin;
    emit changed();
}

void PrinterSettingsState::setAddress(const QString &text)
{
    // Equal text ends the call, so a field that writes back what it was just given sets off no new
    // round of changed(). Nothing is stored until saveConfig(); the text stays untrimmed, and its
    // users trim it.
    if (text == m_address)
        return;
    m_address = text;
    emit changed();
}

void PrinterSettingsState::setPort(const QString &text)
{
    // The port is held as typed text, so a half-typed or wrong entry stays in the field. It is
    // judged only when used, by typedPortOrDefault() or saveConfig().
    if (text == m_port)
        return;
    m_port = text;
    emit changed();
}

// ---- tests and the network form ----

std::optional<int> PrinterSettingsState::typedPortOrDefault()
{
    // An empty or non-numeric text gives 9100, " 9101 " gives 9101, and "70000" shows the error
    // and gives nullopt, on which the callers stop without printing. In the 16 bits of a port
    // 70000 would turn into 4464.
    bool ok = false;
    const qlonglong port = m_port.trimmed().toLongLong(&ok);
    if (!ok)
        return 9100;
    // A port outside the range would wrap round to another port on the wire.
    if (port < 1 || port > 65535) {
        m_screen.showError(QStringLiteral("Ungültiger Port (1-65535)"));
        return std::nullopt;
    }
    return int(port);
}

void PrinterSettingsState::testDrawer() { runDetached(kickDrawer()); }

QCoro::Task<void> PrinterSettingsState::kickDrawer()
{
    QPointer<PrinterSettingsState> self(this);
    // Lives in the coroutine frame and so lasts over the wait below. It is set up for one
    // connection type at most; with another type, or a network without an address, it goes to
    // openCashDrawer() as created, and the answer decides the message.
    UnifiedPrinterService unified;
    if (m_connectionType == u"usb") {
        // The queue connected on this screen.
        unified.initUsbPrinter(m_usb.get());
    } else if (m_connectionType == u"network") {
        const QString address = m_address.trimmed();
        const std::optional<int> port = typedPortOrDefault();
        if (!port)
            co_return;
        if (!address.isEmpty())
            unified.initNetworkPrinter(m_screen.printerUses().printers.hub(), address, *port);
    }
    const bool ok = co_await unified.openCashDrawer(m_drawerPin);
    if (!self || !shown())
        co_return;
    m_screen.showMessage(ok ? QStringLiteral("✅ Kassenlade geöffnet") : QStringLiteral("❌ Kassenlade konnte nicht geöffnet werden"),
                         ok ? MessageKind::Success : MessageKind::Error, std::chrono::seconds(2));
}

// Both parameters are taken by value because callers pass temporaries: the copies live in the
// coroutine frame, while a reference would dangle after the first suspension.
QCoro::Task<void> PrinterSettingsState::runTestDruck(PrinterService printer, QString label)
{
    QPointer<PrinterSettingsState> self(this);
    m_testPrintRunning = true;
    emit changed();
    try {
        const bool ok = co_await printer.printReceipt(demoReceipt(QDateTime::currentDateTime()));
        if (self && shown()) {
            if (ok)
                m_screen.showMessage(QStringLiteral("✅ Test-Druck erfolgreich (%1)").arg(label), MessageKind::Success);
            else
                m_screen.showError(QStringLiteral("❌ Druckfehler (%1) — Verbindung prüfen").arg(label));
        }
    } catch (const std::exception &e) {
        if (self)
            m_screen.showError(QStringLiteral("Test-Fehler (%1): %2").arg(label, errorText(e)));
    }
    if (self && shown()) {
        m_testPrintRunning = false;
        emit changed();
    }
}

void PrinterSettingsState::testPrinter()
{
    const QString address = m_address.trimmed();
    if (address.isEmpty()) {
        m_screen.showError(QStringLiteral("Bitte Drucker-IP eingeben"));
        return;
    }
    const std::optional<int> port = typedPortOrDefault();
    if (!port)
        return;
    // Address and port come from the form as typed, so they can be tried out before saveConfig()
    // stores them.
    runDetached(runTestDruck(PrinterService(m_screen.printerUses().printers.hub(), address, *port, m_model),
                             QStringLiteral("Lokal")));
}

void PrinterSettingsState::testBackendPrinter() { runDetached(testBackend()); }

QCoro::Task<void> PrinterSettingsState::testBackend()
{
    const std::optional<BranchId> branch = selectedBranchId();
    if (!branch || branch->isEmpty()) {
        m_screen.showError(QStringLiteral("Kein Standort ausgewählt"));
        co_return;
    }
    QPointer<PrinterSettingsState> self(this);
    // Set here already, because fetching the details can take a while before runTestDruck() sets
    // it again. The reset at the end is needed for the paths that never reach runTestDruck(), such
    // as a branch without a printer.
    m_testPrintRunning = true;
    emit changed();
    PrinterProviders &printers = m_screen.printerUses().printers;
    try {
        const std::optional<QJsonObject> details = co_await printers.branchDetails(*branch).future();
        const std::optional<QJsonObject> printer = branchPrinterOf(details);
        const std::optional<QString> ip = printer ? branchPrinterText(*printer, QStringLiteral("ipAddress")) : std::nullopt;
        if (!ip || ip->isEmpty()) {
            if (self)
                m_screen.showError(QStringLiteral("Im ausgewählten Standort ist kein Drucker konfiguriert"));
        } else if (self) {
            // An address was found only if there is a printer object, so *printer holds a value in
            // this branch.
            const PrinterModel model = printerModelFromName(branchPrinterText(*printer, QStringLiteral("model")));
            PrinterService service(printers.hub(), *ip, branchPrinterPort(*printer), model);
            co_await runTestDruck(service, QStringLiteral("Standort"));
        }
    } catch (const std::exception &e) {
        if (self)
            m_screen.showError(QStringLiteral("Test-Fehler (Standort): ") + errorText(e));
    }
    if (self && shown()) {
        m_testPrintRunning = false;
        emit changed();
    }
}

void PrinterSettingsState::saveConfig()
{
    const QString address = m_address.trimmed();
    if (address.isEmpty()) {
        m_screen.showError(QStringLiteral("Bitte Drucker-IP eingeben"));
        return;
    }
    bool ok = false;
    // Stricter than typedPortOrDefault(): an empty or non-numeric port is refused here instead of
    // becoming 9100, so no port is stored that the user did not type.
    const qlonglong port = m_port.trimmed().toLongLong(&ok);
    if (!ok || port < 1 || port > 65535) {
        m_screen.showError(QStringLiteral("Ungültiger Port (1-65535)"));
        return;
    }
    runDetached(saveNetworkConfig());
}

QCoro::Task<void> PrinterSettingsState::saveNetworkConfig()
{
    // Relies on the checks saveConfig() has just made. A QCoro task starts running at the call, so
    // the fields still hold the checked texts and toInt() needs no test of its own.
    const QString address = m_address.trimmed();
    const int port = m_port.trimmed().toInt();
    m_saveRunning = true;
    emit changed();
    PrinterSettings &s = m_screen.printerUses().printers.settings();
    try {
        s.savePrinterConfig(address, port);
        s.savePrinterModel(m_model);
        s.savePrinterConnectionType(QStringLiteral("network"));
        if (shown()) {
            for (const QString &key : {kIp, kPort, kModel, kConnectionType})
                s.invalidate(key);
            m_screen.showMessage(QStringLiteral("✅ Drucker-Konfiguration gespeichert"), MessageKind::Success);
        }
    } catch (const std::exception &e) {
        m_screen.showError(QStringLiteral("Fehler beim Speichern: ") + errorText(e));
    }
    if (shown()) {
        m_saveRunning = false;
        emit changed();
    }
    // The only coroutine keyword in this body. Without it the function would be an ordinary one
    // that has to return a Task itself.
    co_return;
}

// ---- the queue card ----

void PrinterSettingsState::scanUsb()
{
    if (!m_usbScanRunning)
        runDetached(scanUsbDevices());
}

void PrinterSettingsState::connectUsb(int row)
{
    // The row comes from the card's list, which a newer scan may have shortened, hence the range
    // check. While one connection is being made, a further request is dropped.
    if (row < 0 || row >= m_usbPrinters.size() || m_usbConnectRunning)
        return;
    // The device is passed as a copy, since a scan can replace m_usbPrinters while the connection
    // is being made.
    runDetached(connectUsbPrinter(m_usbPrinters[row]));
}

QCoro::Task<void> PrinterSettingsState::connectUsbPrinter(UsbPrinterDevice device)
{
    QPointer<PrinterSettingsState> self(this);
    m_usbConnectRunning = true;
    emit changed();
    try {
        const bool ok = co_await m_usb->connectToPrinter(device);
        if (!self || !shown())
            co_return;
        // Cleared before the outcome is looked at, so the changed() of either branch already shows
        // the connecting as finished.
        m_usbConnectRunning = false;
        if (ok) {
            PrinterSettings &s = m_screen.printerUses().printers.settings();
            s.setUsbPrinterConnected(true, device.name);
            s.saveUsbPrinterConfig(device.name);
            // Connecting a local queue by hand also switches off the use of the branch's printer,
            // unlike the automatic reconnect.
            s.saveUseBackendPrinterSettings(false);
            // Print jobs of other screens read these keys: they follow at once.
            for (const QString &key : {kUsbDevice, kConnectionType, kUseBackend})
                s.invalidate(key);
            co_await followSavedQueue();
            if (!self || !shown())
                co_return;
            // The shown values follow only now, after the second wait and its check, since the
            // object may have gone during followSavedQueue().
            m_savedUsbName = device.name;
            m_useBackend = false;
            emit changed();
            m_screen.showMessage(QStringLiteral("✅ Verbunden mit ") + device.name, MessageKind::Success);
        } else {
            emit changed();
            m_screen.showError(QStringLiteral("Verbindung fehlgeschlagen"));
        }
    } catch (const std::exception &e) {
        if (self && shown()) {
            m_usbConnectRunning = false;
            emit changed();
            m_screen.showError(QStringLiteral("USB Verbindungsfehler: ") + errorText(e));
        }
    }
}

// Ends the connection of the app-wide queue service if it is not to the saved queue; it makes no
// new connection. With "A" saved, a connection to "B" is ended and one to "A" stays; with nothing
// saved, any connection is ended. The settings therefore have to be written before the call.
// connectedDevice() is read only after isConnected() has said yes.
QCoro::Task<void> PrinterSettingsState::followSavedQueue()
{
    PrinterProviders &printers = m_screen.printerUses().printers;
    UsbPrinterService &app = printers.usbPrinterService();
    const std::optional<QString> saved = printers.settings().savedUsbPrinterDevice();
    if (app.isConnected() && (!saved || app.connectedDevice()->name != *saved))
        co_await app.disconnectPrinter();
}

void PrinterSettingsState::testUsb() { runDetached(testUsbPrinter()); }

QCoro::Task<void> PrinterSettingsState::testUsbPrinter()
{
    QPointer<PrinterSettingsState> self(this);
    m_testPrintRunning = true;
    emit changed();
    try {
        // Prints over this screen's own service, so it tests the queue connected here and not the
        // app-wide one.
        const bool ok = co_await m_usb->printTest();
        if (self && shown()) {
            if (ok)
                m_screen.showMessage(QStringLiteral("✅ USB Test-Druck erfolgreich!"), MessageKind::Success);
            else
                m_screen.showError(QStringLiteral("❌ USB Druckfehler"));
        }
    } catch (const std::exception &e) {
        if (self)
            m_screen.showError(QStringLiteral("USB Test-Fehler: ") + errorText(e));
    }
    if (self && shown()) {
        m_testPrintRunning = false;
        emit changed();
    }
}

void PrinterSettingsState::disconnectUsb() { runDetached(disconnectUsbPrinter()); }

QCoro::Task<void> PrinterSettingsState::disconnectUsbPrinter()
{
    QPointer<PrinterSettingsState> self(this);
    co_await m_usb->disconnectPrinter();
    if (!self || !shown())
        co_return;
    PrinterSettings &s = m_screen.printerUses().printers.settings();
    s.setUsbPrinterConnected(false, std::nullopt);
    s.clearUsbPrinterConfig();
    s.invalidate(kUsbDevice);
    // Has to follow the clearing above, because it measures the app-wide connection against the
    // saved name.
    co_await followSavedQueue();
    if (!self || !shown())
        co_return;
    m_savedUsbName.reset();
    emit changed();
    m_screen.showMessage(QStringLiteral("USB Drucker getrennt"), MessageKind::Warning);
}

// ---- the Bluetooth card ----

void PrinterSettingsState::startBluetoothScan()
{
    if (!m_bluetoothScanRunning)
        runDetached(bluetoothScan());
}

QCoro::Task<void> PrinterSettingsState::bluetoothScan()
{
    QPointer<PrinterSettingsState> self(this);
    m_bluetoothScanRunning = true;
    m_bluetoothDevices.clear();
    emit changed();
    try {
        // After asking the user's system to switch Bluetooth on, the support check runs again to
        // bring m_bluetoothEnabled and m_bluetoothAvailable up to date.
        if (!m_bluetoothEnabled) {
            co_await m_bluetooth->requestBluetoothEnable();
            co_await checkBluetoothSupport();
        }
        co_await m_bluetooth->startScan();
        QTimer wait;  // lives in this frame: the scan's end dies with the tab
        wait.setSingleShot(true);
        wait.start(kBluetoothScanTime);
        // This wait is the length of the scan: it resumes when the timer fires after
        // kBluetoothScanTime, and then the scan is stopped.
        co_await wait;
        if (!self)
            co_return;
        co_await m_bluetooth->stopScan();
    } catch (...) {
        // Catches whatever was thrown only to release the flag, as startBluetoothScan() would
        // otherwise refuse every later scan; the exception then goes on to the detached runner.
        if (self && shown()) {
            m_bluetoothScanRunning = false;
            emit changed();
        }
        throw;
    }
    if (self && shown()) {
        m_bluetoothScanRunning = false;
        emit changed();
    }
}

void PrinterSettingsState::testBluetooth() { runDetached(testBluetoothPrinter()); }

QCoro::Task<void> PrinterSettingsState::testBluetoothPrinter()
{
    QPointer<PrinterSettingsState> self(this);
    m_testPrintRunning = true;
    emit changed();
    try {
        // As with the queue card, the test runs on the service this tab created in open().
        const bool ok = co_await m_bluetooth->printTest();
        if (self && shown()) {
            if (ok)
                m_screen.showMessage(QStringLiteral("✅ Bluetooth Test-Druck erfolgreich!"), MessageKind::Success);
            else
                m_screen.showError(QStringLiteral("❌ Bluetooth Druckfehler"));
        }
    } catch (const std::exception &e) {
        if (self)
            m_screen.showError(QStringLiteral("Bluetooth Test-Fehler: ") + errorText(e));
    }
    if (self && shown()) {
        m_testPrintRunning = false;
        emit changed();
    }
}

void PrinterSettingsState::disconnectBluetooth() { runDetached(disconnectBluetoothPrinter()); }

QCoro::Task<void> PrinterSettingsState::disconnectBluetoothPrinter()
{
    QPointer<PrinterSettingsState> self(this);
    co_await m_bluetooth->disconnectPrinter();
    // Only the object has to be alive for the stored printer to be cleared. That the screen is
    // still open is checked further down, before the shown name and the message.
    if (!self)
        co_return;
    PrinterSettings &s = m_screen.printerUses().printers.settings();
    s.setBluetoothPrinterConnected(false, std::nullopt);
    s.clearBluetoothPrinterConfig();
    s.invalidate(kBluetoothName);
    s.invalidate(kBluetoothId);
    if (!shown())
        co_return;
    m_savedBluetoothName.reset();
    emit changed();
    m_screen.showMessage(QStringLiteral("Bluetooth Drucker getrennt"), MessageKind::Warning);
}

// ---- the backend printer box ----

std::optional<BranchId> PrinterSettingsState::selectedBranchId() const
{
    return m_screen.printerUses().authNotifier.state().selectedBranchId;
}

void PrinterSettingsState::watchBackend()
{
    // No selected branch and an empty id are treated alike from here on, as an empty
    // m_watchedBranch.
    const BranchId branch = selectedBranchId().value_or(BranchId());
    // stateChanged can come without a change of branch; while the same branch is already watched,
    // nothing is reconnected or loaded. The connection is part of the test because close() cuts it
    // but leaves m_watchedBranch: opening again with the same branch then connects anew.
    if (branch == m_watchedBranch && m_detailsConnection)
        return;
    disconnect(m_detailsConnection);
    m_watchedBranch = branch;
    if (!branch.isEmpty()) {
        auto &details = m_screen.printerUses().printers.branchDetails(branch);
        // Connected before ensureLoaded(), so a change reported during that call is not missed.
        m_detailsConnection = connect(&details, &AsyncValueBase::changed, this, &PrinterSettingsState::backendChanged);
        details.ensureLoaded();
    }
    // Sent without a branch too, so that the card of the branch's printer switches to NoBranch and
    // drops the old rows.
    emit backendChanged();
}

const AsyncValue<std::optional<QJsonObject>> *PrinterSettingsState::watchedBranchDetails() const
{
    // Looked up on each call instead of keeping a pointer. Null means no branch, which the card
    // turns into its NoBranch status.
    return m_watchedBranch.isEmpty() ? nullptr : &m_screen.printerUses().printers.branchDetails(m_watchedBranch);
}

// ---- shown values ----

QStringList PrinterSettingsState::modelLabels()
{
    // The order has to match the values of PrinterModel, because setModelIndex() and modelLabel()
    // use the position as the enum value. A new model needs its label at the same place.
    return {QStringLiteral("TM-M30"), QStringLiteral("TM-M20II"), QStringLiteral("TM-T88VII"),
            QStringLiteral("Generischer ESC/POS")};
}

// value() gives an empty text for a model beyond the list, where indexing with [] would be out of
// range.
QString PrinterSettingsState::modelLabel(PrinterModel model) { return modelLabels().value(int(model)); }

QString PrinterSettingsState::usbConnectedName() const
{
    // m_usb is null until open() has run, so it is tested first. An empty name stands for no
    // connected queue.
    return m_usb && m_usb->connectedDevice() ? m_usb->connectedDevice()->name : QString();
}

QString PrinterSettingsState::usbConnectedDriver() const
{
    return m_usb && m_usb->connectedDevice() ? m_usb->connectedDevice()->driverName : QString();
}


}  // namespace velquarin
