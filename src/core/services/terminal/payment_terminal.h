#pragma once
#include <QJsonObject>
#include <QList>
#include <QString>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

namespace velquarin {

// The outcome of a card-terminal operation. Compared by identity only.
enum class PaymentTerminalStatus { success, cancelled, failed, unsupported, notConfigured };

// "PaymentTerminalStatus.<name>".
QString toString(PaymentTerminalStatus status);

// One cart line of a sale; travels with the request, no provider reads it.
struct PaymentLineItem {
    int quantity = 0;
};

// A sale as a caller describes it to a terminal.
struct PaymentRequest {
    double amount = 0;  // euros, tip included
    QString currency = QStringLiteral("EUR");
    QString orderId;
    QString title;
    QList<PaymentLineItem> lineItems;
    bool preferTapToPay = false;
    // Called with the approval's status information the moment a provider
    // learns of it, before it confirms receipt to the terminal: the caller
    // keeps it durable there, so a crash after that point cannot lose a
    // charge. Providers that learn of the approval only at the end call
    // nothing.
    std::function<void(const QJsonObject &statusInformation)> onApproved;

    // The plain double product amount × 100, rounded halves away from zero
    // (0.125 → 13, 0.285 → 28 because the product is 28.4999…).
    qint64 amountCents() const;
};

// Exactly one of these comes back from every terminal operation; the named
// constructors are the only way to build one.
class PaymentTerminalResult {
public:
    static PaymentTerminalResult success(QJsonObject raw, std::optional<QString> transactionCode = std::nullopt,
                                         std::optional<double> tipAmount = std::nullopt);
    static PaymentTerminalResult failed(QString message, QJsonObject raw = {});
    static PaymentTerminalResult cancelled(std::optional<QString> message = std::nullopt);
    static PaymentTerminalResult notConfigured(QString message);
    static PaymentTerminalResult unsupported(QString message);

    PaymentTerminalStatus status() const { return m_status; }
    bool isSuccess() const { return m_status == PaymentTerminalStatus::success; }
    const std::optional<QString> &message() const { return m_message; }
    const std::optional<QString> &transactionCode() const { return m_transactionCode; }
    const std::optional<double> &tipAmount() const { return m_tipAmount; }
    const QJsonObject &raw() const { return m_raw; }
    // The message, or the bare name of the status ("cancelled") without one.
    QString messageOrStatusName() const;

private:
    PaymentTerminalResult(PaymentTerminalStatus status, std::optional<QString> message, QJsonObject raw)
        : m_status(status), m_message(std::move(message)), m_raw(std::move(raw))
    {
    }

    PaymentTerminalStatus m_status;
    std::optional<QString> m_message;
    std::optional<QString> m_transactionCode;
    std::optional<double> m_tipAmount;
    QJsonObject m_raw;
};

// A card terminal the till can drive. startSale never throws: every failure
// comes back as a result with a German message.
class PaymentTerminalProvider {
public:
    virtual ~PaymentTerminalProvider() = default;
    virtual QString id() const = 0;
    virtual QString displayName() const = 0;
    virtual QCoro::Task<bool> isSupported() = 0;
    virtual QCoro::Task<bool> isConfigured() = 0;
    virtual QCoro::Task<PaymentTerminalResult> startSale(PaymentRequest request) = 0;
};

}  // namespace velquarin
