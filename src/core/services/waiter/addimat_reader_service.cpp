/*
 * Reads key telegrams from a serial port and asks the server whose key it is. start loads the
 * branch's settings and opens the port; incoming bytes then pass through takeBytes, which cuts
 * them into telegrams, and handleTelegram, which turns each into keyRead or removed. Both signals
 * are queued, so listeners run after the serial callback has returned. resolveKey is a separate
 * call and needs the branch that start has stored.
 */
#include "services/waiter/addimat_reader_service.h"

#include "network/api_client.h"
#include "utils/json_reader.h"
#include "utils/logging.h"

#include <QJsonArray>

VQ_LOGGER(lcAddimat, "Addimat")

namespace velquarin {

AddimatSettings AddimatSettings::fromJson(const QJsonObject &json)
{
    const JsonReader r(json, QStringLiteral("AddimatSettings"));
    AddimatSettings s;
    // The struct's own initial values serve as defaults, so a setting the server leaves out keeps
    // them.
    s.isActive = r.boolOr(QStringLiteral("isActive"), s.isActive);
    s.portName = r.stringOr(QStringLiteral("portName"), s.portName);
    s.baudRate = r.optTruncated<int>(QStringLiteral("baudRate")).value_or(s.baudRate);
    s.logoutOnRemove = r.boolOr(QStringLiteral("logoutOnRemove"), s.logoutOnRemove);
    return s;
}

WaiterKeyResolution WaiterKeyResolution::fromJson(const QJsonObject &json)
{
    const JsonReader r(json, QStringLiteral("WaiterKeyResolution"));
    WaiterKeyResolution w;
    // The only field that must be there. In resolveKey a failure here is logged and ends as an
    // unresolved key.
    w.staffId = StaffId::from(r.requireString(QStringLiteral("staffId")));
    w.firstName = r.stringOr(QStringLiteral("firstName"));
    w.lastName = r.stringOr(QStringLiteral("lastName"));
    // Checked for their kind, not kept.
    r.optString(QStringLiteral("keyId"));
    if (const auto branches = r.optArray(QStringLiteral("branches"))) {
        for (const QJsonValue &b : *branches)
            if (!b.isString())
                throw JsonFormatError(QStringLiteral("WaiterKeyResolution: \"branches\" holds a value that is not text"));
    }
    return w;
}

AddimatReaderService::AddimatReaderService(ApiClient &client, QObject *parent)
    : QObject(parent), m_client(client), m_reader(new SerialReaderImpl(this))
{
}

AddimatReaderService::~AddimatReaderService() = default;

QCoro::Task<AddimatSettings> AddimatReaderService::loadSettings(BranchId branch)
{
    // A failed request puts the defaults in place of earlier settings, so those of another branch
    // do not live on. An answer that is no object leaves the present settings as they are.
    try {
        const QueryParameters query{{QStringLiteral("branchId"), branch.toServer()}};
        const HttpResponse response = co_await m_client.get(QStringLiteral("/api/waiter-keys/settings"), query);
        if (response.data.isObject())
            m_settings = AddimatSettings::fromJson(response.data.toObject());
    } catch (const ApiError &e) {
        qCInfo(lcAddimat).noquote() << "loadSettings failed:" << e.message();
        m_settings = AddimatSettings{};
    } catch (...) {
        qCInfo(lcAddimat).noquote() << "loadSettings error:" << errorText(std::current_exception());
        m_settings = AddimatSettings{};
    }
    // A copy: QCoro moves from a member handed to co_return.
    const AddimatSettings &result = m_settings;
    co_return result;
}

QCoro::Task<bool> AddimatReaderService::start(BranchId branch)
{
    // Stored even if the reader turns out inactive or the port fails to open; resolveKey depends
    // on it.
    m_branchId = branch;
    co_await loadSettings(branch);
    if (!m_settings.isActive) {
        m_lastDiagnostic = QStringLiteral("Addimat inaktiv für Branch (Backoffice: Anbindung nicht aktiviert oder "
                                          "falsche Filiale). branchId=") +
                           branch.toServer();
        qCInfo(lcAddimat).noquote() << m_lastDiagnostic;
        co_return false;
    }
    // Frees the port before it is opened again, and empties the line buffer, so half a telegram
    // from the old connection cannot join the first one of the new.
    co_await closePort();

    const QStringList ports = availablePorts();
    qCInfo(lcAddimat).noquote() << QStringLiteral("verfuegbare Ports: [%1]; ziel=%2")
                                       .arg(ports.join(QStringLiteral(", ")), m_settings.portName);
    // A copy, since another loadSettings may replace m_settings during the wait. The messages
    // below then still name the port that was tried.
    const AddimatSettings settings = m_settings;
    QPointer<AddimatReaderService> self(this);
    // Named, not temporaries: g++ 12 mishandles temporaries of a co_await expression.
    SerialReaderImpl::DataCallback onData = [this](const QByteArray &bytes) { takeBytes(bytes); };
    SerialReaderImpl::ErrorCallback onError = [this](const QString &error) { serialError(error); };
    const bool opened =
        co_await m_reader->open(settings.portName, settings.baudRate, std::move(onData), std::move(onError));
    // The service may have been destroyed while the port was opening; no member may be touched in
    // that case.
    if (!self)
        co_return false;
    if (opened) {
        m_running = true;
        m_lastDiagnostic = QStringLiteral("Reader läuft auf %1 @ %2").arg(settings.portName).arg(settings.baudRate);
        qCInfo(lcAddimat).noquote() << m_lastDiagnostic;
        co_return true;
    }
    m_lastDiagnostic = QStringLiteral("Port %1 konnte nicht geöffnet werden (belegt? falscher Port?). Verfügbar: %2")
                           .arg(settings.portName,
                                ports.isEmpty() ? QStringLiteral("(keine)") : ports.join(QStringLiteral(", ")));
    qCInfo(lcAddimat).noquote() << m_lastDiagnostic;
    m_running = false;
    co_return false;
}

QCoro::Task<void> AddimatReaderService::closePort()
{
    co_await m_reader->close();
    // Cleared after the reader has closed, so bytes that arrive during the wait are dropped as
    // well.
    m_running = false;
    m_lineBuffer.clear();
}

QCoro::Task<void> AddimatReaderService::dispose()
{
    co_await closePort();
    // Also silences signals already queued, because their lambdas look at the flag again before
    // they emit.
    m_disposed = true;
}

// Data arrives in pieces of any size. "12", "34\r\nOU" and "T" do nothing until the last piece
// completes "1234OUT", which is then handled as one telegram.
void AddimatReaderService::takeBytes(const QByteArray &bytes)
{
    // 7-bit ASCII; anything above becomes U+FFFD.
    QString text;
    text.reserve(bytes.size());
    // The cast is needed where char is signed: byte 0xE4 would be negative there and pass as
    // ASCII, while as unsigned it is 228 and gets replaced.
    for (const char c : bytes)
        text.append(static_cast<unsigned char>(c) > 127 ? QChar(QChar::ReplacementCharacter) : QChar(c));
    m_lineBuffer.append(text);
    // Line breaks are no separators: only "OUT" ends a telegram.
    m_lineBuffer.remove(u'\r').remove(u'\n');
    // One piece may complete several telegrams: "12OUTOUT" yields "12OUT" and then "OUT", a key
    // followed by its removal.
    for (;;) {
        const qsizetype end = m_lineBuffer.indexOf(QLatin1String("OUT"), 0, Qt::CaseInsensitive);
        if (end < 0)
            break;
        const QString telegram = m_lineBuffer.left(end + 3);
        m_lineBuffer.remove(0, end + 3);
        handleTelegram(telegram);
    }
    // Text that no "OUT" ends (noise on the line) is not kept without end:
    // the newest characters stay, enough for a telegram still arriving.
    if (m_lineBuffer.size() > kMaxPendingText)
        m_lineBuffer.remove(0, m_lineBuffer.size() - kMaxPendingText);
}

void AddimatReaderService::handleTelegram(const QString &telegram)
{
    const QString trimmed = telegram.trimmed();
    // A bare "OUT" is a pulled key, and text before it is a key id.
    if (trimmed.compare(QLatin1String("OUT"), Qt::CaseInsensitive) == 0) {
        // With logoutOnRemove off the removal is swallowed here: no signal goes out and the staff
        // member stays signed in.
        if (m_settings.logoutOnRemove)
            tellRemoved();
        return;
    }
    QString keyId = trimmed;
    // "1234OUT" becomes "1234". Spaces between the id and "OUT" go too.
    if (keyId.endsWith(QLatin1String("OUT"), Qt::CaseInsensitive))
        keyId = keyId.left(keyId.size() - 3).trimmed();
    if (keyId.isEmpty() || m_disposed)
        return;
    // The event loop delivers queued calls in the order they were posted, so a key and its removal
    // arrive in sequence. The flag is checked twice because dispose may finish in between.
    QMetaObject::invokeMethod(
        this, [this, keyId] { if (!m_disposed) emit keyRead(keyId); }, Qt::QueuedConnection);
}

void AddimatReaderService::tellRemoved()
{
    if (m_disposed)
        return;
    QMetaObject::invokeMethod(
        this, [this] { if (!m_disposed) emit removed(); }, Qt::QueuedConnection);
}

void AddimatReaderService::serialError(const QString &error)
{
    qCInfo(lcAddimat).noquote() << "serial error (Port verloren?):" << error;
    // A lost reader counts as a pulled key.
    if (m_settings.logoutOnRemove)
        tellRemoved();
}

// None stands for a missing branch, an empty id, an unknown key and a failed request alike. The
// caller cannot tell them apart; only the log names request errors.
QCoro::Task<std::optional<WaiterKeyResolution>> AddimatReaderService::resolveKey(QString keyId)
{
    const QString key = keyId.trimmed();
    if (!m_branchId || key.isEmpty())
        co_return std::nullopt;
    try {
        // Query values are percent-encoded by the client: a key id cannot
        // change the path or add parameters.
        const QueryParameters query{{QStringLiteral("branchId"), m_branchId->toServer()}, {QStringLiteral("keyId"), key}};
        const HttpResponse response = co_await m_client.get(QStringLiteral("/api/waiter-keys/resolve"), query);
        const QJsonObject body = response.data.toObject();
        // An answer without a staff id, or with null, means the key belongs to nobody. Caught
        // here, it does not reach fromJson, which would treat it as malformed.
        if (!response.data.isObject() || !body.contains(QStringLiteral("staffId")) ||
            body.value(QStringLiteral("staffId")).isNull())
            co_return std::nullopt;
        co_return WaiterKeyResolution::fromJson(body);
    } catch (const ApiError &e) {
        // 404 is the server's normal answer to an unknown key and would only clutter the log.
        if (e.status() != 404)
            qCInfo(lcAddimat).noquote() << "resolveKey failed:" << e.message();
    } catch (...) {
        qCInfo(lcAddimat).noquote() << "resolveKey error:" << errorText(std::current_exception());
    }
    co_return std::nullopt;
}

}  // namespace velquarin
