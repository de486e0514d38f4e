#include "services/closing_reports.h"

#include "network/api_client.h"
#include "network/api_error.h"
#include "providers/closing_providers.h"
#include "services/closing_service.h"
#include "services/kept_stores.h"
#include "services/printing/device_printer_choice.h"
#include "services/printing/printer_hub.h"
#include "services/printing/printer_provider.h"
#include "services/printing/usb_printer_service.h"
#include "utils/async.h"
#include "utils/json_reader.h"
#include "utils/logging.h"
#include "utils/preferences.h"

#include <QDate>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QScopeGuard>

#include <algorithm>
#include <cmath>
#include <memory>

VQ_LOGGER(lcClosingReports, "ClosingReports")

namespace velquarin {

namespace {

const QString kOwedKey = QStringLiteral("closing_reports_owed");
// Reports a button printed while a closing of their branch and kind was not
// confirmed (see ClosingReports::PrintedMeanwhile).
const QString kMeanwhileKey = QStringLiteral("closing_reports_printed_meanwhile");
// The most such reports kept; the oldest go first.
constexpr qsizetype kMeanwhileKept = 50;

QString dayKey(const BranchId &branch, const QString &date) { return branch.key() + u'|' + date; }

const QString kInterim = QStringLiteral("interim");

// The key of a closing not confirmed yet: a day closing's branch and day;
// an interim closing's branch (one at a time is kept per branch and kind).
QString pendingKey(ClosingKind kind, const BranchId &branch, const QString &date)
{
    return kind == ClosingKind::Interim ? kInterim + QStringLiteral("|pending|") + branch.key() : dayKey(branch, date);
}

// The key of the settling of `branch`'s closing of `kind` not confirmed yet.
QString settleKey(ClosingKind kind, const BranchId &branch)
{
    return (kind == ClosingKind::Interim ? kInterim : QStringLiteral("day")) + QStringLiteral("|settle|") + branch.key();
}

// The key of a confirmed closing's report: a day closing's id; an interim
// closing's id, apart from the day closings' ids.
QString closingKey(ClosingKind kind, const QString &id)
{
    return kind == ClosingKind::Interim ? kInterim + u'|' + recordKey(id) : recordKey(id);
}

// The print guard's key of a closing: its id once known, else the key of
// the closing not confirmed yet. A confirmed closing's print is never known
// by its day: another closing of the same day printing at the same time
// (the start's resume of an earlier one) is another report.
QStringList printKeys(const OwedClosingReport &r)
{
    return {r.turnoverId ? closingKey(r.kind, *r.turnoverId) : pendingKey(r.kind, r.branch, r.date)};
}

// A report whose bytes went out while its printer never said it printed.
const QString kNotConfirmed = QStringLiteral(
    "Bericht vom Drucker nicht bestätigt – bitte am Drucker nachsehen, ob er ankam; unter %1 „Bericht drucken“, "
    "falls nicht, „Angekommen“, falls ja");

QString dayText(const QString &date)
{
    const QDate day = QDate::fromString(date, Qt::ISODate);
    return day.isValid() ? day.toString(QStringLiteral("dd.MM.yyyy")) : date;
}

bool sameClosing(const std::optional<QString> &a, const QString &b) { return a && recordKey(*a) == recordKey(b); }

QString kindName(ClosingKind kind)
{
    return kind == ClosingKind::Interim ? QStringLiteral("Zwischenabschluss") : QStringLiteral("Tagesabschluss");
}

// "Tagesabschluss vom 14.03.2025 um 14:05": the closing by the waiter's tap.
QString tapName(const OwedClosingReport &r)
{
    const QDateTime at = QDateTime::fromString(r.tappedAt, Qt::ISODate);
    if (r.date.isEmpty())
        return kindName(r.kind);
    return kindName(r.kind) + QStringLiteral(" vom ") + dayText(r.date) +
           (at.isValid() ? QStringLiteral(" um ") + at.toString(QStringLiteral("HH:mm")) : QString());
}

// Where the waiter finds a named report of `kind`.
QString screenName(ClosingKind kind)
{
    return kind == ClosingKind::Interim ? QStringLiteral("„Zwischenabschluss“") : QStringLiteral("„Tagesabschluss“");
}

}  // namespace

QCoro::Task<std::optional<QString>> printClosingReport(PrinterProviders &printers, BranchId branch, ClosingReport report,
                                                       std::function<void()> sending)
{
    const QString noPrinter = QStringLiteral("Kein Drucker verfügbar");
    try {
        const std::optional<QJsonObject> details = co_await printers.branchDetails(branch).future();
        if (details && details->value(QStringLiteral("name")).isString())
            report.branchName = details->value(QStringLiteral("name")).toString();

        DevicePrinterChoice &selection = printers.devicePrinterChoice();
        if (UsbPrinterService *queue = co_await selection.getUsbIfSelected()) {
            const PrinterModel model = printers.queuePrinterModel();
            if (sending)
                sending();  // the OS queue takes the job as it is
            if (!co_await queue->printClosingReceipt(report, model))
                co_return noPrinter;
            co_return std::nullopt;
        }
        const QJsonObject printer = details ? details->value(QStringLiteral("printer")).toObject() : QJsonObject();
        const QJsonValue ip = printer.value(QStringLiteral("ipAddress"));
        const QJsonValue model = printer.value(QStringLiteral("model"));
        const QJsonValue portValue = printer.value(QStringLiteral("port"));
        const double port = portValue.isDouble() ? std::trunc(portValue.toDouble()) : 9100;
        if (!std::isfinite(port) || port < 1 || port > 65535)
            throw JsonFormatError(QStringLiteral("printer port %1 is not a port").arg(port));
        const std::optional<QString> ipText = ip.isString() ? std::optional<QString>(ip.toString()) : std::nullopt;
        const std::optional<QString> modelText = model.isString() ? std::optional<QString>(model.toString()) : std::nullopt;
        const std::optional<int> portNumber = static_cast<int>(port);
        const std::optional<SelectedNetworkPrinter> chosen = co_await selection.getNetworkPrinter(ipText, modelText, portNumber);
        if (!chosen)
            co_return noPrinter;
        PrinterService service(printers.hub(), chosen->ipAddress, chosen->port, chosen->model);
        if (!co_await service.printClosingReceipt(report, std::move(sending)))
            co_return noPrinter;
        co_return std::nullopt;
    } catch (...) {
        co_return QStringLiteral("Druck fehlgeschlagen: ") + errorText(std::current_exception());
    }
}

ClosingReport dayClosingReport(const ClosingData &closing)
{
    ClosingReport report;
    report.title = QStringLiteral("TAGESABSCHLUSS");
    report.date = closing.date;
    report.fromDate = closing.fromDate;
    report.toDate = closing.toDate;
    const ClosingSummary &s = closing.summary;
    // The tips and the voucher sales are printed too: the payment lines
    // hold them, so the report adds up.
    report.totals = {s.totalRevenue, s.totalTax,       s.totalTips,    s.totalOrders,
                     s.canceledOrders, s.canceledValue, s.voucherSalesTotal};
    report.payments = QList<ClosingPaymentSummary>(closing.paymentSummary.begin(), closing.paymentSummary.end());
    report.taxes = QList<ClosingTaxSummary>(closing.taxSummary.begin(), closing.taxSummary.end());
    report.staff = QList<ClosingStaffSummary>(closing.staffSummary.begin(), closing.staffSummary.end());
    report.categories = QList<ClosingCategorySummary>(closing.categorySummary.begin(), closing.categorySummary.end());
    return report;
}

QString OwedClosingReport::key() const
{
    return printKeys(*this).last();
}

QString OwedClosingReport::text() const
{
    if (!turnoverId)
        return tapName(*this) + QStringLiteral(" nicht bestätigt – er wird vor dem nächsten %1 erneut gesendet")
                                    .arg(kindName(kind));
    const QString of = kind == ClosingKind::Interim ? QStringLiteral("Bericht des Zwischenabschlusses vom %1")
                                                    : QStringLiteral("Bericht des Tagesabschlusses vom %1");
    if (state != PrintState::AtPrinter)
        return of.arg(dayText(date)) + QStringLiteral(" nicht gedruckt");
    // What happened to its bytes: the printer never said it printed them
    // while the till ran, or the till ended while they were under way.
    return of.arg(dayText(date)) +
           (printerSilent ? QStringLiteral(" vom Drucker nicht bestätigt") : QStringLiteral(" beim Beenden unterbrochen")) +
           QStringLiteral(" – bitte am Drucker nachsehen, ob er ankam");
}

ClosingReports::ClosingReports(Uses uses, QObject *parent) : QObject(parent), m_uses(uses) {}

namespace {

// The store's reports, and the texts of those that do not read. A record
// this till wrote always reads; one that does not (a cut text, a date that
// is no day, a state no version wrote) is never guessed at.
struct StoredReports {
    QList<OwedClosingReport> reports;
    QStringList unreadable;
};

std::optional<OwedClosingReport> reportFromJson(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject o = value.toObject();
    const QJsonValue branch = o.value(QStringLiteral("branch"));
    const QJsonValue date = o.value(QStringLiteral("date"));
    const QJsonValue id = o.value(QStringLiteral("turnoverId"));
    const QJsonValue kindValue = o.value(QStringLiteral("kind"));
    const QJsonValue stateValue = o.value(QStringLiteral("state"));
    const QJsonValue report = o.value(QStringLiteral("report"));
    const QJsonValue tappedAt = o.value(QStringLiteral("at"));
    const QJsonValue silent = o.value(QStringLiteral("unconfirmed"));
    if (!branch.isString() || branch.toString().isEmpty() || !date.isString() ||
        !QDate::fromString(date.toString(), Qt::ISODate).isValid())
        return std::nullopt;
    if ((!id.isUndefined() && !id.isString()) || (!report.isUndefined() && !report.isBool()) ||
        (!tappedAt.isUndefined() && !tappedAt.isString()) || (!silent.isUndefined() && !silent.isBool()))
        return std::nullopt;
    if (!kindValue.isUndefined() && kindValue.toString() != kInterim)
        return std::nullopt;
    const ClosingKind kind = kindValue.isUndefined() ? ClosingKind::Day : ClosingKind::Interim;
    // Kept before reports had a state: owed, nothing came out.
    std::optional<PrintState> state = PrintState::Owed;
    if (!stateValue.isUndefined())
        state = stateValue.isString() ? printStateFromName(stateValue.toString()) : std::nullopt;
    if (!state)
        return std::nullopt;
    return OwedClosingReport{BranchId::from(branch.toString()), date.toString(),
                             id.isString() ? std::optional(id.toString()) : std::nullopt, *state, kind,
                             report.toBool(true), tappedAt.toString(), silent.toBool(false)};
}

StoredReports readStored(const std::optional<QString> &text)
{
    StoredReports out;
    if (!text || text->isEmpty())
        return out;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text->toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isArray()) {
        out.unreadable << *text;
        return out;
    }
    for (const QJsonValue &value : document.array()) {
        const std::optional<OwedClosingReport> report = reportFromJson(value);
        if (!report) {
            const QJsonDocument stored = value.isObject() ? QJsonDocument(value.toObject()) : QJsonDocument(QJsonArray{value});
            out.unreadable << QString::fromUtf8(stored.toJson(QJsonDocument::Compact));
            continue;
        }
        // The same report kept twice is owed once; one of them at the
        // printer makes it so.
        const auto same = std::find_if(out.reports.begin(), out.reports.end(),
                                       [&](const OwedClosingReport &r) { return r.key() == report->key(); });
        if (same == out.reports.end())
            out.reports.append(*report);
        else if (report->state == PrintState::AtPrinter)
            same->state = PrintState::AtPrinter;
    }
    return out;
}

std::optional<ClosingReports::PrintedMeanwhile> meanwhileFromJson(const QJsonValue &value)
{
    const QJsonObject o = value.toObject();
    const QJsonValue branch = o.value(QStringLiteral("branch"));
    const QJsonValue id = o.value(QStringLiteral("turnoverId"));
    const QJsonValue kind = o.value(QStringLiteral("kind"));
    const std::optional<PrintState> state = printStateFromName(o.value(QStringLiteral("state")).toString());
    if (!value.isObject() || !branch.isString() || branch.toString().isEmpty() || !id.isString() ||
        id.toString().isEmpty() || (!kind.isUndefined() && kind.toString() != kInterim) || !state ||
        *state == PrintState::Owed)
        return std::nullopt;
    return ClosingReports::PrintedMeanwhile{BranchId::from(branch.toString()),
                                            kind.isUndefined() ? ClosingKind::Day : ClosingKind::Interim,
                                            id.toString(), *state};
}

}  // namespace

