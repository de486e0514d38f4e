#include "models/invoice.h"
#include "providers/app_context.h"
#include "providers/async_value.h"
#include "services/invoice_service.h"

#include <map>

namespace velquarin {

namespace {

// The recognition client and the loaded invoices, kept for the app's run.
class InvoiceProviders : public QObject {
public:
    InvoiceProviders(ApiClient &api, QObject *parent) : QObject(parent), service(api) {}

    InvoiceService service;
    std::map<QString, std::unique_ptr<AsyncValue<Invoice>>> details;
};

}  // namespace

static InvoiceProviders &invoiceProviders(AppContext &context, QObject *&slot)
{
    if (!slot)
        slot = new InvoiceProviders(context.apiClient(), &context);
    return *static_cast<InvoiceProviders *>(slot);
}

InvoiceService &AppContext::invoiceService() { return invoiceProviders(*this, m_invoices).service; }

AsyncValue<Invoice> &AppContext::invoiceDetailProvider(const QString &invoiceId)
{
    InvoiceProviders &providers = invoiceProviders(*this, m_invoices);
    auto &slot = providers.details[invoiceId];
    if (!slot) {
        InvoiceService *service = &providers.service;
        slot = std::make_unique<AsyncValue<Invoice>>([service, invoiceId] { return service->getInvoice(invoiceId); });
    }
    return *slot;
}

}  // namespace velquarin
