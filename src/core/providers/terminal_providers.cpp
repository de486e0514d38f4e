/*
 * Builds the two terminal services on first use and keeps them for later calls; both work with the
 * context's API client and preferences, which the directory takes by reference and the registry by
 * pointer.
 */
#include "providers/app_context.h"

#include "services/terminal/payment_provider_registry.h"
#include "services/terminal/zvt_terminal_directory.h"

namespace velquarin {

ZvtTerminalDirectory &AppContext::zvtTerminalDirectory()
{
    if (!m_zvtTerminalDirectory)
        m_zvtTerminalDirectory = std::make_unique<ZvtTerminalDirectory>(apiClient(), preferences());
    return *m_zvtTerminalDirectory;
}

PaymentProviderRegistry &AppContext::paymentProviderRegistry()
{
    if (!m_paymentProviderRegistry)
        m_paymentProviderRegistry = std::make_unique<PaymentProviderRegistry>(apiClient(), &preferences());
    return *m_paymentProviderRegistry;
}

}  // namespace velquarin