QList<ClosingReports::PrintedMeanwhile> ClosingReports::printedMeanwhile(QStringList *unreadable) const
{
    QList<PrintedMeanwhile> out;
    const QString text = m_uses.preferences.getString(kMeanwhileKey).value_or(QString());
    if (text.isEmpty())
        return out;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isArray()) {
        if (unreadable)
            *unreadable << text;
        return out;
    }
    for (const QJsonValue &value : document.array()) {
        if (const std::optional<PrintedMeanwhile> mark = meanwhileFromJson(value))
            out << *mark;
        else if (unreadable)
            *unreadable << QString::fromUtf8((value.isObject() ? QJsonDocument(value.toObject())
                                                               : QJsonDocument(QJsonArray{value}))
                                                 .toJson(QJsonDocument::Compact));
    }
    return out;
}

void ClosingReports::storeMeanwhile(QList<PrintedMeanwhile> marks)
{
    while (marks.size() > kMeanwhileKept)
        marks.removeFirst();
    QJsonArray stored;
    for (const PrintedMeanwhile &m : std::as_const(marks)) {
        QJsonObject o{{QStringLiteral("branch"), m.branch.key()},
                      {QStringLiteral("turnoverId"), m.turnoverId},
                      {QStringLiteral("state"), printStateName(m.state)}};
        if (m.kind == ClosingKind::Interim)
            o.insert(QStringLiteral("kind"), kInterim);
        stored.append(o);
    }
    if (stored.isEmpty())
        m_uses.preferences.remove(kMeanwhileKey);
    else
        m_uses.preferences.setString(kMeanwhileKey,
                                     QString::fromUtf8(QJsonDocument(stored).toJson(QJsonDocument::Compact)));
    if (!m_uses.preferences.sync())
        qCWarning(lcClosingReports).noquote() << "Gedruckter Abschlussbericht konnte nicht vermerkt werden";
}

