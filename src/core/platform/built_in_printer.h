#pragma once
#include <QString>

#include <stdexcept>

namespace velquarin {

// The style of one text of the built-in printer of a hand-held.
struct BuiltInTextStyle {
    enum class Align { Left, Center, Right };
    int fontSize = 24;
    Align align = Align::Left;
    bool bold = false;
    bool underline = false;
    bool strikeThrough = false;
    bool italic = false;
    bool reverse = false;
    bool operator==(const BuiltInTextStyle &) const = default;
};

enum class BuiltInBarcodeSymbology { Ean13, Ean8, Code128 };

struct BuiltInBarcodeStyle {
    int moduleSize = 4;
    int height = 100;
    bool textBelow = true;
    BuiltInBarcodeSymbology symbology = BuiltInBarcodeSymbology::Code128;
    BuiltInTextStyle::Align align = BuiltInTextStyle::Align::Center;
    bool operator==(const BuiltInBarcodeStyle &) const = default;
};

// The printer built into a hand-held (the Sunmi devices' printer service).
// Each operation raises when the printer fails.
class BuiltInPrinter {
public:
    virtual ~BuiltInPrinter() = default;
    virtual bool isAvailable() = 0;
    virtual void printText(const QString &text, const BuiltInTextStyle &style) = 0;
    virtual void feed(int lines) = 0;
    virtual void printBarcode(const QString &code, const BuiltInBarcodeStyle &style) = 0;
    virtual void printSeparator() = 0;
    // Module size and error correction level ("L", "M", "Q", "H"), centred.
    virtual void printQrCode(const QString &data, int moduleSize, QChar level) = 0;
    virtual void cut() = 0;
};

// This platform has no built-in printer: never available, every print raises.
class UnavailableBuiltInPrinter : public BuiltInPrinter {
public:
    bool isAvailable() override { return false; }
    void printText(const QString &, const BuiltInTextStyle &) override { unavailable(); }
    void feed(int) override { unavailable(); }
    void printBarcode(const QString &, const BuiltInBarcodeStyle &) override { unavailable(); }
    void printSeparator() override { unavailable(); }
    void printQrCode(const QString &, int, QChar) override { unavailable(); }
    void cut() override { unavailable(); }

private:
    [[noreturn]] static void unavailable()
    {
        throw std::runtime_error("Kein eingebauter Drucker auf dieser Plattform");
    }
};

// The Bluetooth LE adapter of the device.
class BluetoothAdapter {
public:
    virtual ~BluetoothAdapter() = default;
    virtual bool isSupported() = 0;
    // The first state the adapter reports: switched on or not. Raises on failure.
    virtual bool isOn() = 0;
    virtual void startScan() = 0;  // raise on failure
    virtual void stopScan() = 0;
    virtual void requestEnable() = 0;
};

// This platform has no Bluetooth LE stack of ours: not supported, and every
// request raises.
class UnavailableBluetoothAdapter : public BluetoothAdapter {
public:
    bool isSupported() override { return false; }
    bool isOn() override { return false; }
    void startScan() override { unavailable(); }
    void stopScan() override { unavailable(); }
    void requestEnable() override { unavailable(); }

private:
    [[noreturn]] static void unavailable()
    {
        throw std::runtime_error("Bluetooth wird auf dieser Plattform nicht unterstützt");
    }
};

}  // namespace velquarin
