/*
 * Fetches the terminal lists over HTTP, keeps them in memory by branch and picks the terminal for
 * a payment method. A payment lookup reads the stored terminal id from the preferences, then
 * searches the branch's list, which comes from the cache or, failing that, from the server. The
 * preferences hold just the id, so host, port and password are taken from the list at lookup time.
 */
#include "services/terminal/zvt_terminal_directory.h"

#include "network/api_client.h"
#include "network/api_error.h"
#include "utils/json_reader.h"
#include "utils/logging.h"
#include "utils/preferences.h"

#include <QJsonArray>

#include <limits>

VQ_LOGGER(lcZvtDirectory, "ZvtTerminalDirectory")

namespace velquarin {

// A missing key leaves the default from the struct in place, so an entry without a port gets
// 22000. A port of 22000.9 becomes 22000; the bounds come before the cast because converting a
// double outside the int range is undefined.
ZvtTerminalConfig ZvtTerminalConfig::fromJson(const QJsonObject &json)
{
    const JsonReader r(json, QStringLiteral("ZvtTerminalConfig"));
    ZvtTerminalConfig c;
    c.id = r.requireString(QStringLiteral("id"));
    c.name = r.stringOr(QStringLiteral("name"), c.name);
    c.vendor = r.stringOr(QStringLiteral("vendor"), c.vendor);
    c.host = r.stringOr(QStringLiteral("host"));
    // A JSON number with its fraction cut off.
    if (const auto port = r.optDouble(QStringLiteral("port")))
        c.port = static_cast<int>(qBound(double(std::numeric_limits<int>::min()), *port,
                                         double(std::numeric_limits<int>::max())));
    c.password = r.stringOr(QStringLiteral("password"), c.password);
    c.currency = r.stringOr(QStringLiteral("currency"), c.currency);
    c.mode = r.stringOr(QStringLiteral("mode"), c.mode);
    r.optString(QStringLiteral("branchId"));  // must be a text when present; not kept
    return c;
}

ZvtTerminalDirectory::ZvtTerminalDirectory(ApiClient &api, Preferences &preferences)
    : m_api(api), m_preferences(preferences)
{
}

// The arguments are taken by value so that they live in the coroutine frame across the request.
// The directory itself must outlive a running call, since m_terminals is used after the wait.
QCoro::Task<QList<ZvtTerminalConfig>> ZvtTerminalDirectory::listTerminals(std::optional<QString> branchId,
                                                                           bool forceRefresh)
{
    const QString key = branchId.value_or(QString());
    if (!forceRefresh) {
        // An empty list counts as a hit too: a branch without terminals is not asked for again
        // until a forced refresh.
        if (const auto it = m_terminals.constFind(key); it != m_terminals.cend())
            co_return *it;
    }
    QueryParameters query;
    if (branchId)
        query.append({QStringLiteral("branchId"), *branchId});
    try {
        const HttpResponse response = co_await m_api.get(QStringLiteral("/api/pos/zvt-terminals"), query);
        if (const std::optional<QJsonObject> answer = ApiClient::okObject(response)) {
            const JsonReader r(*answer, QStringLiteral("zvt-terminals"));
            const std::vector<ZvtTerminalConfig> read =
                r.listOr<ZvtTerminalConfig>(QStringLiteral("terminals"), &ZvtTerminalConfig::fromJson);
            const QList<ZvtTerminalConfig> terminals(read.cbegin(), read.cend());
            // Stored only once the whole answer has been read, so an exception on the way leaves
            // the earlier list untouched.
            m_terminals.insert(key, terminals);
            co_return terminals;
        }
    } catch (...) {
        qCInfo(lcZvtDirectory).noquote() << "listTerminals failed: " + errorText(std::current_exception());
    }
    // Reached after an exception and after an answer that okObject turns down.
    co_return m_terminals.value(key);
}

QCoro::Task<std::optional<ZvtTerminalConfig>> ZvtTerminalDirectory::getById(QString terminalId,
                                                                             std::optional<QString> branchId)
{
    const QList<ZvtTerminalConfig> terminals = co_await listTerminals(branchId);
    for (const ZvtTerminalConfig &t : terminals) {
        if (t.id == terminalId)
            co_return t;
    }
    // Also the result when the list could not be loaded and none was cached; callers cannot tell
    // the two apart.
    co_return std::nullopt;
}

QString ZvtTerminalDirectory::mappingKey(const QString &paymentMethodId)
{
    // Works on a copy because replace() changes the string in place: "card/a" ends up as
    // "zvt_terminal_for_payment_card_a".
    return QStringLiteral("zvt_terminal_for_payment_") + QString(paymentMethodId).replace(u'/', u'_');
}

std::optional<QString> ZvtTerminalDirectory::getMappedTerminalId(const QString &paymentMethodId) const
{
    return m_preferences.getString(mappingKey(paymentMethodId));
}

void ZvtTerminalDirectory::setMappedTerminalId(const QString &paymentMethodId, const std::optional<QString> &terminalId)
{
    if (!terminalId || terminalId->isEmpty())
        m_preferences.remove(mappingKey(paymentMethodId));
    else
        m_preferences.setString(mappingKey(paymentMethodId), *terminalId);
}

QCoro::Task<std::optional<ZvtTerminalConfig>> ZvtTerminalDirectory::getTerminalForPayment(QString paymentMethodId,
                                                                                          std::optional<QString> branchId)
{
    const std::optional<QString> mapped = getMappedTerminalId(paymentMethodId);
    // Without a mapping the lookup ends here, before any request is made.
    if (!mapped || mapped->isEmpty())
        co_return std::nullopt;
    co_return co_await getById(*mapped, branchId);
}

}  // namespace velquarin