void ClosingReports::notePrintedMeanwhile(const OwedClosingReport &report, PrintState state)
{
    if (!report.turnoverId || !unsettled(report.branch, report.kind))
        return;
    QStringList unreadable;
    QList<PrintedMeanwhile> marks = printedMeanwhile(&unreadable);
    if (!unreadable.isEmpty()) {
        setAsideUnreadable();
        marks = printedMeanwhile();
    }
    const auto same = std::find_if(marks.begin(), marks.end(), [&](const PrintedMeanwhile &m) {
        return m.branch == report.branch && m.kind == report.kind && sameClosing(report.turnoverId, m.turnoverId);
    });
    if (same != marks.end() && (same->state == PrintState::Printed || same->state == state))
        return;  // once out, it stays out
    if (same != marks.end())
        marks.erase(same);
    marks.append({report.branch, report.kind, *report.turnoverId, state});
    storeMeanwhile(marks);
}

std::optional<PrintState> ClosingReports::takePrintedMeanwhile(const BranchId &branch, ClosingKind kind,
                                                               const std::optional<QString> &turnoverId)
{
    // What does not read is set aside before the store is written over.
    QStringList unreadable;
    QList<PrintedMeanwhile> marks = printedMeanwhile(&unreadable);
    if (!unreadable.isEmpty()) {
        setAsideUnreadable();
        marks = printedMeanwhile();
    }
    std::optional<PrintState> state;
    const bool removed = marks.removeIf([&](const PrintedMeanwhile &m) {
        if (m.branch != branch || m.kind != kind)
            return false;
        if (sameClosing(turnoverId, m.turnoverId))
            state = m.state;
        return true;
    });
    if (removed)
        storeMeanwhile(marks);
    return state;
}

