#include "models/terminal_identity.h"

#include <QHash>
#include <QHostAddress>
#include <QHostInfo>
#include <QJsonArray>
#include <QJsonValue>
#include <QMutex>

#include <algorithm>

#include <optional>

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

struct Endpoint {
    QString host;
    int port = 0;
};

// "host:port", "[v6]:port" or a v6 address followed by ":port"; blanks
// around either part and the host's case do not count.
std::optional<Endpoint> endpointOf(const QString &text)
{
    const QString t = text.trimmed();
    const qsizetype colon = t.lastIndexOf(u':');
    if (colon <= 0)
        return std::nullopt;
    bool ok = false;
    const int port = t.mid(colon + 1).trimmed().toInt(&ok);
    if (!ok)
        return std::nullopt;
    QString host = t.left(colon).trimmed().toLower();
    if (host.startsWith(u'[') && host.endsWith(u']'))
        host = host.mid(1, host.size() - 2).trimmed();
    if (host.endsWith(u'.'))  // a fully qualified name's root
        host.chop(1);
    return Endpoint{host, port};
}

// The addresses a host reaches: an address as written, a name as the
// system resolves it (once per run; none when it does not resolve).
QList<QHostAddress> addressesOf(const QString &host)
{
    QHostAddress literal;
    if (literal.setAddress(host))
        return {literal};
    static QMutex mutex;
    static QHash<QString, QList<QHostAddress>> resolved;
    {
        const QMutexLocker lock(&mutex);
        if (const auto it = resolved.constFind(host); it != resolved.constEnd())
            return *it;
    }
    const QHostInfo info = QHostInfo::fromName(host);
    const QList<QHostAddress> addresses = info.error() == QHostInfo::NoError ? info.addresses() : QList<QHostAddress>{};
    const QMutexLocker lock(&mutex);
    resolved.insert(host, addresses);
    return addresses;
}

bool sameHost(const QString &a, const QString &b)
{
    if (a == b)
        return true;
    // The loopback is one host however it is written (127.0.0.1, ::1).
    constexpr QHostAddress::ConversionMode mode{QHostAddress::ConvertV4MappedToIPv4 | QHostAddress::ConvertV4CompatToIPv4 |
                                                QHostAddress::ConvertLocalHost};
    const QList<QHostAddress> first = addressesOf(a);
    const QList<QHostAddress> second = addressesOf(b);
    for (const QHostAddress &x : first) {
        for (const QHostAddress &y : second) {
            if (x.isEqual(y, mode))
                return true;
        }
    }
    return false;
}

}  // namespace

TerminalIdentity TerminalIdentity::fromPaymentDetails(const QJsonObject &details)
{
    TerminalIdentity out;
    const QJsonObject info = details.value(QStringLiteral("statusInformation")).toObject();
    out.addId(textOf(info.value(QStringLiteral("terminalId"))));
    for (const QJsonValue &id : details.value(QStringLiteral("terminalIds")).toArray())
        out.addId(textOf(id));
    out.address = textOf(details.value(QStringLiteral("terminalAddress")));
    return out;
}

void TerminalIdentity::addId(const QString &id)
{
    if (!id.isEmpty() && !terminalIds.contains(id))
        terminalIds.append(id);
}

bool TerminalIdentity::maybeSame(const TerminalIdentity &other) const
{
    if (hasId() && other.hasId()) {
        return std::any_of(terminalIds.cbegin(), terminalIds.cend(),
                           [&other](const QString &id) { return other.terminalIds.contains(id); });
    }
    if (!address.isEmpty() && !other.address.isEmpty())
        return sameTerminalAddress(address, other.address);
    return true;
}

QString terminalAddress(const QString &host, int port)
{
    return host.trimmed() + u':' + QString::number(port);
}

bool sameTerminalAddress(const QString &a, const QString &b)
{
    const std::optional<Endpoint> first = endpointOf(a);
    const std::optional<Endpoint> second = endpointOf(b);
    if (!first || !second)
        return a.trimmed().compare(b.trimmed(), Qt::CaseInsensitive) == 0;
    return first->port == second->port && sameHost(first->host, second->host);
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
