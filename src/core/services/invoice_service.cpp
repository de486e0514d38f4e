/*
 * Sends invoice pages as one multipart form and reads invoices back until their recognition ends.
 * uploadInvoice() checks the page count, cleans each file name, derives the content type from it
 * and returns the id that the other calls take. pollInvoiceUntilReady() repeats getInvoice() with
 * a pause in between, one request at a time. Answers of an unexpected shape raise JsonFormatError.
 */
#include "services/invoice_service.h"

#include "network/api_client.h"
#include "utils/json_reader.h"

#include <QDeadlineTimer>
#include <QHttpMultiPart>
#include <QLoggingCategory>
#include <QPointer>
#include <QScopeGuard>
#include <QTimer>

#include <qcorotimer.h>

namespace velquarin {

Q_LOGGING_CATEGORY(lcInvoices, "InvoiceService")

InvoicePollTimeout::InvoicePollTimeout(const QString &invoiceId, std::chrono::milliseconds limit)
    : DomainError(QStringLiteral("invoice %1 still pending after %2s")
                      .arg(invoiceId)
                      .arg(std::chrono::duration_cast<std::chrono::seconds>(limit).count())),
      m_limit(limit)
{
}

QByteArray InvoiceService::contentTypeFor(const QString &fileName)
{
    const QString name = fileName.toLower();
    // The name is in lower case by now and only its end counts: "SCAN.PDF" gives application/pdf,
    // "a.pdf.jpg" falls through to image/jpeg.
    for (const auto &[suffix, type] : {std::pair{".png", "image/png"}, std::pair{".webp", "image/webp"},
                                       std::pair{".heic", "image/heic"}, std::pair{".heif", "image/heif"},
                                       std::pair{".pdf", "application/pdf"}}) {
        if (name.endsWith(QLatin1String(suffix)))
            return type;
    }
    return "image/jpeg";
}

QString InvoiceService::uploadFileName(const QString &name, int k)
{
    // Both separators are cut whatever the platform: "C:\scans\a.jpg" gives "a.jpg". A name that
    // ends in a separator leaves nothing and gets the page name below.
    QString base = name.section(u'/', -1).section(u'\\', -1);
    // The name goes between quotes into a header line in uploadInvoice(); a quote or line break
    // left in it would end the value early.
    base.removeIf([](QChar c) { return c.category() == QChar::Other_Control || c == u'"' || c == u'\'' || c.isNull(); });
    base = base.trimmed();
    if (base.isEmpty() || base == u'.' || base == QLatin1String(".."))
        return QStringLiteral("page-%1.jpg").arg(k);
    return base;
}

QCoro::Task<QString> InvoiceService::uploadInvoice(BranchId branch, std::vector<UploadPage> pages, QString uploadedBy)
{
    // Both checks come before the form is allocated, so there is nothing to release. As this is a
    // coroutine, the exception reaches the caller when the task is awaited.
    if (pages.empty())
        throw std::invalid_argument("uploadInvoice requires at least 1 page");
    if (pages.size() > std::size_t(kMaxPages))
        throw std::invalid_argument("uploadInvoice supports max 8 pages");
    auto *form = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    const auto field = [form](const char *name, const QString &value) {
        QHttpPart part;
        part.setHeader(QNetworkRequest::ContentDispositionHeader, QStringLiteral("form-data; name=\"%1\"").arg(QLatin1String(name)));
        part.setBody(value.toUtf8());
        form->append(part);
    };
    field("branchId", branch.toRoute());
    field("uploadedBy", uploadedBy);
    QStringList sizes;
    int k = 0;
    for (const UploadPage &page : pages) {
        // k rises for each page, named or not, so a third page without a usable name becomes
        // "page-3.jpg". The content type follows this cleaned name, which makes such a page
        // image/jpeg.
        const QString name = uploadFileName(page.fileName, ++k);
        QHttpPart part;
        part.setHeader(QNetworkRequest::ContentTypeHeader, contentTypeFor(name));
        // UTF-8 as it is (RFC 7578): "Müller.jpg" stays "Müller.jpg".
        part.setRawHeader("Content-Disposition", "form-data; name=\"file\"; filename=\"" + name.toUtf8() + '"');
        part.setBody(page.bytes);
        form->append(part);
        sizes << QString::number(page.bytes.size());
    }
    qCInfo(lcInvoices).noquote() << "Uploading" << pages.size() << "pages, bytes:" << sizes.join(QStringLiteral(", "));
    // The request takes the form over once it is sent; before that it is ours.
    const QPointer<QHttpMultiPart> owned(form);
    // Runs on every way out, exceptions included. A null pointer means the form is already
    // deleted, a parent means it has an owner; only a form with neither is released here. The
    // guard must stay declared after the pointer it reads, as locals are destroyed in reverse
    // order.
    const auto release = qScopeGuard([&owned] {
        if (owned && !owned->parent())
            owned->deleteLater();
    });
    const HttpResponse response = co_await m_api.postMultipart(QStringLiteral("/api/qv/invoices/upload"), form);
    if (!response.data.isObject())
        throw JsonFormatError(QStringLiteral("unexpected upload response shape: ") + QString::fromUtf8(response.body));
    const QJsonValue id = response.data.toObject().value(QStringLiteral("invoiceId"));
    // A numeric id is refused, not converted.
    if (!id.isString() || id.toString().isEmpty())
        throw JsonFormatError(QStringLiteral("upload response missing invoiceId"));
    co_return id.toString();
}

QCoro::Task<Invoice> InvoiceService::getInvoice(QString invoiceId)
{
    const HttpResponse response = co_await m_api.get(QStringLiteral("/api/qv/invoices/") + shortInvoiceId(invoiceId));
    if (!response.data.isObject())
        throw JsonFormatError(QStringLiteral("unexpected getInvoice response shape: ") + QString::fromUtf8(response.body));
    const QJsonValue invoice = response.data.toObject().value(QStringLiteral("invoice"));
    if (!invoice.isObject())
        throw JsonFormatError(QStringLiteral("getInvoice response missing \"invoice\""));
    co_return Invoice::fromJson(invoice.toObject());
}

QCoro::Task<Invoice> InvoiceService::pollInvoiceUntilReady(QString invoiceId)
{
    // The limit counts from before the first fetch. Interval and limit are copied, so
    // setPollTiming() during a poll affects only later polls.
    const QDeadlineTimer deadline(m_limit);
    const std::chrono::milliseconds interval = m_interval;
    const std::chrono::milliseconds limit = m_limit;
    for (;;) {
        const Invoice invoice = co_await getInvoice(invoiceId);
        if (!isPending(invoice.status))
            co_return invoice;
        // Checked only after a pending answer, so a running request is not cut off. With the
        // default 90 s, a fetch started at 89 s and answered at 95 s still returns its invoice if
        // it is ready, and raises the timeout if it is pending.
        if (deadline.hasExpired())
            throw InvoicePollTimeout(invoiceId, limit);
        QTimer pause;
        pause.setSingleShot(true);
        pause.start(interval);
        co_await pause;
    }
}

QCoro::Task<void> InvoiceService::rescanInvoice(QString invoiceId)
{
    // Returns once the request is answered, without waiting for the new recognition;
    // pollInvoiceUntilReady() does the waiting.
    co_await m_api.post(QStringLiteral("/api/qv/invoices/%1/rescan").arg(shortInvoiceId(invoiceId)));
}

}  // namespace velquarin
