#pragma once
#include "services/terminal/payment_terminal.h"
#include "services/terminal/zvt_terminal_directory.h"

#include <QHash>
#include <QList>
#include <QPair>
#include <QString>

#include <memory>

namespace velquarin {

class ApiClient;
class Preferences;
class VivaTapToPayService;
class VivaTerminalService;
class ZvtTerminalService;

// The till's card-terminal providers, once per app run: the five fixed ones
// by id, and one ZVT service per branch terminal, kept so each terminal's
// link, registration and last transaction survive from payment to payment.
class SumUpService;

class PaymentProviderRegistry {
public:
    // `receipts`: where each ZVT terminal keeps its last slip across a
    // restart (none: only for the run).
    explicit PaymentProviderRegistry(ApiClient &api, Preferences *receipts = nullptr);
    ~PaymentProviderRegistry();

    // "viva", "viva-tap-to-pay", "zvt", "zvt-hobex", "zvt-global"; anything
    // else (a terminal's id, "sumup") gives nullptr.
    PaymentTerminalProvider *get(const QString &id) const;
    // The ids in the order they were registered.
    QStringList ids() const;

    // The service of this branch terminal. When the back office has changed
    // the terminal since (host, port, password or name), a new service with
    // the new settings takes its place; one that is still running a command
    // lives on with its holders until they let go.
    std::shared_ptr<ZvtTerminalService> getForTerminal(const ZvtTerminalConfig &config);

    // The SumUp reader: its settings and state serve
    // every checkout of the run. Not among the ids: "sumup" has its own path.
    SumUpService &sumUpService();

private:
    ApiClient &m_api;
    Preferences *m_receipts = nullptr;
    std::unique_ptr<VivaTerminalService> m_viva;
    std::unique_ptr<VivaTapToPayService> m_vivaTapToPay;
    std::unique_ptr<ZvtTerminalService> m_zvt;
    std::unique_ptr<ZvtTerminalService> m_zvtHobex;
    std::unique_ptr<ZvtTerminalService> m_zvtGlobal;
    std::unique_ptr<SumUpService> m_sumUp;
    QList<QPair<QString, PaymentTerminalProvider *>> m_providers;
    struct TerminalService {
        ZvtTerminalConfig config;
        std::shared_ptr<ZvtTerminalService> service;
    };
    QHash<QString, TerminalService> m_byTerminal;
};

}  // namespace velquarin
