#pragma once
#include <QString>

#include <optional>

namespace velquarin {

// The ESC/POS printer models the till knows. The declaration order is part
// of the contract (stored positions).
enum class PrinterModel {
    TmM30,          // "tm-m30"
    TmM20II,        // "tm-m20ii"
    TmT88VII,       // "tm-t88vii": network jobs go through ePOS-Print
    GenericEscpos,  // "generic-escpos"
};

// How the till's own printer is attached.
enum class PrinterConnectionType { Network, Bluetooth, Usb, Sunmi };

// The text under which a model is stored in preferences and sent by the server.
QString printerModelName(PrinterModel model);
// Exact, case-sensitive match; anything else (and no value) is the TM-m30.
PrinterModel printerModelFromName(const std::optional<QString> &name);

// Layout constants of a printer model.
struct PrinterProfile {
    int charsPerLine = 48;      // W: characters per line in the normal font
    int rowSpacing = 5;         // handed to the command builder
    int priceColumnWidth = 8;   // C: width of each price column

    // Article-name column: W - 2C - 6, at least 8.
    int nameWidth() const;
    // Label of a totals line: W - C - 2 (its amount takes C + 2).
    int totalsLabelWidth() const { return charsPerLine - priceColumnWidth - 2; }
    // Characters of a double-width line, less one.
    int charsAt() const;

    static const PrinterProfile &wide();    // 48 columns
    static const PrinterProfile &narrow();  // 42 columns
    static const PrinterProfile &fromModel(PrinterModel model);
};

}  // namespace velquarin
