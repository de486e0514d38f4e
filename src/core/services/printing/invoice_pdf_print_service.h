#pragma once
#include <QString>

#include <QCoro/QCoroTask>

namespace velquarin {

class ApiClient;
class PdfPrintDialog;

// Prints the server's A4 invoice PDF through the print dialog. Unlike the
// receipt printers it raises: "Keine Rechnungsnummer vorhanden", "PDF
// konnte nicht geladen werden", the print's own failure ("Drucker konnte nicht
// geöffnet werden", ...), or the API client's error unchanged.
class InvoicePdfPrintService {
public:
    InvoicePdfPrintService(ApiClient &api, PdfPrintDialog &dialog);

    QCoro::Task<void> printInvoice(QString invoiceNumber);

private:
    ApiClient &m_api;
    PdfPrintDialog &m_dialog;
};

}  // namespace velquarin
