#pragma once
#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace velquarin {

// A supplier invoice as the server's recognition describes it. The till
// recognises nothing: it uploads the pages, waits and shows the result.

// The recognition state; the order is the order of the server's states.
enum class InvoiceStatus {
    Uploaded,
    Scanning,
    Scanned,
    Extracted,
    AwaitingConfirmation,
    Confirmed,
    Linked,
    Rejected,
    Archived,
    Unknown,
};

// Exact (case-sensitive) wire text; anything else is Unknown.
InvoiceStatus invoiceStatusFromString(const QString &text);
// Recognition still runs: the first four states.
bool isPending(InvoiceStatus status);

struct InvoicePosition {
    qint64 n = 0;
    QString description;
    double quantity = 0;
    std::optional<QString> unit;
    double unitPriceNet = 0;
    double lineTotalNet = 0;
    double taxRate = 0;  // a fraction: 0.2 is 20 %
    std::optional<QString> suggestedWarehouseId;
    std::optional<double> suggestionConfidence;  // 0..1
    std::optional<QString> suggestionReason;
    std::optional<double> priceDeltaPct;  // signed percentage

    static InvoicePosition fromJson(const QJsonObject &json);
};

struct InvoiceTaxLine {
    double rate = 0;  // a fraction
    double net = 0;
    double tax = 0;

    static InvoiceTaxLine fromJson(const QJsonObject &json);
};

struct InvoiceAccountSuggestion {
    QString label;
    double confidence = 0;  // 0..1

    static InvoiceAccountSuggestion fromJson(const QJsonObject &json);
};

struct Invoice {
    QString id;
    QString uploadedBy;
    QStringList imageResourceIds;
    InvoiceStatus status = InvoiceStatus::Unknown;
    std::optional<QString> supplier;
    std::optional<QString> invoiceNumber;
    std::optional<QString> invoiceDate;  // as sent, never parsed
    std::optional<QString> dueDate;
    std::optional<double> totalNet;
    std::optional<double> totalGross;
    std::vector<InvoiceTaxLine> taxLines;
    std::vector<InvoicePosition> positions;
    std::optional<InvoiceAccountSuggestion> suggestedAccount;
    std::optional<double> rawScanConfidence;
    std::optional<qint64> scanDurationMs;
    std::optional<QString> scanModel;
    std::optional<QString> rejectedReason;

    static Invoice fromJson(const QJsonObject &json);
    // The id without a leading "/invoice/": what routes and paths carry.
    QString shortId() const;
};

// Any invoice id without a leading "/invoice/".
QString shortInvoiceId(const QString &id);

// One page to upload: its encoded bytes and its file name (whose suffix
// gives the part's content type).
struct UploadPage {
    QByteArray bytes;
    QString fileName;
};

}  // namespace velquarin