QList<OwedClosingReport> ClosingReports::owed() const
{
    return readStored(m_uses.preferences.getString(kOwedKey)).reports;
}

void ClosingReports::setAsideUnreadable()
{
    // Both are named by SetAsideRecords, at once and at every start until seen.
    readableList(m_uses.preferences, kMeanwhileKey, &meanwhileReads);
    readableList(m_uses.preferences, kOwedKey, &reportReads);
}

bool ClosingReports::reportReads(const QString &, const QJsonValue &record) { return reportFromJson(record).has_value(); }

bool ClosingReports::meanwhileReads(const QString &, const QJsonValue &record)
{
    return meanwhileFromJson(record).has_value();
}

QString ClosingReports::owedKey() { return kOwedKey; }
QString ClosingReports::meanwhileKey() { return kMeanwhileKey; }

QList<OwedClosingReport> ClosingReports::owed(const BranchId &branch) const
{
    QList<OwedClosingReport> out = owed();
    out.removeIf([&](const OwedClosingReport &r) { return r.branch != branch; });
    return out;
}

QList<OwedClosingReport> ClosingReports::named(const BranchId &branch, ClosingKind kind) const
{
    QList<OwedClosingReport> out = owed(branch);
    out.removeIf([&](const OwedClosingReport &r) { return r.kind != kind || inHand(r); });
    return out;
}

bool ClosingReports::inHand(const OwedClosingReport &r) const
{
    // A report printing right now is not "nicht gedruckt", nor cut: its
    // print says how it ended.
    const QStringList keys = printKeys(r);
    for (const QString &key : keys) {
        if (m_prints.running(key))
            return true;
    }
    const QString pending = pendingKey(r.kind, r.branch, r.date);
    if (!r.turnoverId)
        return m_trying.contains(pending) || m_settles.running(settleKey(r.kind, r.branch));
    // A confirmed closing's report is the try's own once made() named it.
    return std::find(m_trying.cbegin(), m_trying.cend(), r.key()) != m_trying.cend();
}

void ClosingReports::write(QList<OwedClosingReport> reports)
{
    // What does not read is set aside before the store is written over.
    setAsideUnreadable();
    store(reports);
    emit owedChanged();
}

