#pragma once
// The stand-in's generic ZVT terminal pointed at an in-process terminal
// simulator (header-only: every test program links the simulator).
#include "dev_json.h"
#include "dev_server.h"
#include "providers/app_context.h"
#include "services/terminal/payment_provider_registry.h"
#include "services/terminal/zvt_terminal_service.h"
#include "zvt_simulator.h"

#include <QJsonObject>

#include <chrono>

namespace velquarin::test {

// The "zvt" provider, active on the simulator (with the till's own limits).
inline ZvtTerminalService &useZvtSimulator(dev::DevServer &server, AppContext &context, const sim::ZvtSimulator &terminal)
{
    const QJsonObject data{{"isActive", true}, {"host", "127.0.0.1"}, {"port", terminal.port()}};
    dev::exec(server.db(), "INSERT OR REPLACE INTO zvt_settings(vendor, data) VALUES ('generic', ?)",
              {dev::jsonText(data)});
    return *dynamic_cast<ZvtTerminalService *>(context.paymentProviderRegistry().get(QStringLiteral("zvt")));
}

}  // namespace velquarin::test
