#include "services/payment/card_sale_lifecycle.h"

#include "network/api_error.h"
#include "services/payment/booking_checks.h"
#include "services/payment/payment_controller.h"
#include "services/payment/pending_bookings.h"
#include "services/terminal/payment_provider_registry.h"
#include "services/terminal/terminal_journal.h"
#include "services/terminal/zvt_protocol.h"
#include "services/terminal/zvt_terminal_directory.h"
#include "services/terminal/zvt_terminal_service.h"
#include "utils/logging.h"
#include "utils/money.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QUuid>

VQ_LOGGER(lcPayment, "CheckoutScreen")

namespace velquarin {

namespace {

// Terminals print the card number masked; a full one never leaves the sale.
QJsonArray maskedReceiptLines(const QJsonArray &lines)
{
    static const QRegularExpression number(QStringLiteral("\\d{12,19}"));
    QJsonArray out;
    for (const QJsonValue &v : lines) {
        QString line = v.toString();
        QRegularExpressionMatchIterator it = number.globalMatch(line);
        QList<QRegularExpressionMatch> matches;
        while (it.hasNext())
            matches.prepend(it.next());
        for (const QRegularExpressionMatch &m : matches)
            line.replace(m.capturedStart(), m.capturedLength(), maskCardNumber(m.captured()));
        out.append(line);
    }
    return out;
}

// The booking names what the terminal charged (and what a value voucher
// pays beside it), so the server books no bill the charge does not cover.
// An approval without an amount names none: such a sale is not booked.
void chargeNamed(BookingJob &job)
{
    if (!job.cardSale)
        return;
    const std::optional<qint64> charged = terminalChargedCents(job);
    job.request.chargedAmount = charged ? std::optional(roundMoney(*charged / 100.0)) : std::nullopt;
    job.request.valueVoucherAmount =
        job.redeemsValueVoucher() ? std::optional(roundMoney(job.voucherAmount)) : std::nullopt;
}

// What a reversal is noted under: the terminal's address, else the provider.
QString reversalKey(const CardSale &sale)
{
    return sale.terminalAddress.isEmpty() ? sale.providerId : sale.terminalAddress;
}

bool unknownTerminal(const TerminalIdentity &t) { return !t.hasId() && t.address.isEmpty(); }

QString notCheckedText(int receiptNumber)
{
    return QStringLiteral("Beleg-Nr. %1 nicht geprüft, Terminal antwortet nicht – bitte am Terminal prüfen und erneut "
                          "eingeben")
        .arg(receiptNumber);
}

QString notConfirmedText(int receiptNumber, qint64 cents)
{
    return QStringLiteral("Beleg-Nr. %1: das Terminal meldet dafür keinen Betrag von %2 € – bitte am Terminal prüfen")
        .arg(receiptNumber)
        .arg(formatAmount(cents / 100.0));
}

QString tableOf(const BookingJob &job)
{
    const QString seat = job.seatName.value_or(job.seatId.key());
    return seat.startsWith(QLatin1String("Tisch ")) ? seat : QStringLiteral("Tisch ") + seat;
}

// Why a receipt number another open sale names is not `done` (booked,
// reversed) for this one.
QString otherSaleText(int receiptNumber, const OpenCardSale &other, const QString &done)
{
    return QStringLiteral("Beleg-Nr. %1 gehört zur offenen Kartenzahlung an %2 – sie wird hier nicht %3. Bitte dort klären.")
        .arg(receiptNumber)
        .arg(tableOf(other.job), done);
}

// The terminal's approval as the booking sends it: transaction code, tip
// and the payment details.
void applyApproval(BookingJob &job, const PaymentTerminalResult &result)
{
    CardSale &sale = *job.cardSale;
    job.saleApproved = true;
    CheckoutRequest &r = job.request;
    r.transactionCode = result.transactionCode();
    const double totalTip = sale.dialogTip + result.tipAmount().value_or(0);
    r.tipAmount = totalTip > 0 ? std::optional(totalTip) : std::nullopt;
    QJsonObject details{{QStringLiteral("provider"), sale.displayName}};
    if (!sale.terminalAddress.isEmpty())
        details.insert(QStringLiteral("terminalAddress"), sale.terminalAddress);
    const QJsonObject &raw = result.raw();
    if (raw.contains(QStringLiteral("statusInformation"))) {
        const QJsonValue info = raw.value(QStringLiteral("statusInformation"));
        details.insert(QStringLiteral("statusInformation"), info);
        const QJsonValue number = info.toObject().value(QStringLiteral("receiptNumber"));
        if (number.isDouble())
            sale.receiptNumber = number.toInt();
    }
    if (raw.contains(QStringLiteral("mode")))  // "Simulation": no money was taken
        details.insert(QStringLiteral("mode"), raw.value(QStringLiteral("mode")));
    if (raw.contains(QStringLiteral("receiptLines")))
        details.insert(QStringLiteral("receiptLines"), maskedReceiptLines(raw.value(QStringLiteral("receiptLines")).toArray()));
    // The terminal's own data, not only where it was reached, makes the details worth sending.
    const int own = details.contains(QStringLiteral("terminalAddress")) ? 1 : 0;
    r.paymentDetails = details.size() - own >= 2 ? std::optional(details) : std::nullopt;
    chargeNamed(job);
}

}  // namespace

bool isRunning(const PaymentRuns &runs, const QString &idempotencyKey)
{
    return std::any_of(runs.cbegin(), runs.cend(), [&idempotencyKey](const QPointer<PaymentRun> &r) {
        return r && r->job().request.idempotencyKey == idempotencyKey;
    });
}

std::shared_ptr<PaymentTerminalProvider> unownedProvider(PaymentTerminalProvider *provider)
{
    // The registry owns its fixed providers for the app's run.
    return std::shared_ptr<PaymentTerminalProvider>(std::shared_ptr<void>(), provider);
}

QCoro::Task<std::shared_ptr<PaymentTerminalProvider>> terminalProvider(PaymentProviderRegistry &registry,
                                                                       ZvtTerminalDirectory &directory,
                                                                       QString providerId, BranchId branchId)
{
    if (PaymentTerminalProvider *fixed = registry.get(providerId))
        co_return unownedProvider(fixed);
    const std::optional<ZvtTerminalConfig> terminal = co_await directory.getById(providerId, branchId.toServer());
    std::shared_ptr<PaymentTerminalProvider> service;
    if (terminal)
        service = registry.getForTerminal(*terminal);
    co_return service;
}

QString unclearSaleText(const QString &seatName)
{
    const QString table = seatName.startsWith(QLatin1String("Tisch ")) ? seatName : QStringLiteral("Tisch ") + seatName;
    return QStringLiteral("Kartenzahlung an %1 ungeklärt – bitte am Terminal prüfen").arg(table);
}

QString unconfirmedReceiptText(int receiptNumber)
{
    return QStringLiteral("Beleg-Nr. %1 laut Freigabe, nicht bestätigt – bitte vom Terminal-Beleg eingeben").arg(receiptNumber);
}

QString reversalUnconfirmedText(int receiptNumber)
{
    return QStringLiteral("Storno nicht bestätigt – bitte am Terminal prüfen (Storno der Beleg-Nr. %1)").arg(receiptNumber);
}

QString reversalRefusedText(int receiptNumber, const QJsonObject &terminalAnswer, bool reversedBefore)
{
    std::optional<int> code;
    for (const char *key : {"resultCode", "nackCode", "abortCode"}) {
        if (terminalAnswer.value(QLatin1String(key)).isDouble())
            code = terminalAnswer.value(QLatin1String(key)).toInt();
    }
    const QString why = code ? QStringLiteral(" (%1)").arg(zvtErrorText(*code)) : QStringLiteral(" (abgebrochen)");
    const QString text = QStringLiteral("Storno der Beleg-Nr. %1 vom Terminal abgelehnt").arg(receiptNumber) + why;
    return text + (reversedBefore ? QStringLiteral(" – hat der erste Storno sie schon storniert, ist nichts belastet: "
                                                   "bitte am Terminal prüfen")
                                  : QStringLiteral(" – die Zahlung bleibt belastet"));
}

QString heldSaleText(const OpenCardSale &sale, const QString &seat)
{
    if (!sale.approved)
        return unclearSaleText(seat) + (sale.unclearReason.isEmpty() ? QString() : u'\n' + sale.unclearReason) +
               (sale.unconfirmedReceiptNumber ? u'\n' + unconfirmedReceiptText(*sale.unconfirmedReceiptNumber) : QString());
    if (!sale.otherAmount.isEmpty())
        return sale.otherAmount;
    if (!sale.chargeMismatch.isEmpty())
        return sale.chargeMismatch;
    if (sale.paidElsewhere)
        return paidElsewhereText(sale.job);
    if (sale.bookingRefused) {
        const QString table = seat.startsWith(QLatin1String("Tisch ")) ? seat : QStringLiteral("Tisch ") + seat;
        return QStringLiteral("Genehmigte Kartenzahlung an %1 vom Server abgelehnt – erneut buchen oder am Terminal "
                              "stornieren")
            .arg(table);
    }
    return {};
}

QString paidElsewhereText(const BookingJob &job)
{
    const QString number = job.cardSale && job.cardSale->receiptNumber
                               ? QString::number(*job.cardSale->receiptNumber)
                               : job.request.transactionCode.value_or(QStringLiteral("?"));
    return QStringLiteral("Tisch inzwischen an anderer Kasse bezahlt – Beleg-Nr. %1 am Terminal stornieren").arg(number);
}

CardSaleLifecycle::CardSaleLifecycle(Uses uses, QObject *parent) : QObject(parent), m_uses(uses) {}

void CardSaleLifecycle::forget(const QString &storeKey)
{
    m_approved.remove(storeKey);
    m_uses.store.forget(storeKey);
}

QCoro::Task<bool> CardSaleLifecycle::charge(PaymentRun &run, BookingOutcome &outcome)
{
    BookingJob &job = run.m_job;
    CardSale &sale = *job.cardSale;
    run.setStatus(sale.displayName + QStringLiteral(" Zahlung wird gestartet..."));
    // Kept before the command leaves: a till that dies while the terminal
    // works still knows at its next start that a card may be charged.
    job.request.idempotencyKey = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // Where the terminal is reached: with the ID it reports, what its
    // receipt numbers are checked against, whatever a setting calls it.
    // The address the link reached once the terminal answered on it.
    const QPointer<ZvtTerminalService> zvt = dynamic_cast<ZvtTerminalService *>(sale.provider.get());
    if (zvt)
        sale.terminalAddress = zvt->address().value_or(QString());
    m_uses.store.keep(job, run.fingerprint());
    const QString storeKey = PendingBookings::keyOf(job.request.idempotencyKey);
    // Held here too: the registry may replace the terminal's service meanwhile.
    const std::shared_ptr<PaymentTerminalProvider> provider = sale.provider;
    PaymentRequest request = sale.request;
    QPointer<CardSaleLifecycle> self(this);
    const BookingJob sent = job;
    request.onApproved = [self, sent, zvt](const QJsonObject &statusInformation) {
        // Stored before the terminal learns the till has the approval.
        if (!self)
            return;
        BookingJob approved = sent;
        if (zvt)
            approved.cardSale->terminalAddress = zvt->address().value_or(approved.cardSale->terminalAddress);
        const QJsonValue number = statusInformation.value(QStringLiteral("receiptNumber"));
        const std::optional<QString> code =
            number.isDouble() ? std::optional(QString::number(number.toInteger())) : std::nullopt;
        applyApproval(approved, PaymentTerminalResult::success(
                                    QJsonObject{{QStringLiteral("statusInformation"), statusInformation}}, code));
        // Not approved before its completion: a till that ends now holds
        // the sale as unclear at its next start, with this data for the
        // waiter to check against the terminal. A record whose result code
        // could not be read is held as what it is.
        approved.saleApproved = false;
        self->m_uses.store.keepApprovalSeen(approved, PaymentController::fingerprintOf(approved),
                                            statusInformation.contains(QStringLiteral("resultCode"))
                                                ? QStringLiteral("Genehmigung des Terminals ohne Abschlussmeldung")
                                                : QStringLiteral("Zahlungsergebnis vom Terminal nicht lesbar"));
        // An approval that came after the sale had ended here (the terminal
        // sent it at the next registration): the waiter hears of it now.
        if (!isRunning(self->m_uses.running, sent.request.idempotencyKey)) {
            qCWarning(lcPayment).noquote() << "Approval of an ended card sale received; held as unclear";
            emit self->notice(PaymentNotice{unclearSaleText(sent.seatName.value_or(sent.seatId.key())),
                                            MessageKind::Error, std::chrono::milliseconds(10000)});
        }
    };
    const PaymentTerminalResult result = co_await provider->startSale(request);
    if (zvt)
        sale.terminalAddress = zvt->address().value_or(sale.terminalAddress);
    if (!result.isSuccess()) {
        outcome.saleStatus = result.status();
        outcome.error = result.message().value_or(sale.displayName + QStringLiteral(" Zahlung fehlgeschlagen"));
        qCInfo(lcPayment).noquote() << QStringLiteral("%1 sale not approved (%2): %3")
                                           .arg(sale.displayName, toString(result.status()), outcome.error);
        // An approval the terminal reported but did not complete, or an
        // answer that could not be read: the money may be taken. The sale
        // stays open until the waiter has looked at the terminal.
        const StoredBooking kept = m_uses.store.read(storeKey);
        bool approvalSeen = kept.approvalSeen();
        // A record whose result code could not be read, and then the
        // terminal's own refusal or abort: nothing was approved.
        const QJsonObject &raw = result.raw();
        const bool refusedByTerminal = result.status() == PaymentTerminalStatus::cancelled ||
                                       raw.contains(QStringLiteral("abortCode")) ||
                                       raw.contains(QStringLiteral("resultCode")) || raw.contains(QStringLiteral("nackCode"));
        if (approvalSeen && refusedByTerminal && !raw.value(QStringLiteral("outcomeUnknown")).toBool()) {
            const std::optional<BookingJob> seen = kept.cardSaleJob();
            const QJsonObject details = seen ? seen->request.paymentDetails.value_or(QJsonObject{}) : QJsonObject{};
            if (!details.value(QStringLiteral("statusInformation")).toObject().contains(QStringLiteral("resultCode")))
                approvalSeen = false;
        }
        if (approvalSeen || raw.value(QStringLiteral("outcomeUnknown")).toBool()) {
            m_uses.store.markUnclear(storeKey, outcome.error, result.raw().value(QStringLiteral("completed")).toBool());
            outcome.saleUnclear = true;
        } else {
            forget(storeKey);
        }
        co_return false;
    }

    // From here on the guest has paid: only the booking is left, and it is
    // kept until the server confirmed it.
    applyApproval(job, result);
    m_uses.store.keep(job, PaymentController::fingerprintOf(job));
    co_return true;
}

std::optional<QString> CardSaleLifecycle::openKey(const BranchId &branchId, const SeatId &seatId,
                                                  const std::optional<QString> &cartId) const
{
    for (const StoredBooking &stored : m_uses.store.all()) {
        if (!stored.isCardSale() || !stored.isOf(branchId, seatId) || stored.cartId() != cartId)
            continue;
        // A sale running right now is joined by the same checkout, not held.
        if (!isRunning(m_uses.running, stored.idempotencyKey()))
            return stored.storeKey();
    }
    return std::nullopt;
}

std::optional<OpenCardSale> CardSaleLifecycle::open(const BranchId &branchId, const SeatId &seatId,
                                                    const std::optional<QString> &cartId) const
{
    const std::optional<QString> key = openKey(branchId, seatId, cartId);
    if (!key)
        return std::nullopt;
    return openOf(m_uses.store.read(*key));
}

QList<OpenCardSale> CardSaleLifecycle::all() const
{
    QList<OpenCardSale> out;
    for (const StoredBooking &stored : m_uses.store.all()) {
        if (!stored.isCardSale() || isRunning(m_uses.running, stored.idempotencyKey()))
            continue;
        if (std::optional<OpenCardSale> sale = openOf(stored))
            out.append(*sale);
    }
    return out;
}

std::optional<OpenCardSale> CardSaleLifecycle::openOf(const StoredBooking &stored) const
{
    std::optional<BookingJob> job = stored.cardSaleJob();
    if (!job)
        return std::nullopt;
    if (const auto it = m_approved.constFind(stored.storeKey()); it != m_approved.constEnd() && stored.approved())
        job = *it;  // with the provider the sale ran on
    OpenCardSale open{*job, stored.approved(), stored.bookingRefused(), stored.unclearReason(), std::nullopt};
    if (stored.approvalSeen() && !stored.reversalSent()) {
        // Only a completed approval's number is offered for the booking.
        if (stored.completionSeen())
            open.reportedReceiptNumber = job->cardSale->receiptNumber;
        else
            open.unconfirmedReceiptNumber = job->cardSale->receiptNumber;
    }
    open.reversedReceiptNumber = stored.reversedReceiptNumber();
    open.paidElsewhere = stored.paidElsewhere();
    // Whether the terminal's record named the amount: else only the amount
    // the waiter types off the slip books the sale.
    const bool amountRead = job->request.paymentDetails &&
                            job->request.paymentDetails->value(QStringLiteral("statusInformation"))
                                .toObject()
                                .value(QStringLiteral("amountCents"))
                                .isDouble();
    open.amountUnread = stored.approved() ? chargedAmountUnread(*job) : !amountRead;
    if (stored.approved()) {
        open.chargeMismatch = stored.chargeMismatch();
        if (const std::optional<QString> other = otherAmountCharged(*job))
            open.otherAmount = *other + (terminalChargedCents(*job)
                                             ? QStringLiteral(" – nicht gebucht, bitte am Terminal stornieren")
                                             : QStringLiteral(" – nicht gebucht, bitte den Betrag vom Terminal-Beleg "
                                                              "eingeben oder am Terminal stornieren"));
    }
    return open;
}

std::optional<BookingJob> CardSaleLifecycle::toRebook(const BranchId &branchId, const SeatId &seatId,
                                                      const std::optional<QString> &cartId,
                                                      std::optional<int> receiptNumber, QString &refusal,
                                                      std::optional<qint64> slipCents)
{
    std::optional<OpenCardSale> open = this->open(branchId, seatId, cartId);
    if (!open)
        return std::nullopt;
    BookingJob job = open->job;
    const TerminalJournal journal(m_uses.preferences);
    // The amount the waiter read off the slip stands for the charge only
    // where the terminal's record named none; what the terminal said wins.
    const auto withSlipAmount = [&slipCents](BookingJob &j) {
        if (!slipCents || *slipCents <= 0 || !chargedAmountUnread(j))
            return false;
        QJsonObject details = j.request.paymentDetails.value_or(QJsonObject{});
        details.insert(QStringLiteral("confirmedAmountCents"), *slipCents);
        j.request.paymentDetails = details;
        return true;
    };
    // An approved sale whose receipt this till has reversed since (by hand,
    // in the terminal functions) is no charge to book any more.
    if (open->approved && job.cardSale->receiptNumber) {
        if (const QString why = reversedRefusal(job, *job.cardSale->receiptNumber, journal); !why.isEmpty()) {
            refusal = why;
            qCWarning(lcPayment).noquote() << "Booking refused: receipt" << *job.cardSale->receiptNumber << "was reversed";
            return job;
        }
    }
    if (open->approved && withSlipAmount(job)) {
        chargeNamed(job);
        m_uses.store.keep(job, PaymentController::fingerprintOf(job));
        if (const std::optional<QString> key = openKey(branchId, seatId, cartId))
            m_approved.insert(*key, job);
    }
    if (!open->approved) {
        if (!receiptNumber)
            return std::nullopt;
        // This till sent a reversal of that receipt (for this sale or any
        // other), or it is a reversal's own slip: its charge may be gone,
        // and only another receipt the terminal shows can be booked.
        if (const QString why = reversedRefusal(job, *receiptNumber, journal); !why.isEmpty()) {
            refusal = why;
            qCWarning(lcPayment).noquote() << "Booking refused: receipt" << *receiptNumber << "belongs to a reversal";
            return job;
        }
        // A number another open sale of this till names is that sale's
        // charge: booked here, it would stand on two bills and leave this
        // sale's own charge without one.
        if (const std::optional<OpenCardSale> other = otherSaleNaming(job, *receiptNumber, journal)) {
            refusal = otherSaleText(*receiptNumber, *other, QStringLiteral("gebucht"));
            qCWarning(lcPayment).noquote() << "Booking refused: receipt" << *receiptNumber << "belongs to another open sale";
            return job;
        }
        // The waiter read the approval off the terminal: book it with that
        // receipt number, under the key the sale was kept with.
        job.saleApproved = true;
        job.receiptJustTyped = true;
        // Booked only once the terminal has confirmed it: kept unchecked.
        job.receiptChecked = false;
        job.cardSale->receiptNumber = *receiptNumber;
        job.request.transactionCode = QString::number(*receiptNumber);
        QJsonObject details = job.request.paymentDetails.value_or(QJsonObject{});
        details.insert(QStringLiteral("provider"), job.cardSale->displayName);
        if (!job.cardSale->terminalAddress.isEmpty())
            details.insert(QStringLiteral("terminalAddress"), job.cardSale->terminalAddress);
        details.insert(QStringLiteral("confirmedAtTerminal"), true);
        job.request.paymentDetails = details;
        withSlipAmount(job);
        // What the terminal read, else the slip's amount; never the amount asked.
        chargeNamed(job);
        m_uses.store.keep(job, PaymentController::fingerprintOf(job));
    }
    return job;
}

QString CardSaleLifecycle::reversedRefusal(const BookingJob &job, int receiptNumber,
                                          const TerminalJournal &journal) const
{
    const QString sent = QStringLiteral("Storno der Beleg-Nr. %1 wurde an das Terminal gesendet – diese Beleg-Nr. "
                                        "wird nicht gebucht. Bitte am Terminal prüfen.")
                             .arg(receiptNumber);
    for (const StoredBooking &stored : m_uses.store.all()) {
        const std::optional<BookingJob> other = stored.isCardSale() ? stored.cardSaleJob() : std::nullopt;
        if (other && oneTerminal(*other, job, journal) && stored.reversedReceiptNumber() == receiptNumber)
            return sent;
    }
    const TerminalIdentity terminal = journal.withKnownIds(terminalOf(job));
    for (const PendingBookings::Reversed &r : m_uses.store.reversed()) {
        if (r.number != receiptNumber)
            continue;
        // Noted for the terminal's address and the ID it reported, or for
        // the provider where no address was known: matched by what the
        // terminal is, however a setting writes its address.
        TerminalIdentity noted;
        noted.addId(r.terminalId);
        if (r.terminal.contains(u':'))
            noted.address = r.terminal;
        const bool sameTerminal = r.terminal == job.cardSale->providerId ||
                                  (!unknownTerminal(noted) && !unknownTerminal(terminal) && terminal.maybeSame(noted));
        if (!sameTerminal)
            continue;
        return r.slip ? QStringLiteral("Beleg-Nr. %1 ist der Beleg eines Stornos – sie wird nicht gebucht. Bitte am "
                                       "Terminal prüfen.")
                            .arg(receiptNumber)
                      : QStringLiteral("Beleg-Nr. %1 wurde an dieser Kasse storniert – sie wird nicht gebucht. Bitte am "
                                       "Terminal prüfen.")
                            .arg(receiptNumber);
    }
    return {};
}

// By what the terminal is, never by a setting's name. Records from before
// addresses were kept name only the provider they ran on.
bool CardSaleLifecycle::oneTerminal(const BookingJob &a, const BookingJob &b, const TerminalJournal &journal)
{
    const TerminalIdentity first = journal.withKnownIds(terminalOf(a));
    const TerminalIdentity second = terminalOf(b);
    if (unknownTerminal(first) && unknownTerminal(second))
        return a.cardSale->providerId == b.cardSale->providerId;
    return first.maybeSame(second);
}

BookingJob CardSaleLifecycle::withTerminalRead(BookingJob job, const TerminalAnswer &answer, const TerminalJournal &journal)
{
    // The device's word stands in only where the sale's own record named no
    // ID (it did not read): a sale's own ID is what it ran on.
    TerminalIdentity terminal = terminalOf(job);
    if (!terminal.hasId())
        terminal.addId(answer.terminalId);
    terminal = journal.withKnownIds(terminal);
    if (terminal.hasId()) {
        QJsonObject details = job.request.paymentDetails.value_or(QJsonObject{});
        details.insert(QStringLiteral("terminalIds"), QJsonArray::fromStringList(terminal.terminalIds));
        job.request.paymentDetails = details;
    }
    return job;
}

std::optional<OpenCardSale> CardSaleLifecycle::otherSaleNaming(const BookingJob &job, int receiptNumber,
                                                               const TerminalJournal &journal) const
{
    for (const OpenCardSale &other : all()) {
        if (other.job.request.idempotencyKey == job.request.idempotencyKey || !other.job.cardSale ||
            !oneTerminal(other.job, job, journal))
            continue;
        const std::optional<int> named = other.approved ? other.job.cardSale->receiptNumber
                                         : other.reportedReceiptNumber ? other.reportedReceiptNumber
                                                                       : other.unconfirmedReceiptNumber;
        if (named == receiptNumber)
            return other;
    }
    return std::nullopt;
}

std::optional<BookingJob> CardSaleLifecycle::toBookChargedLines(const BranchId &branchId, const SeatId &seatId,
                                                                const std::optional<QString> &cartId)
{
    const std::optional<QString> key = openKey(branchId, seatId, cartId);
    const std::optional<OpenCardSale> open = this->open(branchId, seatId, cartId);
    if (!key || !open || !open->approved || open->chargeMismatch.isEmpty() || !open->job.cart)
        return std::nullopt;
    // The lines the guest was charged for, as a part of the table's bill:
    // what was added since stays on the table.
    BookingJob job = open->job;
    job.request.splitItems = chargedLinesOf(*job.cart);
    if (!job.request.chargedAmount)
        chargeNamed(job);
    m_uses.store.keep(job, PaymentController::fingerprintOf(job));
    m_approved.insert(*key, job);
    return job;
}

void CardSaleLifecycle::holdMismatch(const BookingJob &job, const QString &text)
{
    const QString storeKey = PendingBookings::keyOf(job.request.idempotencyKey);
    m_approved.insert(storeKey, job);
    m_uses.store.markChargeMismatch(storeKey, text);
}

void CardSaleLifecycle::clearMismatch(const BookingJob &job)
{
    m_uses.store.markChargeMismatch(PendingBookings::keyOf(job.request.idempotencyKey), QString());
}

QCoro::Task<PaymentTerminalResult> CardSaleLifecycle::reverse(BranchId branchId, SeatId seatId,
                                                              std::optional<QString> cartId,
                                                              std::optional<int> receiptNumber)
{
    const std::optional<QString> key = openKey(branchId, seatId, cartId);
    const std::optional<OpenCardSale> open = this->open(branchId, seatId, cartId);
    if (!key || !open || !open->job.cardSale)
        co_return PaymentTerminalResult::failed(QStringLiteral("Keine offene Kartenzahlung zum Stornieren"));
    if (open->approved) {
        // A booking whose answer was lost may stand on the server: only a
        // refused one leaves a charge that no invoice carries.
        if (!open->bookingRefused)
            co_return PaymentTerminalResult::failed(
                QStringLiteral("Die Rechnung ist vielleicht schon gebucht – bitte erneut buchen"));
        receiptNumber = open->job.cardSale->receiptNumber;
    }
    if (!receiptNumber)
        co_return PaymentTerminalResult::failed(QStringLiteral("Keine Belegnummer der Zahlung bekannt"));
    for (const auto &running : m_uses.running) {
        if (running && running->job().branchId == branchId && running->job().seatId == seatId)
            co_return PaymentTerminalResult::failed(QStringLiteral("Die Buchung läuft gerade – bitte warten"));
    }
    if (!open->approved) {
        // A receipt number typed by the waiter may be another table's sale
        // booked on its invoice: reversing it would take that money back.
        // It is checked against what the terminal is, which the terminal is
        // asked first (its ID where the sale's record named none);
        // unchecked, it does not go out.
        BookingJob typed = open->job;
        typed.request.transactionCode = QString::number(*receiptNumber);
        const QPointer<CardSaleLifecycle> self(this);
        const TerminalAnswer answer = co_await askTerminal(typed);
        if (!self)
            co_return PaymentTerminalResult::failed(QStringLiteral("Prüfung nicht möglich – bitte erneut versuchen"));
        if (answer.terminal && !answer.answered) {
            qCWarning(lcPayment).noquote() << "Reversal refused: the terminal did not answer the check of receipt" << *receiptNumber;
            co_return PaymentTerminalResult::failed(notCheckedText(*receiptNumber));
        }
        // The journal as the terminal's answer left it, read once for the check.
        const TerminalJournal journal(m_uses.preferences);
        typed = withTerminalRead(typed, answer, journal);
        // A number another open sale of this till names is that sale's
        // charge: it is cleared up there, not reversed for this one.
        if (const std::optional<OpenCardSale> other = otherSaleNaming(typed, *receiptNumber, journal)) {
            qCWarning(lcPayment).noquote() << "Reversal refused: receipt" << *receiptNumber << "belongs to another open sale";
            co_return PaymentTerminalResult::failed(otherSaleText(*receiptNumber, *other, QStringLiteral("storniert")));
        }
        const ReceiptCheck check = co_await receiptNumberBooked(m_uses.api, typed);
        if (!self)
            co_return PaymentTerminalResult::failed(QStringLiteral("Prüfung nicht möglich – bitte erneut versuchen"));
        if (!check.checked) {
            qCWarning(lcPayment).noquote() << "Reversal refused: receipt" << *receiptNumber << "could not be checked";
            co_return PaymentTerminalResult::failed(QStringLiteral("Prüfung nicht möglich – bitte erneut versuchen"));
        }
        if (const std::optional<QString> invoice = check.invoice) {
            qCWarning(lcPayment).noquote() << "Reversal refused: receipt" << *receiptNumber << "is booked on invoice" << *invoice;
            co_return PaymentTerminalResult::failed(
                QStringLiteral("Beleg-Nr. %1 ist auf Rechnung %2 gebucht – sie wird nicht storniert. Bitte die "
                               "Beleg-Nr. am Terminal prüfen.")
                    .arg(*receiptNumber)
                    .arg(*invoice));
        }
        // The sale may have been booked or cleared up while the server was asked.
        if (!m_uses.store.read(*key).isCardSale())
            co_return PaymentTerminalResult::failed(QStringLiteral("Keine offene Kartenzahlung zum Stornieren"));
    }
    const CardSale sale = *open->job.cardSale;
    std::shared_ptr<PaymentTerminalProvider> provider = sale.provider;
    if (!provider)
        provider = co_await terminalProvider(m_uses.terminals, m_uses.zvtTerminals, sale.providerId, branchId);
    auto *zvt = dynamic_cast<ZvtTerminalService *>(provider.get());
    if (!zvt)
        co_return PaymentTerminalResult::failed(sale.displayName +
                                                QStringLiteral(" kann die Zahlung hier nicht stornieren – bitte am Terminal stornieren"));
    const int number = *receiptNumber;
    // Kept before it leaves: from then on the charge may be reversed, so
    // neither a resume at the next start nor "Erneut buchen" may book it
    // until the waiter has looked at the terminal.
    const StoredBooking before = m_uses.store.read(*key);
    m_uses.store.markReversalSent(*key, number,
                                  QStringLiteral("Storno der Beleg-Nr. %1 wurde an das Terminal gesendet – ob es "
                                                 "ausgeführt wurde, zeigt nur das Terminal")
                                      .arg(number));
    m_approved.remove(*key);
    // The terminal's approval of the reversal is kept before the till
    // acknowledges it: a till that dies then never books the reversed
    // number, nor the reversal's own slip, at its next start.
    const QPointer<CardSaleLifecycle> self(this);
    const auto noted = std::make_shared<bool>(false);
    const QString terminal = reversalKey(sale);
    ZvtSocket::StatusHook keepReversal = [self, noted, terminal, number](const ZvtStatusInformation &info) {
        if (!self || info.resultCode != 0)
            return;
        const std::optional<int> slip = info.receiptNumber ? std::optional(int(*info.receiptNumber)) : std::nullopt;
        self->m_uses.store.noteReversal(terminal, number, slip, info.terminalId.value_or(QString()));
        *noted = true;
    };
    const PaymentTerminalResult result = co_await zvt->reversal(number, std::move(keepReversal));
    if (!self)
        co_return result;
    const QJsonObject &raw = result.raw();
    const bool refusedByTerminal = result.status() == PaymentTerminalStatus::notConfigured ||
                                   result.status() == PaymentTerminalStatus::cancelled ||
                                   raw.contains(QStringLiteral("abortCode")) || raw.contains(QStringLiteral("nackCode")) ||
                                   raw.contains(QStringLiteral("resultCode"));
    if (!*noted && (result.isSuccess() || !refusedByTerminal)) {
        // Reversed, or maybe: never booked for any sale of this till; nor
        // the reversal's own slip.
        const std::optional<int> slip = result.isSuccess() && result.transactionCode()
                                            ? std::optional(result.transactionCode()->toInt())
                                            : std::nullopt;
        // The ID the terminal reported with it, else the one the sale knows.
        QString terminalId = raw.value(QStringLiteral("statusInformation")).toObject().value(QStringLiteral("terminalId")).toString();
        if (const TerminalIdentity ran = terminalOf(open->job); terminalId.isEmpty() && ran.hasId())
            terminalId = ran.terminalIds.first();
        m_uses.store.noteReversal(terminal, number, slip, terminalId);
    }
    // A checkout holding this sale beneath the terminal functions shows what became of it.
    const struct Announce {
        QPointer<CardSaleLifecycle> self;
        ~Announce()
        {
            if (self)
                emit self->openSalesChanged();
        }
    } announce{self};
    if (result.isSuccess()) {
        qCInfo(lcPayment).noquote() << QStringLiteral("Open card payment reversed (receipt %1); nothing booked").arg(number);
        forget(*key);
    } else if (result.status() == PaymentTerminalStatus::notConfigured) {
        // The terminal was never reached: nothing left, the sale is as it was.
        m_uses.store.restore(before);
        if (before.approved())
            m_approved.insert(*key, open->job);
    } else if (refusedByTerminal && !*noted) {
        // The terminal answered with a refusal of its own (a result code, a
        // negative acknowledgement, an abort): it reversed nothing, the
        // charge stands and the sale is held as it was before.
        qCWarning(lcPayment).noquote() << QStringLiteral("Reversal of receipt %1 refused by the terminal; the charge stands").arg(number);
        // A number an earlier reversal went out for unconfirmed may be gone
        // already: then the refusal says nothing of the charge.
        const bool earlier = before.reversedReceiptNumber() == number;
        m_uses.store.restore(before);
        if (before.approved())
            m_approved.insert(*key, open->job);
        co_return PaymentTerminalResult::failed(reversalRefusedText(number, raw, earlier), raw);
    } else {
        // The charge may be reversed or may stand: only the terminal shows
        // which, and the hold says so.
        qCWarning(lcPayment).noquote() << QStringLiteral("Reversal of receipt %1 not confirmed; the sale stays unclear").arg(number);
        if (!refusedByTerminal)
            m_uses.store.markUnclear(*key, reversalUnconfirmedText(number));
    }
    co_return result;
}

bool CardSaleLifecycle::markNotCharged(const BranchId &branchId, const SeatId &seatId,
                                       const std::optional<QString> &cartId)
{
    const std::optional<QString> key = openKey(branchId, seatId, cartId);
    const std::optional<OpenCardSale> open = this->open(branchId, seatId, cartId);
    if (!key || !open || open->approved)
        return false;
    qCInfo(lcPayment).noquote() << "Card sale of unknown outcome marked as not charged";
    forget(*key);
    return true;
}

QCoro::Task<BookingDecision> CardSaleLifecycle::decide(BookingJob job)
{
    BookingDecision decision;
    if (!job.cardSale || !job.saleApproved)
        co_return decision;
    // An approval for another amount than asked, or for none the till could
    // read, is booked on no bill: its reversal is offered instead.
    if (const std::optional<QString> other = otherAmountCharged(job)) {
        qCWarning(lcPayment).noquote() << "Approved card sale not booked: the approval names another amount than asked";
        co_return BookingDecision{BookingDecision::Kind::OtherAmount, *other, std::nullopt};
    }
    // A receipt this till reversed since (by hand, in the terminal
    // functions), a reversal's own slip, or the number of another open sale
    // is no charge of this sale to book.
    if (const std::optional<int> number = job.cardSale->receiptNumber) {
        const TerminalJournal journal(m_uses.preferences);
        QString why = reversedRefusal(job, *number, journal);
        if (why.isEmpty()) {
            if (const std::optional<OpenCardSale> other = otherSaleNaming(job, *number, journal))
                why = otherSaleText(*number, *other, QStringLiteral("gebucht"));
        }
        if (!why.isEmpty()) {
            qCWarning(lcPayment).noquote() << "Approved card sale not booked: receipt" << *number << "is not its own";
            co_return BookingDecision{BookingDecision::Kind::ReceiptTaken, why, std::nullopt};
        }
    }
    const std::optional<QString> mismatch = co_await chargeMismatch(m_uses.carts, job);
    if (mismatch)
        co_return BookingDecision{BookingDecision::Kind::ChargeMismatch, *mismatch, std::nullopt};
    const std::optional<qint64> charged = terminalChargedCents(job);
    decision.chargedAmount = roundMoney(*charged / 100.0);
    co_return decision;
}

QCoro::Task<bool> CardSaleLifecycle::receiptNumberFree(PaymentRun &run, BookingOutcome &outcome)
{
    if (!run.job().saleApproved || !confirmedAtTerminal(run.job()))
        co_return true;
    const QPointer<PaymentRun> guard(&run);
    QPointer<CardSaleLifecycle> self(this);
    const QString storeKey = PendingBookings::keyOf(run.job().request.idempotencyKey);
    const auto refuse = [&](const QString &text) {
        m_uses.store.markUnclear(storeKey, text);
        outcome.saleUnclear = true;
        outcome.error = text;
    };
    const QString typed = run.job().request.transactionCode.value_or(QString());
    const int number = typed.toInt();
    // The terminal is asked first: the last number it issued (one ahead of
    // it is a typo: booked, it would take the next guest's number from
    // them) and the ID it reports (what the number is checked against
    // where the sale's own record named none). A terminal that does not
    // answer confirms nothing: the number is not booked on a guess. A
    // number the terminal has confirmed already (a booking asked again)
    // is not asked about again: the terminal names only its last receipt.
    TerminalAnswer answer;
    if (!run.job().receiptChecked) {
        answer = co_await askTerminal(run.job());
        if (!self || !guard)
            co_return false;
    }
    if (answer.terminal && !answer.answered) {
        qCWarning(lcPayment).noquote() << "Receipt number" << typed << "not checked: the terminal did not answer";
        refuse(notCheckedText(number));
        co_return false;
    }
    // Checked as what the terminal says it is. A number typed just now
    // goes to the server naming that too, kept as it goes (a booking asked
    // again with its key must be the very request); one that may have been
    // sent before goes as it went.
    // The journal as the terminal's answer left it, read once for the check.
    const TerminalJournal journal(m_uses.preferences);
    const BookingJob job = withTerminalRead(run.job(), answer, journal);
    if (run.job().receiptJustTyped) {
        run.m_job = job;
        m_uses.store.keep(job, run.fingerprint());
    }
    if (answer.lastNumber && receiptNotYetIssued(number, *answer.lastNumber)) {
        qCWarning(lcPayment).noquote() << "Receipt number" << typed << "not issued by the terminal yet; last" << *answer.lastNumber;
        refuse(QStringLiteral("Beleg-Nr. %1 hat das Terminal noch nicht vergeben (zuletzt Beleg-Nr. %2) – bitte die "
                              "Beleg-Nr. am Terminal prüfen")
                   .arg(typed)
                   .arg(*answer.lastNumber));
        co_return false;
    }
    // What the terminal is now known to be may name a reversal of this
    // number, or another hold of it, that its address alone did not.
    QString taken = reversedRefusal(job, number, journal);
    if (taken.isEmpty()) {
        if (const std::optional<OpenCardSale> other = otherSaleNaming(job, number, journal))
            taken = otherSaleText(number, *other, QStringLiteral("gebucht"));
    }
    if (!taken.isEmpty()) {
        qCWarning(lcPayment).noquote() << "Receipt number" << typed << "is not the sale's own";
        refuse(taken);
        co_return false;
    }
    const ReceiptCheck check = co_await receiptNumberBooked(m_uses.api, job);
    const std::optional<QString> invoice = check.invoice;
    if (!self || !guard)
        co_return false;
    if (invoice) {
        qCWarning(lcPayment).noquote() << "Receipt number already booked on invoice" << *invoice;
        refuse(QStringLiteral("Beleg-Nr. %1 ist bereits auf Rechnung %2 gebucht – bitte die Beleg-Nr. am Terminal prüfen")
                   .arg(typed, *invoice));
        co_return false;
    }
    // Where the terminal's answer names the typed number as its last
    // receipt, it confirms the number only by all it says of it: the sale's
    // amount (what its approval named, else the slip's typed amount), under
    // an ID of the sale's terminal. An approval it never completed names the
    // number with 0,00, and a number it names for another amount is another
    // charge: neither is this sale's; an answer that names no receipt at
    // all confirms nothing. (The terminal names only its last receipt: a
    // number behind it is judged by the checks above.)
    const std::optional<qint64> cents = terminalChargedCents(job);
    if (answer.terminal && (!answer.lastNumber || answer.lastNumber == number)) {
        const QStringList ids = journal.withKnownIds(terminalOf(job)).terminalIds;
        const bool sameTerminal = answer.terminalId.isEmpty() || ids.isEmpty() || ids.contains(answer.terminalId);
        const bool charged = answer.amountCents.value_or(0) > 0 && (!cents || answer.amountCents == cents);
        if (!charged || !sameTerminal) {
            qCWarning(lcPayment).noquote()
                << QStringLiteral("Receipt number %1 not confirmed: the terminal names it for %2 cents (terminal %3)")
                       .arg(typed, answer.amountCents ? QString::number(*answer.amountCents) : QStringLiteral("no"),
                            answer.terminalId);
            refuse(notConfirmedText(number, cents.value_or(job.cardSale->request.amountCents())));
            co_return false;
        }
    }
    // Kept checked before the booking leaves, once the amount it books at
    // was known to the check: a booking resumed at the next start is sent
    // as it is only then. (Without an amount the gate books nothing; the
    // slip's amount typed later is checked with the terminal again.)
    if (cents && !run.job().receiptChecked) {
        run.m_job.receiptChecked = true;
        m_uses.store.keep(run.m_job, run.fingerprint());
    }
    co_return true;
}

QCoro::Task<CardSaleLifecycle::TerminalAnswer> CardSaleLifecycle::askTerminal(BookingJob job)
{
    std::shared_ptr<PaymentTerminalProvider> provider = job.cardSale->provider;
    if (!provider)
        provider = co_await terminalProvider(m_uses.terminals, m_uses.zvtTerminals, job.cardSale->providerId, job.branchId);
    auto *zvt = dynamic_cast<ZvtTerminalService *>(provider.get());
    if (!zvt)
        co_return TerminalAnswer{};
    const ZvtTerminalService::LastReceipt last = co_await zvt->lastIssuedReceipt();
    if (!last.answered)
        qCWarning(lcPayment).noquote() << "The terminal did not answer the question for its last receipt number";
    co_return TerminalAnswer{true, last.answered, last.number, last.amountCents, last.terminalId};
}

void CardSaleLifecycle::holdApproved(const BookingJob &job, bool refused, bool paidElsewhere)
{
    const QString storeKey = PendingBookings::keyOf(job.request.idempotencyKey);
    m_approved.insert(storeKey, job);
    if (refused)
        m_uses.store.markRefused(storeKey, paidElsewhere);
}

bool CardSaleLifecycle::holdUnchecked(const StoredBooking &stored)
{
    const std::optional<BookingJob> job = stored.cardSaleJob();
    if (!job || !stored.approved() || !confirmedAtTerminal(*job) || job->receiptChecked)
        return false;
    // A number the waiter typed whose check the till's end cut short (the
    // question not sent, its answer not in, the checks after it not done):
    // nothing confirmed it, so it is held again and named, never sent.
    const QString typed = job->request.transactionCode.value_or(QStringLiteral("?"));
    const QString reason = QStringLiteral("Beleg-Nr. %1 nicht geprüft, die Kasse wurde während der Prüfung beendet – "
                                          "bitte am Terminal prüfen und erneut eingeben")
                               .arg(typed);
    qCWarning(lcPayment).noquote() << "Typed receipt number" << typed << "kept unchecked; held again";
    m_approved.remove(stored.storeKey());
    m_uses.store.markUnclear(stored.storeKey(), reason);
    const QString seat = stored.seatName(stored.seatId().key());
    emit notice(PaymentNotice{unclearSaleText(seat) + u'\n' + reason, MessageKind::Error, std::chrono::milliseconds(10000)});
    return true;
}

bool CardSaleLifecycle::announceUnclear(const StoredBooking &stored)
{
    if (!stored.isCardSale() || stored.approved())
        return false;
    // Sent to the terminal, and the till ended before it knew the outcome:
    // only the terminal can tell whether the card was charged.
    const QString seat = stored.seatName(stored.seatId().key());
    qCWarning(lcPayment).noquote() << "Card sale of unknown outcome at seat" << seat;
    const QString reason = stored.unclearReason();
    emit notice(PaymentNotice{unclearSaleText(seat) + (reason.isEmpty() ? QString() : u'\n' + reason),
                              MessageKind::Error, std::chrono::milliseconds(10000)});
    return true;
}

}  // namespace velquarin