void ClosingReports::store(const QList<OwedClosingReport> &reports)
{
    QJsonArray stored;
    for (const OwedClosingReport &r : reports) {
        QJsonObject o{{QStringLiteral("branch"), r.branch.key()}, {QStringLiteral("date"), r.date}};
        if (r.turnoverId)
            o.insert(QStringLiteral("turnoverId"), *r.turnoverId);
        if (r.state != PrintState::Owed)
            o.insert(QStringLiteral("state"), printStateName(r.state));
        if (r.kind == ClosingKind::Interim)
            o.insert(QStringLiteral("kind"), kInterim);
        if (!r.reportWanted)
            o.insert(QStringLiteral("report"), false);
        if (!r.tappedAt.isEmpty())
            o.insert(QStringLiteral("at"), r.tappedAt);
        if (r.printerSilent)
            o.insert(QStringLiteral("unconfirmed"), true);
        stored.append(o);
    }
    if (stored.isEmpty())
        m_uses.preferences.remove(kOwedKey);
    else
        m_uses.preferences.setString(kOwedKey, QString::fromUtf8(QJsonDocument(stored).toJson(QJsonDocument::Compact)));
    // A till ended right after must still owe the report at its next start.
    if (!m_uses.preferences.sync())
        qCWarning(lcClosingReports).noquote() << "Offener Abschlussbericht konnte nicht gespeichert werden";
}

void ClosingReports::expect(const BranchId &branch, const QString &date, ClosingKind kind, bool reportWanted)
{
    // Not named while it is being made and printed: a tap on "Bericht
    // drucken" then would race the try under way.
    m_trying.insert(pendingKey(kind, branch, date), QString());
    QList<OwedClosingReport> reports = owed();
    reports.removeIf([&](const OwedClosingReport &r) { return !r.turnoverId && r.kind == kind && r.branch == branch; });
    reports.append({branch, date, std::nullopt, PrintState::Owed, kind, reportWanted,
                    QDateTime::currentDateTime().toString(Qt::ISODate)});
    write(reports);
}

void ClosingReports::tried(const BranchId &branch, const QString &date, ClosingKind kind)
{
    if (m_trying.remove(pendingKey(kind, branch, date)))
        emit owedChanged();
}

bool ClosingReports::unsettled(const BranchId &branch, ClosingKind kind) const
{
    const QList<OwedClosingReport> reports = owed(branch);
    const ClosingService service(m_uses.api, m_uses.preferences);
    return service.kept(branch, kind) || service.keptUnreadable(branch, kind) ||
           std::any_of(reports.begin(), reports.end(),
                       [&](const OwedClosingReport &r) { return !r.turnoverId && r.kind == kind; });
}

void ClosingReports::made(const BranchId &branch, const QString &date, const QString &turnoverId, ClosingKind kind)
{
    const QString pending = pendingKey(kind, branch, date);
    const QString id = closingKey(kind, turnoverId);
    if (m_trying.contains(pending))
        m_trying.insert(pending, id);
    // A report of it a button printed while it was not confirmed is not
    // owed again; one whose bytes went out is named.
    const std::optional<PrintState> meanwhile = takePrintedMeanwhile(branch, kind, turnoverId);
    QList<OwedClosingReport> reports = owed();
    bool wanted = false;
    QString tappedAt;
    reports.removeIf([&](const OwedClosingReport &r) {
        if (r.kind != kind)
            return false;
        if (!r.turnoverId && r.branch == branch) {
            wanted = r.reportWanted;
            tappedAt = r.tappedAt;
            return true;
        }
        return sameClosing(r.turnoverId, turnoverId);
    });
    if (wanted && meanwhile != PrintState::Printed) {
        const bool atPrinter = meanwhile == PrintState::AtPrinter;
        reports.append({branch, date, turnoverId, atPrinter ? PrintState::AtPrinter : PrintState::Owed, kind, true,
                        tappedAt, atPrinter});
    }
    write(reports);
}

void ClosingReports::madeWithoutId(const BranchId &branch, const QString &date, ClosingKind kind)
{
    OwedClosingReport made{branch, date, std::nullopt, PrintState::Owed, kind};
    for (const OwedClosingReport &r : owed(branch)) {
        if (!r.turnoverId && r.kind == kind)
            made.tappedAt = r.tappedAt;
    }
    drop(branch, date, kind);
    // No figures are read in its place: those read now are the next
    // closing's, and a report of them would stand for this one.
    emit notice(tapName(made) + QStringLiteral(" erstellt – Bericht bitte unter ") + screenName(kind) +
                QStringLiteral(" beim Eintrag drucken"));
}

void ClosingReports::drop(const BranchId &branch, const QString &, ClosingKind kind)
{
    takePrintedMeanwhile(branch, kind, std::nullopt);
    QList<OwedClosingReport> reports = owed();
    if (reports.removeIf(
            [&](const OwedClosingReport &r) { return r.kind == kind && !r.turnoverId && r.branch == branch; }))
        write(reports);
}

void ClosingReports::setState(const QString &key, PrintState state, bool printerSilent)
{
    QList<OwedClosingReport> reports = owed();
    bool changed = false;
    for (OwedClosingReport &r : reports) {
        if (r.turnoverId && r.key() == key && (r.state != state || r.printerSilent != printerSilent)) {
            r.state = state;
            r.printerSilent = printerSilent;
            changed = true;
        }
    }
    if (changed)
        write(reports);
}

