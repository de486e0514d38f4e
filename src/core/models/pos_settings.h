#pragma once
#include "models/ids.h"

#include <QJsonObject>
#include <QString>

#include <optional>

namespace velquarin {

// A network printer the server assigns to a branch (kitchen or bar).
struct PrinterInfo {
    QString id;
    QString name;
    QString ipAddress;
    QString model = QStringLiteral("tm-m30");
    int port = 9100;

    static PrinterInfo fromJson(const QJsonObject &json);
    QJsonObject toJson() const;
    bool operator==(const PrinterInfo &) const = default;
};

// How a branch's orders leave the till: kitchen monitor, printers, ERP.
struct POSSettings {
    std::optional<QString> id;
    BranchId branchId;
    bool monitorEnabled = true;
    std::optional<QString> orderOutputMode;
    std::optional<PrinterInfo> kitchenPrinter;
    std::optional<PrinterInfo> barPrinter;
    bool erpEnabled = false;

    // Not the server's settings: the load failed and these are the stand-in
    // values (monitor on, no printers, ERP off). A caller about to route an
    // order must not take them for the branch's real configuration.
    bool isFallback = false;

    static POSSettings fromJson(const QJsonObject &json);
    // All seven keys, absent values as null (the fallback mark is not written).
    QJsonObject toJson() const;
    static POSSettings fallback(const BranchId &branchId);
    bool operator==(const POSSettings &) const = default;
};

}  // namespace velquarin
