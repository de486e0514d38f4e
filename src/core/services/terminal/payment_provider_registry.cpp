/*
 * Owns the card-terminal services and hands them out in three ways. The fixed ones are built in
 * the constructor and found by id through m_providers; the SumUp service is built on first
 * request; branch terminals get a shared service each, built from their configuration and cached
 * by terminal id. The receipt store, when there is one, is handed to each ZVT service before
 * anyone can use it.
 */
#include "services/terminal/payment_provider_registry.h"

#include "services/terminal/sumup_service.h"
#include "services/terminal/viva_terminal_service.h"
#include "services/terminal/zvt_terminal_service.h"
#include "utils/logging.h"

VQ_LOGGER(lcRegistry, "PaymentProviderRegistry")

namespace velquarin {

namespace {
// What a terminal's service is built from.
bool sameService(const ZvtTerminalConfig &a, const ZvtTerminalConfig &b)
{
    // The id is left out because the caller has already looked the entry up by it.
    return a.name == b.name && a.host == b.host && a.port == b.port && a.password == b.password;
}
}  // namespace

// The API client and the receipt store are used again by later calls, so both must outlive the
// registry.
PaymentProviderRegistry::PaymentProviderRegistry(ApiClient &api, Preferences *receipts)
    : m_api(api),
      m_receipts(receipts),
      m_viva(std::make_unique<VivaTerminalService>(api)),
      m_vivaTapToPay(std::make_unique<VivaTapToPayService>(api)),
      m_zvt(std::make_unique<ZvtTerminalService>(api)),
      m_zvtHobex(ZvtTerminalService::hobex(api)),
      m_zvtGlobal(ZvtTerminalService::globalPayments(api))
{
    // These are bare pointers into the unique_ptr members, which are not replaced later, so a
    // pointer from get() stays valid as long as the registry.
    for (PaymentTerminalProvider *p : std::initializer_list<PaymentTerminalProvider *>{
             m_viva.get(), m_vivaTapToPay.get(), m_zvt.get(), m_zvtHobex.get(), m_zvtGlobal.get()})
        m_providers.append({p->id(), p});
    if (m_receipts) {
        for (ZvtTerminalService *zvt : {m_zvt.get(), m_zvtHobex.get(), m_zvtGlobal.get()})
            zvt->keepLastReceiptIn(*m_receipts);
    }
}

PaymentProviderRegistry::~PaymentProviderRegistry() = default;

SumUpService &PaymentProviderRegistry::sumUpService()
{
    if (!m_sumUp)
        m_sumUp = std::make_unique<SumUpService>(m_api);
    return *m_sumUp;
}

PaymentTerminalProvider *PaymentProviderRegistry::get(const QString &id) const
{
    for (const auto &[providerId, provider] : m_providers) {
        if (providerId == id)
            return provider;
    }
    return nullptr;
}

QStringList PaymentProviderRegistry::ids() const
{
    QStringList out;
    for (const auto &entry : m_providers)
        out.append(entry.first);
    return out;
}

std::shared_ptr<ZvtTerminalService> PaymentProviderRegistry::getForTerminal(const ZvtTerminalConfig &config)
{
    auto it = m_byTerminal.find(config.id);
    if (it != m_byTerminal.end() && sameService(it->config, config))
        return it->service;
    if (it != m_byTerminal.end())
        qCInfo(lcRegistry).noquote() << "Terminal " + config.id + " changed in the back office: new link settings";
    std::shared_ptr<ZvtTerminalService> service = ZvtTerminalService::forTerminal(
        m_api, config.id, config.name, config.host, config.port, config.password);
    if (m_receipts)
        service->keepLastReceiptIn(*m_receipts);
    // insert() overwrites an entry with the same id, which drops only the registry's own share of
    // the old service.
    m_byTerminal.insert(config.id, {config, service});
    return service;
}

}  // namespace velquarin
