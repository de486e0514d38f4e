#include "models/pos_settings.h"

#include "utils/json_reader.h"

namespace velquarin {

PrinterInfo PrinterInfo::fromJson(const QJsonObject &json)
{
    const JsonReader r(json, QStringLiteral("PrinterInfo"));
    // The port read below falls back to this object's own initial value, 9100, so the object must
    // exist with its defaults first.
    PrinterInfo p;
    p.id = r.requireString(QStringLiteral("id"));
    p.name = r.requireString(QStringLiteral("name"));
    p.ipAddress = r.requireString(QStringLiteral("ipAddress"));
    // The default model is also written in the header's initializer; the two must stay equal.
    p.model = r.stringOr(QStringLiteral("model"), QStringLiteral("tm-m30"));
    // Any number is taken, cut to its whole part.
    p.port = r.optTruncated<int>(QStringLiteral("port")).value_or(p.port);
    return p;
}

QJsonObject PrinterInfo::toJson() const
{
    return {
        {QStringLiteral("id"), id},
        {QStringLiteral("name"), name},
        {QStringLiteral("ipAddress"), ipAddress},
        {QStringLiteral("model"), model},
        {QStringLiteral("port"), port},
    };
}

POSSettings POSSettings::fromJson(const QJsonObject &json)
{
    const JsonReader r(json, QStringLiteral("POSSettings"));
    POSSettings s;
    s.id = r.optString(QStringLiteral("id"));
    s.branchId = BranchId::from(r.requireString(QStringLiteral("branchId")));
    s.monitorEnabled = r.requireBool(QStringLiteral("monitorEnabled"));
    s.orderOutputMode = r.optString(QStringLiteral("orderOutputMode"));
    if (const auto o = r.optObject(QStringLiteral("kitchenPrinter")))
        s.kitchenPrinter = PrinterInfo::fromJson(*o);
    if (const auto o = r.optObject(QStringLiteral("barPrinter")))
        s.barPrinter = PrinterInfo::fromJson(*o);
    s.erpEnabled = r.boolOr(QStringLiteral("erpEnabled"), false);
    return s;
}

QJsonObject POSSettings::toJson() const
{
    // A default QJsonValue is JSON null, so a printer that is not set still keeps its key.
    auto printer = [](const std::optional<PrinterInfo> &p) { return p ? QJsonValue(p->toJson()) : QJsonValue(); };
    return {
        {QStringLiteral("id"), toJsonOrNull(id)},
        {QStringLiteral("branchId"), branchId.toServer()},
        {QStringLiteral("monitorEnabled"), monitorEnabled},
        {QStringLiteral("orderOutputMode"), toJsonOrNull(orderOutputMode)},
        {QStringLiteral("kitchenPrinter"), printer(kitchenPrinter)},
        {QStringLiteral("barPrinter"), printer(barPrinter)},
        {QStringLiteral("erpEnabled"), erpEnabled},
    };
}

POSSettings POSSettings::fallback(const BranchId &branchId)
{
    POSSettings s;
    s.branchId = branchId;
    s.monitorEnabled = true;
    s.erpEnabled = false;
    s.isFallback = true;
    return s;
}

}  // namespace velquarin
