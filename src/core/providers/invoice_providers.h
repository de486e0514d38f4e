#pragma once
#include <QString>

namespace velquarin {

class AppContext;
template <typename T>
class AsyncValue;
struct Invoice;
class InvoiceService;

// The app's one recognition client (invoiceServiceProvider), over the
// context's API client.
InvoiceService &invoiceServiceProvider(AppContext &context);
// One supplier invoice per id text as given (invoiceDetailProvider), loaded
// at the first read and kept for the app's run until invalidated.
AsyncValue<Invoice> &invoiceDetailProvider(AppContext &context, const QString &invoiceId);

}  // namespace velquarin