QCoro::Task<std::optional<QString>> ClosingReports::printStored(BranchId branch, QString turnoverId, ClosingKind kind)
{
    const OwedClosingReport stored{branch, QString(), turnoverId, PrintState::Owed, kind};
    const QStringList keys{stored.key()};
    std::function<QCoro::Task<std::optional<QString>>()> print = [this, stored] {
        emit owedChanged();  // not named while it prints
        return printStoredNow(stored);
    };
    const std::optional<QString> failure = co_await m_prints.run(keys, std::move(print));
    emit owedChanged();  // named again, when it did not print
    co_return failure;
}

QCoro::Task<std::optional<QString>> ClosingReports::printStoredNow(OwedClosingReport stored)
{
    const QPointer<ClosingReports> self(this);
    const QString turnoverId = stored.turnoverId.value_or(QString());
    const QString key = stored.key();
    ClosingReport report;
    try {
        if (stored.kind == ClosingKind::Interim)
            report = (co_await fetchStoredShiftClosure(m_uses.api, turnoverId)).report();
        else
            report = dayClosingReport(co_await fetchStoredClosing(m_uses.api, turnoverId));
    } catch (...) {
        if (stored.kind == ClosingKind::Interim)
            co_return QStringLiteral("Druck fehlgeschlagen: ") + errorText(std::current_exception());
        co_return QStringLiteral("Fehler beim Laden des Abschlusses: ") + errorText(std::current_exception()) +
            QStringLiteral(" – Bericht nicht gedruckt");
    }
    if (!self)
        co_return std::nullopt;
    // From its first byte the report may come out: a till ended then names
    // it at the next start instead of printing it again.
    const auto sent = std::make_shared<bool>(false);
    std::function<void()> sending = [self, key, sent, stored] {
        *sent = true;
        if (self) {
            self->setState(key, PrintState::AtPrinter);
            self->notePrintedMeanwhile(stored, PrintState::AtPrinter);
        }
    };
    std::optional<QString> failure =
        co_await printClosingReport(m_uses.printers, stored.branch, std::move(report), std::move(sending));
    if (!self || m_uses.printers.hub().stopped())
        co_return failure;  // at its printer or not, as a crash would leave it
    QList<OwedClosingReport> reports = owed();
    if (!failure) {
        if (reports.removeIf([&](const OwedClosingReport &r) { return r.turnoverId && r.key() == key; }))
            write(reports);
        notePrintedMeanwhile(stored, PrintState::Printed);
    } else if (*sent) {
        // Its bytes went out and the printer did not say it printed: it
        // stays at the printer (stateAfterJob), named, for the waiter to
        // look.
        qCWarning(lcClosingReports).noquote() << "Report of" << key << "not confirmed by the printer:" << *failure;
        setState(key, PrintState::AtPrinter, true);
        failure = kNotConfirmed.arg(screenName(stored.kind));
    }
    co_return failure;
}

QCoro::Task<std::optional<QString>> ClosingReports::printOwed(OwedClosingReport report)
{
    if (!report.turnoverId)
        co_return std::nullopt;  // no closing confirmed: nothing to print
    const QStringList keys = printKeys(report);
    std::function<QCoro::Task<std::optional<QString>>()> print = [this, report] {
        emit owedChanged();  // not named while it prints
        return printStoredNow(report);
    };
    const std::optional<QString> failure = co_await m_prints.run(keys, std::move(print));
    emit owedChanged();  // named again, when it did not print
    co_return failure;
}

QCoro::Task<SettledClosing> ClosingReports::settle(BranchId branch, ClosingKind kind)
{
    std::function<QCoro::Task<SettledClosing>()> job = [this, branch, kind] { return settleNow(branch, kind); };
    const QStringList keys{settleKey(kind, branch)};
    const SettledClosing settled = co_await m_settles.run(keys, std::move(job));
    co_return settled;
}

