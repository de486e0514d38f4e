/*
 * Builds the results that terminal operations return and turns statuses and amounts into the form
 * callers need. Each named constructor fixes the status and passes on only the data that fits it,
 * so a transaction code or tip can exist on a success alone. A result without a message falls back
 * to its status name.
 */
#include "services/terminal/payment_terminal.h"

#include <cmath>

namespace velquarin {

QString toString(PaymentTerminalStatus status)
{
    switch (status) {
    case PaymentTerminalStatus::success:
        return QStringLiteral("PaymentTerminalStatus.success");
    case PaymentTerminalStatus::cancelled:
        return QStringLiteral("PaymentTerminalStatus.cancelled");
    case PaymentTerminalStatus::failed:
        return QStringLiteral("PaymentTerminalStatus.failed");
    case PaymentTerminalStatus::unsupported:
        return QStringLiteral("PaymentTerminalStatus.unsupported");
    case PaymentTerminalStatus::notConfigured:
        return QStringLiteral("PaymentTerminalStatus.notConfigured");
    }
    // Reached only by a value outside the enum; without a default branch the compiler can warn
    // about a status that has no case.
    return {};
}

QString PaymentTerminalResult::messageOrStatusName() const
{
    // Takes the part after the last dot: "PaymentTerminalStatus.cancelled" gives "cancelled". A
    // message that is present but empty is still returned as it is.
    return m_message ? *m_message : toString(m_status).section(u'.', -1);
}

// Rounding matters here: 19.99 * 100.0 is 1998.999… as a double, and a plain cast would charge
// 1998 instead of 1999.
qint64 PaymentRequest::amountCents() const
{
    // Deliberately the plain product, not the money helper: the terminal
    // gets exactly what the product rounds to.
    return std::llround(amount * 100.0);
}

PaymentTerminalResult PaymentTerminalResult::success(QJsonObject raw, std::optional<QString> transactionCode,
                                                     std::optional<double> tipAmount)
{
    PaymentTerminalResult r(PaymentTerminalStatus::success, std::nullopt, std::move(raw));
    r.m_transactionCode = std::move(transactionCode);
    r.m_tipAmount = tipAmount;
    return r;
}

PaymentTerminalResult PaymentTerminalResult::failed(QString message, QJsonObject raw)
{
    return {PaymentTerminalStatus::failed, std::move(message), std::move(raw)};
}

PaymentTerminalResult PaymentTerminalResult::cancelled(std::optional<QString> message)
{
    return {PaymentTerminalStatus::cancelled, std::move(message), {}};
}

PaymentTerminalResult PaymentTerminalResult::notConfigured(QString message)
{
    return {PaymentTerminalStatus::notConfigured, std::move(message), {}};
}

PaymentTerminalResult PaymentTerminalResult::unsupported(QString message)
{
    return {PaymentTerminalStatus::unsupported, std::move(message), {}};
}

}  // namespace velquarin
