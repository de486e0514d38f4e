#include "services/printing/set_aside_records.h"

#include "services/closing_service.h"
#include "services/kept_stores.h"
#include "services/payment/pending_bookings.h"
#include "services/pre_orders/pre_order_auto_print_controller.h"
#include "services/printing/print_journal.h"
#include "utils/logging.h"
#include "utils/preferences.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

#include <algorithm>
#include <cstring>

VQ_LOGGER(lcSetAside, "SetAside")

namespace velquarin {

namespace {

// A per-key store's record is set aside under a key of its own, as its one text.
bool isOneTextAside(const QString &key)
{
    const KeptStore *store = KeptStores::ofAside(key);
    return store && store->asidePrefix && key.startsWith(QLatin1String(store->asidePrefix));
}
const QString kWarningPrefix = QStringLiteral("aside:");

// The records an aside key holds: a store's JSON array of texts, or (a
// payment's owed steps) the one text as it was stored.
QStringList recordsOf(const QString &asideKey, const QString &stored)
{
    if (isOneTextAside(asideKey))
        return {stored};
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(stored.toUtf8(), &error);
    if (!doc.isArray())
        return {stored};  // the aside key itself damaged: named as one record
    QStringList out;
    for (const QJsonValue &v : doc.array())
        out << (v.isString() ? v.toString() : QString::fromUtf8(QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact)));
    return out;
}

// The units a damaged text still shows ("2× Kaiserschmarrn"): only named,
// never acted on, so that the waiter knows what to ask the kitchen about.
QStringList unitsShownIn(const QStringList &records)
{
    static const QRegularExpression line(
        QStringLiteral(R"re("productName"\s*:\s*"((?:[^"\\]|\\.){1,80})"\s*,\s*"quantity"\s*:\s*(\d{1,4})(?!\d))re"));
    QStringList out;
    for (const QString &record : records) {
        for (auto it = line.globalMatch(record); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            const QString unit = QStringLiteral("%1× %2").arg(m.captured(2), m.captured(1).remove(u'\\'));
            if (!out.contains(unit))
                out << unit;
        }
    }
    constexpr qsizetype kShown = 6;
    if (out.size() > kShown) {
        const qsizetype more = out.size() - kShown;
        out = out.first(kShown);
        out << QStringLiteral("und %1 weitere").arg(more);
    }
    return out;
}

// The invoice numbers a damaged text still shows ("R-1001").
QStringList invoicesNamedIn(const QStringList &records)
{
    static const QRegularExpression number(QStringLiteral(R"re("invoiceNumber"\s*:\s*"([A-Za-z0-9/_.-]{1,40})")re"));
    QStringList out;
    for (const QString &record : records) {
        for (auto it = number.globalMatch(record); it.hasNext();) {
            const QString n = it.next().captured(1);
            if (!out.contains(n))
                out << n;
        }
    }
    return out;
}

// "<what> nicht lesbar – beiseitegelegt, <notDone>: bitte <ask>."
QString setAsideNotice(const QString &what, qsizetype count, const QString &notDone, const QString &ask)
{
    const QString head = count == 1 ? what : QStringLiteral("%1 (%2 Einträge)").arg(what).arg(count);
    return QStringLiteral("%1 nicht lesbar – beiseitegelegt, %2: bitte %3.").arg(head, notDone, ask);
}

}  // namespace

SetAsideRecords::SetAsideRecords(Preferences &store, QObject *parent) : QObject(parent), m_store(store)
{
    // A store that sets a record aside while the till runs is named at once,
    // by the same words and the same "Gesehen" as at a start.
    connect(&m_store, &Preferences::changed, this, [this](const QString &key) {
        if (!m_naming || !isAsideKey(key))
            return;
        const std::optional<QString> stored = m_store.getString(key);
        if (!stored || stored->isEmpty()) {
            m_named.remove(key);
            return;
        }
        if (m_named.value(key) != *stored)
            name(key);
    });
}

bool SetAsideRecords::isAsideKey(const QString &key) { return KeptStores::isAsideKey(key); }

QString SetAsideRecords::warningKey(const QString &asideKey) { return kWarningPrefix + asideKey; }

std::optional<QString> SetAsideRecords::asideKeyOfWarning(const QString &warningKey)
{
    if (!warningKey.startsWith(kWarningPrefix))
        return std::nullopt;
    return warningKey.mid(kWarningPrefix.size());
}

QString SetAsideRecords::wordsFor(const QString &asideKey, const QString &stored)
{
    const QStringList records = recordsOf(asideKey, stored);
    const KeptStore *store = KeptStores::ofAside(asideKey);
    const QString storeKey = store ? QString::fromLatin1(store->key) : asideKey.chopped(qsizetype(std::strlen("_unreadable")));
    QString text;
    if (storeKey == PendingBookings::owedPrefix()) {
        text = QStringLiteral("Bon einer früheren Zahlung konnte nicht gelesen werden – falls er fehlt, bitte unter "
                              "„Rechnungen“ mit „Bon drucken“ nachdrucken.");
    } else if (storeKey == PendingBookings::pendingPrefix()) {
        text = QStringLiteral("Eine offene Zahlung konnte nicht gelesen werden – nicht erneut gebucht: bitte unter "
                              "„Rechnungen“ prüfen, ob sie gebucht wurde.");
    } else if (storeKey == PreOrderAutoPrintController::kUnmarkedPreference) {
        // The receipt came out; only its mark on the server is missing,
        // so the server may still list it as due and it may print again.
        text = QStringLiteral("Vermerk eines gedruckten Vorbestellungsbons nicht lesbar – beiseitegelegt: der Bon "
                              "kann ein zweites Mal gedruckt werden, bitte in Küche und Theke nachsehen, ob er "
                              "doppelt vorliegt.");
    } else if (store && store->reads == &ClosingService::keptReads) {
        // A kept closing create (one store per branch) that does not read:
        // the server may have made that closing, so it is named as maybe
        // made, never as not made.
        const bool day = storeKey == ClosingService::keptPrefix(ClosingKind::Day);
        text = QStringLiteral("%1 möglicherweise erstellt: seine gespeicherte Anfrage ist nicht lesbar – bitte "
                              "unter „%2“ bei den bisherigen Abschlüssen nachsehen.")
                   .arg(day ? QStringLiteral("Ein Tagesabschluss") : QStringLiteral("Ein Zwischenabschluss"),
                        day ? QStringLiteral("Tagesabschluss") : QStringLiteral("Zwischenabschluss"));
    } else if (store) {
        text = setAsideNotice(QString::fromUtf8(store->what), records.size(), QString::fromUtf8(store->notDone),
                              QString::fromUtf8(store->ask));
    } else {
        text = unreadablePrintNotice(QStringLiteral("Gespeicherter Eintrag (%1)").arg(storeKey), records.size(),
                                     QStringLiteral("nachsehen"));
    }
    // The invoices a payment's record names, and the units a ticket's shows.
    const QStringList invoices = invoicesNamedIn(records);
    if (!invoices.isEmpty())
        text += QStringLiteral(" Rechnung: ") + invoices.join(QStringLiteral(", ")) + u'.';
    const QStringList units = unitsShownIn(records);
    if (!units.isEmpty())
        text += QStringLiteral(" Darin erkennbar: ") + units.join(QStringLiteral(", ")) + u'.';
    return text;
}

QList<SetAsideRecords::Named> SetAsideRecords::current() const
{
    QList<Named> out;
    QStringList keys = m_store.keys();
    keys.sort();
    for (const QString &key : std::as_const(keys)) {
        if (!isAsideKey(key))
            continue;
        const std::optional<QString> stored = m_store.getString(key);
        if (stored && !stored->isEmpty())
            out.append({key, wordsFor(key, *stored)});
    }
    return out;
}

void SetAsideRecords::nameAll()
{
    m_naming = true;
    for (const Named &n : current()) {
        if (m_named.value(n.asideKey) != m_store.getString(n.asideKey).value_or(QString()))
            name(n.asideKey);
    }
}

void SetAsideRecords::name(const QString &asideKey)
{
    const std::optional<QString> stored = m_store.getString(asideKey);
    if (!stored || stored->isEmpty())
        return;
    m_named.insert(asideKey, *stored);
    const QString text = wordsFor(asideKey, *stored);
    qCWarning(lcSetAside).noquote() << text << "(" << asideKey << ")";
    emit named(asideKey, text);
}

void SetAsideRecords::markSeen(const QString &asideKey)
{
    const auto named = m_named.constFind(asideKey);
    if (named == m_named.constEnd())
        return;
    const QString seen = *named;
    m_named.erase(named);
    const std::optional<QString> stored = m_store.getString(asideKey);
    if (!stored || stored->isEmpty())
        return;
    if (*stored == seen) {
        m_store.remove(asideKey);
    } else if (isOneTextAside(asideKey)) {
        name(asideKey);  // another text came in its place: not the one seen
        return;
    } else {
        // Records set aside after the warning was named stay, named anew.
        QStringList left = recordsOf(asideKey, *stored);
        for (const QString &record : recordsOf(asideKey, seen))
            left.removeOne(record);
        if (left.isEmpty()) {
            m_store.remove(asideKey);
        } else {
            QJsonArray kept;
            for (const QString &record : std::as_const(left))
                kept.append(record);
            m_store.setString(asideKey, QString::fromUtf8(QJsonDocument(kept).toJson(QJsonDocument::Compact)));
        }
    }
    qCInfo(lcSetAside).noquote() << "Beiseitegelegte Einträge gesehen:" << asideKey;
    if (!m_store.sync())
        qCWarning(lcSetAside).noquote() << "Gesehen nicht gespeichert, wird beim nächsten Start erneut genannt:" << asideKey;
}

}  // namespace velquarin
