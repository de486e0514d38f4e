#pragma once
#include "error/domain_error.h"
#include "models/ids.h"
#include "models/invoice.h"

#include <QString>

#include <QCoro/QCoroTask>

#include <chrono>
#include <vector>

namespace velquarin {

class ApiClient;

// Recognition did not finish in time: "invoice <id> still pending after <n>s".
class InvoicePollTimeout : public DomainError {
public:
    InvoicePollTimeout(const QString &invoiceId, std::chrono::milliseconds limit);
    std::chrono::milliseconds duration() const { return m_limit; }

private:
    std::chrono::milliseconds m_limit;
};

// The client of the server's invoice recognition (/api/qv/invoices): uploads
// the pages of one supplier invoice, fetches an invoice, waits for its
// recognition and asks for a new one. Shows nothing; every failure is raised.
// Page bytes never reach the log (only their count and sizes).
class InvoiceService {
public:
    static constexpr int kMaxPages = 8;

    explicit InvoiceService(ApiClient &api) : m_api(api) {}

    // The poll's pause between fetches and its limit (tests shorten them).
    void setPollTiming(std::chrono::milliseconds interval, std::chrono::milliseconds limit)
    {
        m_interval = interval;
        m_limit = limit;
    }

    // The new invoice's id as the server gave it. 0 or more than 8 pages
    // raise std::invalid_argument and send nothing.
    QCoro::Task<QString> uploadInvoice(BranchId branch, std::vector<UploadPage> pages, QString uploadedBy);
    QCoro::Task<Invoice> getInvoice(QString invoiceId);
    // The first fetch whose status is not pending; InvoicePollTimeout once
    // a pending answer arrives after the limit; a failed fetch ends it at once.
    QCoro::Task<Invoice> pollInvoiceUntilReady(QString invoiceId);
    QCoro::Task<void> rescanInvoice(QString invoiceId);

    // The content type of a page by its file name's suffix (image/jpeg when none matches).
    static QByteArray contentTypeFor(const QString &fileName);
    // A file name safe to send: the base name without path separators,
    // quotes and control characters; "page-<k>.jpg" when nothing is left.
    static QString uploadFileName(const QString &name, int k);

private:
    ApiClient &m_api;
    std::chrono::milliseconds m_interval{2000};
    std::chrono::milliseconds m_limit{90000};
};

}  // namespace velquarin
