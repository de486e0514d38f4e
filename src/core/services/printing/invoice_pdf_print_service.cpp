/*
 * Fetches an invoice's PDF from the server, loads it in memory and hands it to the print dialog,
 * throwing as soon as a step yields nothing usable.
 */
#include "services/printing/invoice_pdf_print_service.h"

#include "error/domain_error.h"
#include "network/api_client.h"
#include "platform/pdf_print_dialog.h"
#include "utils/async.h"

#include <QBuffer>
#include <QPdfDocument>
#include <QUrl>

namespace velquarin {

InvoicePdfPrintService::InvoicePdfPrintService(ApiClient &api, PdfPrintDialog &dialog) : m_api(api), m_dialog(dialog)
{
}

QCoro::Task<void> InvoicePdfPrintService::printInvoice(QString invoiceNumber)
{
    const QString number = invoiceNumber.trimmed();
    if (number.isEmpty() || number == u"N/A")
        throw DomainError("Keine Rechnungsnummer vorhanden");
    // Percent-encoding keeps the number within one path segment: "2024/17" is sent as "2024%2F17".
    const HttpResponse response = co_await m_api.get(
        QStringLiteral("/api/invoice/") + QString::fromLatin1(QUrl::toPercentEncoding(number)) + QStringLiteral("/pdf"));
    QByteArray bytes = response.body;
    if (bytes.isEmpty())
        throw DomainError("PDF konnte nicht geladen werden");

    // The buffer reads straight from `bytes`, and the document from the buffer, so they are
    // declared in this order and destroyed in reverse.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QPdfDocument document;
    document.load(&buffer);
    // The status is checked before each wait, so a load that has already finished is not waited
    // for.
    while (document.status() == QPdfDocument::Status::Loading)
        co_await nextSignal(&document, &QPdfDocument::statusChanged, kWaitForever);
    if (document.status() != QPdfDocument::Status::Ready || document.pageCount() <= 0)
        throw DomainError("PDF konnte nicht geladen werden");
    co_await m_dialog.print(document, QStringLiteral("Rechnung-") + number + QStringLiteral(".pdf"));
}

}  // namespace velquarin
