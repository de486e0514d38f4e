/*
 * Keeps one invoice service and one AsyncValue per invoice id in an object that is found again
 * through the context's child list, so no accessor of AppContext is involved in holding it. An
 * invoice is fetched when its holder is first awaited or told to load.
 */
#include "providers/invoice_providers.h"

#include "models/invoice.h"
#include "providers/app_context.h"
#include "providers/async_value.h"
#include "services/invoice_service.h"

#include <map>
#include <memory>

namespace velquarin {

namespace {

// The recognition client and the loaded invoices; a child of the context,
// so both live as long as the app's other providers.
class InvoiceProviders : public QObject {
    Q_OBJECT
public:
    InvoiceProviders(ApiClient &api, AppContext &context) : QObject(&context), service(api)
    {
    }

    // Declared before details so that it is destroyed after them: each loader holds a pointer to
    // this service.
    InvoiceService service;
    std::map<QString, std::unique_ptr<AsyncValue<Invoice>>> details;
};

InvoiceProviders &providers(AppContext &context)
{
    // The empty name matches a child of any name; the type alone decides.
    if (auto *existing = context.findChild<InvoiceProviders *>(QString(), Qt::FindDirectChildrenOnly))
        return *existing;
    return *new InvoiceProviders(context.apiClient(), context);
}

}  // namespace

InvoiceService &invoiceServiceProvider(AppContext &context) { return providers(context).service; }

AsyncValue<Invoice> &invoiceDetailProvider(AppContext &context, const QString &invoiceId)
{
    InvoiceProviders &all = providers(context);
    auto &slot = all.details[invoiceId];
    if (!slot) {
        InvoiceService *service = &all.service;
        slot = std::make_unique<AsyncValue<Invoice>>([service, invoiceId] { return service->getInvoice(invoiceId); });
    }
    return *slot;
}

}  // namespace velquarin

#include "invoice_providers.moc"
