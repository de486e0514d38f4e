#include "models/terminal_identity.h"

#include <QHostAddress>
#include <QJsonArray>
#include <QJsonValue>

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

// The addresses a host text stands for without asking a name server: an
// address as written, and "localhost", which is the loopback by definition.
// None for any other name: what it reaches only the connection learns.
std::optional<QList<QHostAddress>> addressesOf(const QString &host)
{
    QHostAddress literal;
    if (literal.setAddress(host))
        return QList<QHostAddress>{literal};
    if (host == u"localhost" || host.endsWith(QLatin1String(".localhost")))
        return QList<QHostAddress>{QHostAddress(QHostAddress::LocalHost), QHostAddress(QHostAddress::LocalHostIPv6)};
    return std::nullopt;
}

std::optional<bool> sameHost(const QString &a, const QString &b)
{
    if (a == b)
        return true;
    const std::optional<QList<QHostAddress>> first = addressesOf(a);
    const std::optional<QList<QHostAddress>> second = addressesOf(b);
    // Two names, or a name and an address: only a lookup could tell.
    if (!first || !second)
        return std::nullopt;
    // The loopback is one host however it is written (127.0.0.1, ::1).
    constexpr QHostAddress::ConversionMode mode{QHostAddress::ConvertV4MappedToIPv4 | QHostAddress::ConvertV4CompatToIPv4 |
                                                QHostAddress::ConvertLocalHost};
    for (const QHostAddress &x : *first) {
        for (const QHostAddress &y : *second) {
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
    // An address only a name server could compare may be the same.
    if (!address.isEmpty() && !other.address.isEmpty())
        return sameTerminalAddress(address, other.address).value_or(true);
    return true;
}

QString terminalAddress(const QString &host, int port)
{
    return host.trimmed() + u':' + QString::number(port);
}

std::optional<bool> sameTerminalAddress(const QString &a, const QString &b)
{
    const std::optional<Endpoint> first = endpointOf(a);
    const std::optional<Endpoint> second = endpointOf(b);
    if (!first || !second)
        return a.trimmed().compare(b.trimmed(), Qt::CaseInsensitive) == 0;
    if (first->port != second->port)
        return false;
    return sameHost(first->host, second->host);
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
