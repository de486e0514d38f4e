/*
 * Turns an invoice into German display texts and keeps them in step with the shared invoice value.
 * Setting the id on a shown screen, or attaching, leads to watch(), which connects to that value's
 * changed signal; refresh() then rebuilds the whole map through invoiceRows() and the static
 * formatters. retry() and a finished rescanTask() write no display texts themselves: they
 * invalidate the shared value and leave the update to the same path. The rescan is a detached
 * coroutine, so it checks that the screen is still alive before touching it after a wait.
 */
#include "supplier_invoices/presentation/invoice_review_screen_state.h"

#include "network/api_error.h"
#include "providers/app_context.h"
#include "providers/async_value.h"
#include "routing/router.h"
#include "providers/invoice_providers.h"
#include "services/invoice_service.h"
#include "toast/toasts.h"
#include "utils/async.h"
#include "utils/money.h"

#include <QLoggingCategory>

#include <cmath>

namespace velquarin {

Q_LOGGING_CATEGORY(lcInvoiceReview, "InvoiceReview")

namespace {

const QChar kNbsp(0x00A0);

QString wholeNumber(double value)
{
    // A small negative value such as -0.3 can round to negative zero, which would print as "-0";
    // comparing with 0 and substituting 0.0 gives a plain "0". priceDelta() relies on this when it
    // compares the text with "0".
    const double rounded = roundHalfAwayFromZero(value, 0);
    return QString::number(rounded == 0 ? 0.0 : rounded, 'f', 0);
}

QVariantMap row(const QString &label, const QString &value)
{
    return {{QStringLiteral("label"), label}, {QStringLiteral("value"), value}};
}

}  // namespace

InvoiceReviewScreenState::InvoiceReviewScreenState(QObject *parent) : ScreenState(parent) {}

InvoiceReviewScreenState::~InvoiceReviewScreenState() { dispose(); }

QString InvoiceReviewScreenState::money(double amount)
{
    // Digits from the text form, never through an integer that a large
    // amount would overflow.
    const QString fixed = QString::number(roundMoney(std::fabs(amount)), 'f', 2);
    // The last three characters of the fixed form are the point and two decimals, so 12345.06
    // leaves "12345" here and fixed.right(2) supplies "06" later.
    const QString digits = fixed.left(fixed.size() - 3);
    QString grouped;
    for (qsizetype i = 0; i < digits.size(); ++i) {
        // A separator goes in wherever the digits still to come are a multiple of three: in
        // "12345" that is at i = 2, giving "12" and "345". The i > 0 test keeps "345" from
        // starting with a separator.
        if (i > 0 && (digits.size() - i) % 3 == 0)
            grouped += kNbsp;
        grouped += digits[i];
    }
    const QString text = QStringLiteral("EUR") + kNbsp + grouped + u',' + fixed.right(2);
    // The sign is decided on the rounded text, so -0.001 shows as "EUR 0,00" without a minus. The
    // digits come from the absolute value, hence the minus has to be put back here.
    if (fixed != QLatin1String("0.00") && amount < 0)
        return QStringLiteral("-") + text;
    return text;
}

QString InvoiceReviewScreenState::percent(double fraction) { return wholeNumber(fraction * 100) + QStringLiteral(" %"); }

QString InvoiceReviewScreenState::quantity(double value)
{
    // The test looks at the unrounded value: 3 gives "3", 2.5 gives "2.50", and 2.999 gives "3.00"
    // because it was not whole to begin with.
    if (value == std::trunc(value))
        return QString::number(value, 'f', 0);
    return QString::number(roundHalfAwayFromZero(value, 2), 'f', 2);
}

QString InvoiceReviewScreenState::priceDelta(double pct)
{
    const QString number = wholeNumber(pct);
    // The plus depends on the rounded number as well, so 0.4 gives "0 %" and not "+0 %". A minus
    // is already part of the number's text.
    return (number != u"0" && pct > 0 ? QStringLiteral("+") : QString()) + number + QStringLiteral(" %");
}

QString InvoiceReviewScreenState::positionSubtitle(const InvoicePosition &position)
{
    QStringList parts;
    // Without a unit the joining space would be left at the end, so the text is trimmed. A
    // quantity of 2.5 "kg" at 3.20 net and a tax rate of 0.19 reads "2.50 kg · à EUR 3,20 · 19 %
    // USt".
    const QString amount = (quantity(position.quantity) + u' ' + position.unit.value_or(QString())).trimmed();
    if (!amount.isEmpty())
        parts << amount;
    parts << QStringLiteral("à ") + money(position.unitPriceNet);
    parts << wholeNumber(position.taxRate * 100) + QStringLiteral(" % USt");
    return parts.join(QStringLiteral(" · "));
}

QString InvoiceReviewScreenState::statusLabel(InvoiceStatus status)
{
    switch (status) {
    case InvoiceStatus::Uploaded:
    case InvoiceStatus::Scanning:
        return QStringLiteral("Wird erkannt…");
    case InvoiceStatus::Scanned:
    case InvoiceStatus::Extracted:
        return QStringLiteral("Vorschläge werden vorbereitet…");
    case InvoiceStatus::AwaitingConfirmation:
        return QStringLiteral("Bereit zur Prüfung");
    case InvoiceStatus::Confirmed:
        return QStringLiteral("Bestätigt");
    case InvoiceStatus::Linked:
        return QStringLiteral("Verbucht");
    case InvoiceStatus::Rejected:
        return QStringLiteral("Abgelehnt");
    case InvoiceStatus::Archived:
        return QStringLiteral("Archiviert");
    // Unknown leaves the switch and shares the final return with any value outside the
    // enumerators.
    case InvoiceStatus::Unknown:
        break;
    }
    return QStringLiteral("Unbekannt");
}

QString InvoiceReviewScreenState::duration(qint64 ms)
{
    // Dividing as double keeps the fraction that an integer division would drop before the
    // rounding to one decimal.
    return QString::number(roundHalfAwayFromZero(double(ms) / 1000, 1), 'f', 1) + QStringLiteral(" s");
}

// Builds the map from nothing on each call, so no text of an earlier invoice can linger. Missing
// optional values become a placeholder, an empty string or a left-out chip or row.
QVariantMap InvoiceReviewScreenState::invoiceRows(const Invoice &invoice)
{
    QVariantMap m;
    m[QStringLiteral("bannerLabel")] = statusLabel(invoice.status);
    m[QStringLiteral("bannerTone")] = invoice.status == InvoiceStatus::AwaitingConfirmation ? QStringLiteral("highlight")
                                      : invoice.status == InvoiceStatus::Rejected         ? QStringLiteral("error")
                                                                                          : QStringLiteral("neutral");
    m[QStringLiteral("confidence")] =
        invoice.rawScanConfidence ? QStringLiteral("QV-Konfidenz: ") + percent(*invoice.rawScanConfidence) : QString();
    m[QStringLiteral("supplier")] = invoice.supplier.value_or(QStringLiteral("Lieferant unbekannt"));
    QStringList chips;
    if (invoice.invoiceNumber)
        chips << QStringLiteral("Rechnungs-Nr.: ") + *invoice.invoiceNumber;
    if (invoice.invoiceDate)
        chips << QStringLiteral("Datum: ") + *invoice.invoiceDate;
    if (invoice.dueDate)
        chips << QStringLiteral("Fällig: ") + *invoice.dueDate;
    m[QStringLiteral("chips")] = chips;
    m[QStringLiteral("net")] = invoice.totalNet ? money(*invoice.totalNet) : QStringLiteral("—");
    m[QStringLiteral("gross")] = invoice.totalGross ? money(*invoice.totalGross) : QStringLiteral("—");
    // accountLabel and accountConfidence exist in the map only when this is true, so the view has
    // to test it first. The badge texts of a position depend on hasBadge in the same way.
    m[QStringLiteral("hasAccount")] = invoice.suggestedAccount.has_value();
    if (invoice.suggestedAccount) {
        m[QStringLiteral("accountLabel")] = invoice.suggestedAccount->label;
        m[QStringLiteral("accountConfidence")] = percent(invoice.suggestedAccount->confidence);
    }
    QVariantList positions;
    for (const InvoicePosition &p : invoice.positions) {
        QVariantMap r{{QStringLiteral("number"), QString::number(p.n) + u'.'},
                      {QStringLiteral("description"), p.description},
                      {QStringLiteral("subtitle"), positionSubtitle(p)},
                      {QStringLiteral("total"), money(p.lineTotalNet)},
                      {QStringLiteral("hasBadge"), p.suggestedWarehouseId.has_value()}};
        if (p.suggestedWarehouseId) {
            r[QStringLiteral("badgeReason")] = p.suggestionReason.value_or(QStringLiteral("Lager-Match"));
            // A match without a confidence shows "0 %", while a missing price difference gives an
            // empty text and not "0 %", which would claim an unchanged price.
            r[QStringLiteral("badgeConfidence")] = percent(p.suggestionConfidence.value_or(0));
            r[QStringLiteral("badgeDelta")] = p.priceDeltaPct ? priceDelta(*p.priceDeltaPct) : QString();
        }
        positions << r;
    }
    m[QStringLiteral("positions")] = positions;
    m[QStringLiteral("positionCount")] = int(invoice.positions.size());
    QVariantList taxLines;
    for (const InvoiceTaxLine &t : invoice.taxLines)
        taxLines << QVariantMap{{QStringLiteral("rate"), percent(t.rate)},
                                {QStringLiteral("net"), QStringLiteral("Netto ") + money(t.net)},
                                {QStringLiteral("tax"), QStringLiteral("USt ") + money(t.tax)}};
    m[QStringLiteral("taxLines")] = taxLines;
    QVariantList diagnostics{row(QStringLiteral("Status"), statusLabel(invoice.status)),
                             row(QStringLiteral("Hochgeladen von"), invoice.uploadedBy),
                             row(QStringLiteral("Seiten"), QString::number(invoice.imageResourceIds.size()))};
    if (invoice.scanModel)
        diagnostics << row(QStringLiteral("Modell"), *invoice.scanModel);
    if (invoice.scanDurationMs)
        diagnostics << row(QStringLiteral("Scan-Dauer"), duration(*invoice.scanDurationMs));
    if (invoice.rejectedReason)
        diagnostics << row(QStringLiteral("Abgelehnt"), *invoice.rejectedReason);
    m[QStringLiteral("diagnostics")] = diagnostics;
    return m;
}

void InvoiceReviewScreenState::setInvoiceId(const QString &id)
{
    if (id == m_invoiceId)
        return;
    m_invoiceId = id;
    emit invoiceIdChanged();
    // Before the screen is shown only the id is stored; onAttached() then starts the watch with
    // it.
    if (isShown())
        watch();
}

void InvoiceReviewScreenState::onAttached() { watch(); }

void InvoiceReviewScreenState::onDisposed() { disconnect(m_watch); }

void InvoiceReviewScreenState::watch()
{
    // Dropping the old connection first keeps a previous invoice from still triggering refresh()
    // and keeps a repeated call from connecting twice. With an empty id the screen ends up
    // watching nothing.
    disconnect(m_watch);
    if (m_invoiceId.isEmpty())
        return;
    AsyncValue<Invoice> &value = invoiceDetailProvider(context(), m_invoiceId);
    m_watch = connect(&value, &AsyncValueBase::changed, this, &InvoiceReviewScreenState::refresh);
    // The connection is made before loading starts, so a change during the load is not missed. The
    // direct refresh() covers a value that is already there and may send no further signal.
    value.ensureLoaded();
    refresh();
}

void InvoiceReviewScreenState::refresh()
{
    // Reads the value anew by the current id instead of holding a reference from watch(). An error
    // changes the view and its text but leaves m_invoice as it was.
    if (!isShown() || m_invoiceId.isEmpty())
        return;
    AsyncValue<Invoice> &value = invoiceDetailProvider(context(), m_invoiceId);
    if (value.isLoading())
        return;  // what is shown stays until the answer arrives
    if (value.hasError()) {
        m_view = View::Error;
        m_error = serverErrorText(value.error());
    } else if (value.value()) {
        m_view = View::Invoice;
        m_error.clear();
        m_invoice = invoiceRows(*value.value());
    }
    emit invoiceChanged();
}

void InvoiceReviewScreenState::back()
{
    if (isShown() && router().canPop())
        router().pop();
}

void InvoiceReviewScreenState::retry()
{
    // The new result reaches the screen through the connection made in watch(), so nothing is
    // refreshed here.
    if (isShown() && !m_invoiceId.isEmpty())
        invoiceDetailProvider(context(), m_invoiceId).invalidate();
}

void InvoiceReviewScreenState::rescan()
{
    if (isShown())
        runDetached(rescanTask());
}

void InvoiceReviewScreenState::setRescanning(bool on)
{
    m_rescanning = on;
    emit rescanningChanged();
}

QCoro::Task<void> InvoiceReviewScreenState::rescanTask()
{
    // A second call during a running scan ends here. That works because the flag is set before the
    // first co_await.
    if (m_rescanning || m_invoiceId.isEmpty())
        co_return;
    // The screen may be destroyed during a wait, so the service, the context and a copy of the id
    // are taken beforehand. The copy also keeps polling and invalidation on the scanned invoice if
    // m_invoiceId changes meanwhile.
    QPointer<ScreenState> self(this);
    AppContext &context = this->context();
    InvoiceService &service = invoiceServiceProvider(context);
    const QString id = m_invoiceId;
    setRescanning(true);
    try {
        co_await service.rescanInvoice(id);
        const Invoice result = co_await service.pollInvoiceUntilReady(id);
        if (alive(self)) {
            invoiceDetailProvider(context, id).invalidate();
            // The banner turns to "Abgelehnt" with the refresh; the toast says
            // what happened, not that all went well.
            if (result.status == InvoiceStatus::Rejected)
                toasts().showAppToast(QStringLiteral("Rechnung konnte nicht erkannt werden: ") +
                                          result.rejectedReason.value_or(QStringLiteral("Unbekannter Fehler")),
                                      MessageKind::Error);
            else
                toasts().showAppToast(QStringLiteral("Neuer Scan abgeschlossen"), MessageKind::Success);
        }
    } catch (...) {
        // The failure is logged even when the screen is gone; only the toast needs it alive.
        const QString text = QStringLiteral("Erneuter Scan fehlgeschlagen: ") + serverErrorText(std::current_exception());
        qCWarning(lcInvoiceReview).noquote() << text;
        if (alive(self))
            toasts().showAppToast(text, MessageKind::Error);
    }
    // Reached after success and failure alike, so the flag cannot stay set on a living screen and
    // block later scans.
    if (alive(self))
        setRescanning(false);
}

}  // namespace velquarin