QCoro::Task<SettledClosing> ClosingReports::settleNow(BranchId branch, ClosingKind kind)
{
    const QPointer<ClosingReports> self(this);
    SettledClosing settled;
    const QList<OwedClosingReport> reports = owed(branch);
    const auto entry = std::find_if(reports.begin(), reports.end(),
                                    [&](const OwedClosingReport &r) { return !r.turnoverId && r.kind == kind; });
    ClosingService service(m_uses.api, m_uses.preferences);
    const std::optional<QJsonObject> request = service.kept(branch, kind);
    const bool unreadable = service.keptUnreadable(branch, kind);
    if (entry == reports.end() && !request && !unreadable)
        co_return settled;
    // A create kept without its record (kept by an older till) is named by
    // its request's day, its report not wanted.
    OwedClosingReport closing =
        entry != reports.end()
            ? *entry
            : OwedClosingReport{branch, request ? request->value(QStringLiteral("date")).toString() : QString(),
                                std::nullopt, PrintState::Owed, kind, false};
    // How the first try ended: no answer, or an answer that left the closing open.
    const std::optional<int> firstAnswer = service.keptAnswer(branch, kind);
    emit owedChanged();  // not named while it is asked for
    const auto notMade = [&](const QString &why) {
        drop(branch, closing.date, kind);
        settled.outcome = SettledClosing::Outcome::NotMade;
        settled.text = tapName(closing) + QStringLiteral(" nicht erstellt: ") + why;
    };
    const auto unconfirmed = [&](const QString &why) {
        settled.outcome = SettledClosing::Outcome::Unconfirmed;
        settled.text = tapName(closing) + QStringLiteral(" weiterhin nicht bestätigt: ") + why;
    };
    if (unreadable) {
        // Its record does not read (a cut text, its key missing): the server
        // may have made the closing, and it cannot be asked for again under
        // its key. Set aside as it was, the closing is named as maybe made
        // and the waiter looks it up in the list of closings.
        service.setKeptAside(branch, kind);
        drop(branch, closing.date, kind);
        settled.outcome = SettledClosing::Outcome::MaybeMade;
        settled.text = tapName(closing) +
                       QStringLiteral(" möglicherweise erstellt: seine gespeicherte Anfrage ist nicht lesbar und kann "
                                      "nicht erneut gesendet werden – bitte unter %1 bei den bisherigen Abschlüssen "
                                      "nachsehen")
                           .arg(screenName(kind)) +
                       (closing.reportWanted ? QStringLiteral(" und seinen Bericht dort drucken") : QString());
    } else if (!request) {
        // The till ended before the create left: the server never saw it.
        notMade(QStringLiteral("die Anfrage hat den Server nicht erreicht"));
    } else {
        try {
            const std::optional<HttpResponse> response = co_await service.resend(branch, kind);
            if (!self)
                co_return settled;
            const std::optional<QString> id = response ? createdClosingId(*response, kind) : std::nullopt;
            if (!response) {
                notMade(QStringLiteral("die Anfrage hat den Server nicht erreicht"));
            } else if (response->status == 200 && id) {
                made(branch, closing.date, *id, kind);
                settled.outcome = SettledClosing::Outcome::Made;
                settled.closingId = id;
                // Said only where no answer came: a gateway's error page or
                // an answer the till could not read did come.
                const QString why =
                    !firstAnswer ? QStringLiteral("die Antwort des Servers war ausgeblieben")
                    : *firstAnswer == 200
                        ? QStringLiteral("die erste Antwort des Servers war nicht lesbar")
                        : QStringLiteral("die erste Anfrage wurde mit Status %1 beantwortet").arg(*firstAnswer);
                settled.text = tapName(closing) + QStringLiteral(" erstellt (") + why + u')';
            } else {
                // An id that is no text, none, a cut answer: which closing
                // it is cannot be read, so nothing is settled.
                unconfirmed(QStringLiteral("die Antwort des Servers (Status %1) nennt keinen Abschluss")
                                .arg(response->status));
            }
        } catch (const ApiError &e) {
            if (!self)
                co_return settled;
            if (leavesClosingOpen(std::current_exception(), true))
                unconfirmed(e.message());
            else
                notMade(e.message());
        } catch (...) {
            if (!self)
                co_return settled;
            unconfirmed(errorText(std::current_exception()));
        }
    }
    qCInfo(lcClosingReports).noquote() << settled.text;
    if (settled.outcome == SettledClosing::Outcome::Unconfirmed)
        emit owedChanged();  // named again
    if (settled.outcome == SettledClosing::Outcome::Made && closing.reportWanted) {
        // A report a button printed meanwhile (the history card) is not
        // owed any more: made() left none, or one at the printer.
        const QString key = closingKey(kind, *settled.closingId);
        const QList<OwedClosingReport> now = owed(branch);
        const auto owedNow =
            std::find_if(now.begin(), now.end(), [&](const OwedClosingReport &r) { return r.key() == key; });
        if (owedNow != now.end() && owedNow->state == PrintState::Owed)
            settled.printFailure = co_await printOwed(*owedNow);
        else if (owedNow != now.end())
            settled.printFailure = kNotConfirmed.arg(screenName(kind));
    }
    co_return settled;
}

