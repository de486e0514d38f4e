#include "models/terminal_identity.h"

#include <QJsonValue>

namespace velquarin {

namespace {

QString textOf(const QJsonValue &v)
{
    if (v.isString())
        return v.toString().trimmed();
    if (v.isDouble())
        return QString::number(v.toInteger());
    return {};
}

}  // namespace

TerminalIdentity TerminalIdentity::fromPaymentDetails(const QJsonObject &details)
{
    TerminalIdentity out;
    const QJsonObject info = details.value(QStringLiteral("statusInformation")).toObject();
    out.terminalId = textOf(info.value(QStringLiteral("terminalId")));
    out.address = textOf(details.value(QStringLiteral("terminalAddress")));
    return out;
}

bool TerminalIdentity::maybeSame(const TerminalIdentity &other) const
{
    if (!terminalId.isEmpty() && !other.terminalId.isEmpty())
        return terminalId == other.terminalId;
    if (!address.isEmpty() && !other.address.isEmpty())
        return address.compare(other.address, Qt::CaseInsensitive) == 0;
    return true;
}

QString terminalAddress(const QString &host, int port)
{
    return host.trimmed() + u':' + QString::number(port);
}

bool receiptNotYetIssued(int typed, int last)
{
    constexpr int kCycle = 9999;
    if (typed < 1 || last < 1 || typed > kCycle || last > kCycle)
        return false;
    const int ahead = ((typed - last) % kCycle + kCycle) % kCycle;
    return ahead > 0 && ahead < kCycle / 2;
}

}  // namespace velquarin
