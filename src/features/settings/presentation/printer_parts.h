#pragma once
// The cards of the printer tab beside its settings, each a part
// PrinterSettingsTab.qml declares over the tab (`printer: tab.printer`):
//   BackendPrinterPart    the branch's printer, as the back office names it
//   QueuePrinterPart      the printer queues of this device (scan, connect, test)
//   BluetoothPrinterPart  the Bluetooth printer (scan, test, disconnect)
// The tab owns the services, the work and the messages; a card is the view
// of its share and the buttons that start it.
#include "settings/presentation/printer_settings_state.h"

#include "screen/screen_part.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace velquarin {

// What the three cards share: the tab they show, and a redraw on its changes.
class PrinterCardPart : public QObject, public velquarin::ScreenPart {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(velquarin::PrinterSettingsState *printer READ printer WRITE setPrinter NOTIFY printerChanged)
public:
    explicit PrinterCardPart(QObject *parent = nullptr) : QObject(parent), ScreenPart(this) {}
    PrinterSettingsState *printer() const { return host<PrinterSettingsState>(); }
    void setPrinter(PrinterSettingsState *printer);

protected:
    void refresh() override { emit changed(); }

signals:
    void printerChanged();
    void changed();

protected:
};

class BackendPrinterPart : public velquarin::PrinterCardPart {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(Status status READ status NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    Q_PROPERTY(QString heading READ heading NOTIFY changed)
    // Rows {label, value}: Name, IP-Adresse, Port, Modell.
    Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)
public:
    // NoBranch: no branch chosen yet; NoPrinter: the branch names none.
    enum class Status { NoBranch, Loading, Error, NoPrinter, Data };
    Q_ENUM(Status)

    using PrinterCardPart::PrinterCardPart;
    Status status() const;
    QString error() const;
    QString heading() const;
    QVariantList rows() const;
};

class QueuePrinterPart : public velquarin::PrinterCardPart {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool scanRunning READ scanRunning NOTIFY changed)
    Q_PROPERTY(bool connectRunning READ connectRunning NOTIFY changed)
    Q_PROPERTY(bool connected READ connected NOTIFY changed)
    Q_PROPERTY(QString connectedName READ connectedName NOTIFY changed)
    Q_PROPERTY(QString connectedDriver READ connectedDriver NOTIFY changed)
    // Rows {name, driverName, portName} in scan order.
    Q_PROPERTY(QVariantList printers READ printers NOTIFY changed)
public:
    using PrinterCardPart::PrinterCardPart;
    bool scanRunning() const { return printer() && printer()->usbScanRunning(); }
    bool connectRunning() const { return printer() && printer()->usbConnectRunning(); }
    bool connected() const { return printer() && printer()->usbConnected(); }
    QString connectedName() const { return printer() ? printer()->usbConnectedName() : QString(); }
    QString connectedDriver() const { return printer() ? printer()->usbConnectedDriver() : QString(); }
    QVariantList printers() const;

    Q_INVOKABLE void scan();
    Q_INVOKABLE void connectTo(int row);
    Q_INVOKABLE void test();
    Q_INVOKABLE void disconnectPrinter();
};

class BluetoothPrinterPart : public velquarin::PrinterCardPart {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool available READ available NOTIFY changed)
    Q_PROPERTY(bool scanRunning READ scanRunning NOTIFY changed)
    Q_PROPERTY(QStringList devices READ devices NOTIFY changed)
    Q_PROPERTY(QString savedName READ savedName NOTIFY changed)
public:
    using PrinterCardPart::PrinterCardPart;
    bool available() const { return printer() && printer()->bluetoothAvailable(); }
    bool scanRunning() const { return printer() && printer()->bluetoothScanRunning(); }
    QStringList devices() const { return printer() ? printer()->bluetoothDevices() : QStringList(); }
    QString savedName() const { return printer() ? printer()->savedBluetoothName() : QString(); }

    Q_INVOKABLE void startScan();
    Q_INVOKABLE void test();
    Q_INVOKABLE void disconnectPrinter();
};

}  // namespace velquarin