QCoro::Task<std::optional<QString>> ClosingReports::act(QString key, NamedAction action)
{
    const QList<OwedClosingReport> reports = owed();
    const auto it = std::find_if(reports.begin(), reports.end(), [&](const OwedClosingReport &r) { return r.key() == key; });
    if (it == reports.end())
        co_return std::nullopt;
    const OwedClosingReport report = *it;
    if (action == NamedAction::Print) {
        const std::optional<QString> failure = co_await printOwed(report);
        co_return failure;
    }
    // It came out: not owed any more. One printing right now is settled by
    // its print.
    if (!report.turnoverId || m_prints.running(key))
        co_return std::nullopt;
    QList<OwedClosingReport> left = owed();
    left.removeIf([&](const OwedClosingReport &r) { return r.key() == key; });
    qCInfo(lcClosingReports).noquote() << "Closing report of" << report.date << "arrived, says the waiter";
    write(left);
    co_return std::nullopt;
}

void ClosingReports::adoptKeptCreates()
{
    // A create an older till kept has no entry here, which names it and
    // has the start settle it: it is given one, by its request's day and
    // with its report not wanted (the older till kept no such wish), so it
    // is settled and named at the start as every other kept create is.
    QList<OwedClosingReport> reports = owed();
    const ClosingService service(m_uses.api, m_uses.preferences);
    bool adopted = false;
    for (const QString &key : m_uses.preferences.keys()) {
        const KeptStore *store = KeptStores::of(key);
        if (!store || store->reads != &ClosingService::keptReads)
            continue;
        const QString prefix = QString::fromLatin1(store->key);
        const ClosingKind kind =
            prefix == ClosingService::keptPrefix(ClosingKind::Day) ? ClosingKind::Day : ClosingKind::Interim;
        const BranchId branch = BranchId::from(key.mid(prefix.size()));
        if (std::any_of(reports.begin(), reports.end(),
                        [&](const OwedClosingReport &r) { return !r.turnoverId && r.kind == kind && r.branch == branch; }))
            continue;
        const std::optional<QJsonObject> request = service.kept(branch, kind);
        if (!request && !service.keptUnreadable(branch, kind))
            continue;
        reports.append({branch, request ? request->value(QStringLiteral("date")).toString() : QString(), std::nullopt,
                        PrintState::Owed, kind, false});
        adopted = true;
    }
    if (adopted)
        write(reports);
}

void ClosingReports::resume()
{
    if (m_resumed)
        return;
    setAsideUnreadable();
    adoptKeptCreates();
    if (owed().isEmpty())
        return;
    m_resumed = true;
    runDetached(resumeAll());
}

QCoro::Task<void> ClosingReports::resumeAll()
{
    const QPointer<ClosingReports> self(this);
    m_resuming = true;
    const auto resumed = qScopeGuard([self] {
        if (self)
            self->m_resuming = false;
    });
    QStringList keys;
    for (const OwedClosingReport &report : owed())
        keys << report.key();
    for (const QString &key : std::as_const(keys)) {
        // Asked again each time: a print before settled what it printed.
        const QList<OwedClosingReport> now = owed();
        const auto found =
            std::find_if(now.begin(), now.end(), [&](const OwedClosingReport &r) { return r.key() == key; });
        if (found == now.end())
            continue;
        const OwedClosingReport report = *found;
        if (!report.turnoverId) {
            // A closing the last run never learnt the fate of: asked for on
            // its own before anything else, and the waiter told what it is.
            const SettledClosing settled = co_await settle(report.branch, report.kind);
            if (!self)
                co_return;
            if (settled.outcome == SettledClosing::Outcome::NothingKept)
                continue;
            qCWarning(lcClosingReports).noquote() << settled.text;
            QString text = settled.text;
            if (settled.printFailure)
                text += QStringLiteral("\nBericht nicht gedruckt: ") + *settled.printFailure +
                        QStringLiteral("\nUnter %1 mit „Bericht drucken“ erneut drucken.").arg(screenName(report.kind));
            emit notice(text);
            continue;
        }
        if (resumeStepOf(report.state) == ResumeStep::Name) {
            // Its bytes went out as the last run ended: it may have come
            // out, so it is printed only at the waiter's word.
            qCWarning(lcClosingReports).noquote() << report.text();
            emit notice(report.text() + QStringLiteral("\nUnter %1: „Bericht drucken“, falls nicht, "
                                                       "„Angekommen“, falls ja.")
                                            .arg(screenName(report.kind)));
            continue;
        }
        const std::optional<QString> failure = co_await printOwed(report);
        if (!self)
            co_return;
        if (failure) {
            // One left at the printer said what to do in its failure.
            const QList<OwedClosingReport> after = owed();
            const bool atPrinter = std::any_of(after.begin(), after.end(), [&](const OwedClosingReport &r) {
                return r.key() == key && r.state == PrintState::AtPrinter;
            });
            qCWarning(lcClosingReports).noquote() << report.text() << *failure;
            emit notice(report.text() + QStringLiteral(": ") + *failure +
                        (!atPrinter ? QStringLiteral("\nUnter %1 mit „Bericht drucken“ erneut drucken.")
                                          .arg(screenName(report.kind))
                                    : QString()));
        }
    }
}

}  // namespace velquarin
