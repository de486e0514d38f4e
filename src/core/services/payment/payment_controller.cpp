#include "services/payment/payment_controller.h"

#include "config/api_config.h"
#include "error/domain_error.h"
#include "models/ids.h"
#include "models/user.h"
#include "network/api_client.h"
#include "network/api_error.h"
#include "platform/share_sheet.h"
#include "services/printing/printer_provider.h"
#include "services/cart/cart_service.h"
#include "services/printing/invoice_pdf_print_service.h"
#include "services/kitchen/kitchen_dispatcher.h"
#include "services/kitchen/kitchen_tickets.h"
#include "services/order_service.h"
#include "services/voucher_service.h"
#include "services/payment/checkout_answer.h"
#include "services/pos_settings_service.h"
#include "services/terminal/payment_provider_registry.h"
#include "services/terminal/zvt_protocol.h"
#include "services/terminal/zvt_terminal_directory.h"
#include "services/terminal/zvt_terminal_service.h"
#include "services/printing/unified_printer_service.h"
#include "utils/async.h"
#include "utils/logging.h"
#include "utils/money.h"
#include "utils/preferences.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QUrl>
#include <QUuid>

#include <QCoro/QCoroSignal>

#include <cmath>

VQ_LOGGER(lcPayment, "CheckoutScreen")

namespace velquarin {

namespace {

const QString kStillBooked = QStringLiteral("\nRechnung wurde trotzdem erstellt.");
const QString kKitchenFailed = QStringLiteral("Küchenbon konnte nicht gedruckt werden");

// "2× Wiener Schnitzel, 1× Cola": the units of `unsent` that `printed` did
// not put on paper, for the waiter to pass on by hand.
QString unitsNotPrinted(const std::vector<CartItem> &unsent, const std::vector<PrintedUnits> &printed)
{
    QStringList parts;
    for (const CartItem &line : unsent) {
        qint64 missing = line.quantity;
        for (const PrintedUnits &p : printed) {
            const bool same = line.lineId ? p.lineId == line.lineId
                                          : (!p.lineId && p.productId == line.productId && p.sideKey == sideIdKey(line) &&
                                             p.notes == line.notes);
            if (same)
                missing -= p.units;
        }
        if (missing > 0)
            parts << QStringLiteral("%1× %2").arg(missing).arg(line.productName);
    }
    return parts.join(QStringLiteral(", "));
}

QString cartKey(const BookingJob &job)
{
    return QStringLiteral("cart_%1_%2").arg(job.branchId.toPrefKey(), job.seatId.toPrefKey());
}

QJsonArray linesFingerprint(const std::optional<Cart> &cart)
{
    QJsonArray out;
    if (!cart)
        return out;
    for (const CartItem &line : cart->items)
        out.append(QJsonArray{line.lineId.value_or(QString()), line.productId, line.quantity, line.price,
                              sideIdKey(line), line.notes.value_or(QString())});
    return out;
}

const QString kPendingPrefix = QStringLiteral("pending_checkout_");
const QString kRedemptionPrefix = QStringLiteral("pending_voucher_redeem_");

QJsonObject parsedRecord(const std::optional<QString> &text)
{
    return text ? QJsonDocument::fromJson(text->toUtf8()).object() : QJsonObject{};
}

// The cart a booking record was sent for (the split part's cart for a split).
std::optional<QString> recordCartId(const QJsonObject &record)
{
    const QJsonValue id = record.value(QStringLiteral("body")).toObject().value(QStringLiteral("cartId"));
    return id.isString() ? std::optional(id.toString()) : std::nullopt;
}

// The seat and branch of a kept booking: kept as the route gave them, read
// in any spelling a till ever wrote.
BranchId recordBranch(const QJsonObject &record) { return BranchId::from(record.value(QStringLiteral("branchId")).toString()); }
SeatId recordSeat(const QJsonObject &record) { return SeatId::from(record.value(QStringLiteral("seatId")).toString()); }

bool recordIsOf(const QJsonObject &record, const BranchId &branchId, const SeatId &seatId)
{
    return recordBranch(record) == branchId && recordSeat(record) == seatId;
}

// A card sale kept from before its command left for the terminal.
bool recordIsCardSale(const QJsonObject &record) { return record.value(QStringLiteral("card")).isObject(); }
bool recordApproved(const QJsonObject &record) { return record.value(QStringLiteral("approved")).toBool(); }
// The terminal reported an approval of the sale (kept before the till
// acknowledged it), whether or not the sale completed.
bool recordApprovalSeen(const QJsonObject &record) { return record.value(QStringLiteral("approvalSeen")).toBool(); }
// A reversal of the sale was sent to the terminal (kept before it left).
bool recordReversalSent(const QJsonObject &record) { return record.value(QStringLiteral("reversal")).isObject(); }
QString recordUnclearReason(const QJsonObject &record) { return record.value(QStringLiteral("unclear")).toString(); }

// A sale whose approval the waiter read off the terminal.
bool confirmedAtTerminal(const BookingJob &job)
{
    return job.request.paymentDetails && job.request.paymentDetails->value(QStringLiteral("confirmedAtTerminal")).toBool();
}

// The terminal's approval as the booking sends it: transaction code, tip
// and the payment details.
void applyApproval(BookingJob &job, const PaymentTerminalResult &result);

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

}  // namespace

namespace {
void applyApproval(BookingJob &job, const PaymentTerminalResult &result)
{
    CardSale &sale = *job.cardSale;
    job.saleApproved = true;
    CheckoutRequest &r = job.request;
    r.transactionCode = result.transactionCode();
    const double totalTip = sale.dialogTip + result.tipAmount().value_or(0);
    r.tipAmount = totalTip > 0 ? std::optional(totalTip) : std::nullopt;
    QJsonObject details{{QStringLiteral("provider"), sale.displayName}};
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
    r.paymentDetails = details.size() >= 2 ? std::optional(details) : std::nullopt;
}
}  // namespace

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

bool BookingJob::isDepositReturn() const
{
    return seatId.kind() == SeatKind::DepositReturn;
}

ReceiptContext receiptContextOf(const BookingJob &job)
{
    ReceiptContext c;
    if (job.cart)
        c.localLines = job.cart->items;
    c.voucherCode = job.voucherCode;
    c.voucherAmount = job.voucherAmount;
    c.paymentMethodName = job.paymentMethodName;
    c.kioskMode = job.kioskMode;
    return c;
}

// ---- PaymentRun -------------------------------------------------------------

PaymentRun::PaymentRun(BookingJob job, QString fingerprint, QObject *parent)
    : QObject(parent), m_job(std::move(job)), m_fingerprint(std::move(fingerprint))
{
}

void PaymentRun::setStatus(const QString &status)
{
    m_status = status;
    emit statusChanged(status);
}

void PaymentRun::finish(BookingOutcome outcome)
{
    m_outcome = std::move(outcome);
    m_finished = true;
    emit finished();
}

QCoro::Task<BookingOutcome> PaymentRun::result(QPointer<PaymentRun> run)
{
    if (run && !run->isFinished())
        co_await qCoro(run.data(), &PaymentRun::finished);
    if (!run)
        throw DomainError("Zahlung nicht mehr verfügbar");
    const BookingOutcome outcome = run->outcome();
    co_return outcome;
}

// ---- PaymentController -----------------------------------------------------

PaymentController::PaymentController(Uses uses, QObject *parent) : QObject(parent), m_uses(uses) {}

PaymentController::~PaymentController()
{
    if (runningJobs() > 0)
        qCWarning(lcPayment).noquote() << QStringLiteral("%1 Zahlungsschritte laufen beim Beenden noch").arg(runningJobs());
}

ShareSheet &PaymentController::shareSheet()
{
    if (!m_shareSheet)
        m_shareSheet = std::make_unique<ClipboardShareSheet>();
    return *m_shareSheet;
}

void PaymentController::setShareSheet(std::unique_ptr<ShareSheet> sheet) { m_shareSheet = std::move(sheet); }

LinkOpener &PaymentController::linkOpener()
{
    if (!m_linkOpener)
        m_linkOpener = std::make_unique<XdgLinkOpener>();
    return *m_linkOpener;
}

void PaymentController::setLinkOpener(std::unique_ptr<LinkOpener> opener) { m_linkOpener = std::move(opener); }

QString PaymentController::pendingKey(const QString &idempotencyKey) { return kPendingPrefix + idempotencyKey; }

QList<QPair<QString, QJsonObject>> PaymentController::storedBookings() const
{
    QList<QPair<QString, QJsonObject>> out;
    for (const QString &key : m_uses.preferences.keys()) {
        if (key.startsWith(kPendingPrefix))
            out.append({key, parsedRecord(m_uses.preferences.getString(key))});
    }
    return out;
}

void PaymentController::updateStored(const QString &storeKey, const QJsonObject &changes)
{
    QJsonObject record = parsedRecord(m_uses.preferences.getString(storeKey));
    if (record.isEmpty())
        return;
    for (auto it = changes.begin(); it != changes.end(); ++it)
        record.insert(it.key(), it.value());
    m_uses.preferences.setString(storeKey, QString::fromUtf8(QJsonDocument(record).toJson(QJsonDocument::Compact)));
    if (!m_uses.preferences.sync())
        qCWarning(lcPayment).noquote() << "Buchungsschlüssel konnte nicht gespeichert werden";
}

void PaymentController::forgetStored(const QString &storeKey)
{
    m_approved.remove(storeKey);
    m_uses.preferences.remove(storeKey);
    m_uses.preferences.sync();
}

QString PaymentController::bookedKey(const QString &fingerprint, const BookingJob &job)
{
    // A booked part does not stand for the next part of the same units:
    // that is another guest's payment. A part not yet confirmed keeps its
    // key by the fingerprint alone, so picking it again asks for it again.
    return job.splitPart ? fingerprint + u'/' + *job.splitPart : fingerprint;
}

QString PaymentController::fingerprintOf(const BookingJob &job)
{
    CheckoutRequest request = job.request;
    request.idempotencyKey.clear();
    QJsonObject body = OrderService::checkoutBody(request);
    body.remove(QStringLiteral("idempotencyKey"));
    const QJsonObject all{{QStringLiteral("kind"), int(job.kind)},
                          {QStringLiteral("branch"), job.branchId.key()},
                          {QStringLiteral("body"), body},
                          {QStringLiteral("lines"), linesFingerprint(job.cart)},
                          {QStringLiteral("amountDue"), std::llround(job.amountDue * 100)}};
    return QString::fromLatin1(
        QCryptographicHash::hash(QJsonDocument(all).toJson(QJsonDocument::Compact), QCryptographicHash::Sha1).toHex());
}

std::optional<PendingBooking> PaymentController::pendingBooking(const BranchId &branchId, const SeatId &seatId) const
{
    for (const auto &[storeKey, stored] : storedBookings()) {
        if (!recordIsOf(stored, branchId, seatId))
            continue;
        PendingBooking p{stored.value(QStringLiteral("fingerprint")).toString(),
                         stored.value(QStringLiteral("idempotencyKey")).toString(),
                         stored.value(QStringLiteral("body")).toObject(), recordApproved(stored)};
        if (!p.fingerprint.isEmpty() && !p.idempotencyKey.isEmpty())
            return p;
    }
    return std::nullopt;
}

PaymentRun *PaymentController::start(BookingJob job)
{
    // Runs that ended before this start have been read by whoever waited.
    for (PaymentRun *old : findChildren<PaymentRun *>(Qt::FindDirectChildrenOnly)) {
        if (old->isFinished())
            old->deleteLater();
    }
    const QString fingerprint = fingerprintOf(job);
    if (const auto running = m_running.value(fingerprint)) {
        qCInfo(lcPayment).noquote() << "Checkout already running - joining it";
        return running;
    }
    auto *run = new PaymentRun(std::move(job), fingerprint, this);
    if (const auto booked = m_booked.constFind(bookedKey(fingerprint, job)); booked != m_booked.constEnd()) {
        qCInfo(lcPayment).noquote() << "Checkout already booked - not booking again";
        BookingOutcome outcome;
        outcome.state = BookingOutcome::State::Booked;
        outcome.answer = *booked;
        outcome.repeated = true;
        run->finish(std::move(outcome));
        return run;
    }
    const BookingJob &started = run->job();
    if (!started.saleApproved) {
        if (const auto open = openCardSale(started.branchId, started.seatId, started.request.cartId)) {
            // The guest has paid by card already (or may have); another
            // payment or sale would take the money twice.
            BookingOutcome outcome;
            outcome.approvedUnbooked = open->approved;
            outcome.saleUnclear = !open->approved;
            outcome.error = open->approved
                                ? QStringLiteral("Eine genehmigte Kartenzahlung dieses Tisches ist noch nicht gebucht")
                                : QString();
            run->finish(std::move(outcome));
            return run;
        }
    }
    if (started.cardSale && !started.saleApproved && started.request.cartId && !started.isPart()) {
        if (const auto booked = m_bookedCarts.constFind(*started.request.cartId); booked != m_bookedCarts.constEnd()) {
            // Paid a moment ago (by a booking this screen did not see): the
            // terminal must not be asked for the same bill again.
            qCWarning(lcPayment).noquote() << "Card sale refused: the cart is booked already";
            BookingOutcome outcome;
            outcome.saleStatus = PaymentTerminalStatus::failed;
            outcome.error = QStringLiteral("Dieser Tisch ist bereits bezahlt (Rechnung %1) – keine neue Kartenzahlung")
                                .arg(invoiceNumberOf(*booked));
            run->finish(std::move(outcome));
            return run;
        }
    }
    m_running.insert(fingerprint, run);
    runDetached(this->run(run));
    return run;
}

bool PaymentController::isRunning(const QString &idempotencyKey) const
{
    return std::any_of(m_running.cbegin(), m_running.cend(), [&idempotencyKey](const QPointer<PaymentRun> &r) {
        return r && r->job().request.idempotencyKey == idempotencyKey;
    });
}

std::optional<QString> PaymentController::openSaleKey(const BranchId &branchId, const SeatId &seatId,
                                                      const std::optional<QString> &cartId) const
{
    for (const auto &[storeKey, stored] : storedBookings()) {
        if (!recordIsCardSale(stored) || !recordIsOf(stored, branchId, seatId) || recordCartId(stored) != cartId)
            continue;
        // A sale running right now is joined by the same checkout, not held.
        if (!isRunning(stored.value(QStringLiteral("idempotencyKey")).toString()))
            return storeKey;
    }
    return std::nullopt;
}

std::optional<OpenCardSale> PaymentController::openCardSale(const BranchId &branchId, const SeatId &seatId,
                                                            const std::optional<QString> &cartId) const
{
    const std::optional<QString> key = openSaleKey(branchId, seatId, cartId);
    if (!key)
        return std::nullopt;
    const QJsonObject record = parsedRecord(m_uses.preferences.getString(*key));
    std::optional<BookingJob> job = jobFromRecord(record);
    if (!job)
        return std::nullopt;
    if (const auto it = m_approved.constFind(*key); it != m_approved.constEnd() && recordApproved(record))
        job = *it;  // with the provider the sale ran on
    OpenCardSale open{*job, recordApproved(record), record.value(QStringLiteral("bookingRefused")).toBool(),
                      recordUnclearReason(record), std::nullopt};
    if (recordApprovalSeen(record) && !recordReversalSent(record))
        open.reportedReceiptNumber = job->cardSale->receiptNumber;
    return open;
}

std::optional<BookingJob> PaymentController::approvedBooking(const BranchId &branchId, const SeatId &seatId,
                                                             const std::optional<QString> &cartId) const
{
    const std::optional<OpenCardSale> open = openCardSale(branchId, seatId, cartId);
    if (!open || !open->approved)
        return std::nullopt;
    return open->job;
}

PaymentRun *PaymentController::rebook(const BranchId &branchId, const SeatId &seatId,
                                      const std::optional<QString> &cartId, std::optional<int> receiptNumber)
{
    std::optional<OpenCardSale> open = openCardSale(branchId, seatId, cartId);
    if (!open)
        return nullptr;
    BookingJob job = open->job;
    if (!open->approved) {
        if (!receiptNumber)
            return nullptr;
        // The waiter read the approval off the terminal: book it with that
        // receipt number, under the key the sale was kept with.
        job.saleApproved = true;
        job.cardSale->receiptNumber = *receiptNumber;
        job.request.transactionCode = QString::number(*receiptNumber);
        QJsonObject details = job.request.paymentDetails.value_or(QJsonObject{});
        details.insert(QStringLiteral("provider"), job.cardSale->displayName);
        details.insert(QStringLiteral("confirmedAtTerminal"), true);
        job.request.paymentDetails = details;
        storePending(job, fingerprintOf(job));
    }
    return start(std::move(job));
}

QCoro::Task<PaymentTerminalResult> PaymentController::reverseOpenSale(BranchId branchId, SeatId seatId,
                                                                       std::optional<QString> cartId,
                                                                       std::optional<int> receiptNumber)
{
    const std::optional<QString> key = openSaleKey(branchId, seatId, cartId);
    const std::optional<OpenCardSale> open = openCardSale(branchId, seatId, cartId);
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
    for (const auto &running : std::as_const(m_running)) {
        if (running && running->job().branchId == branchId && running->job().seatId == seatId)
            co_return PaymentTerminalResult::failed(QStringLiteral("Die Buchung läuft gerade – bitte warten"));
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
    const QJsonObject before = parsedRecord(m_uses.preferences.getString(*key));
    updateStored(*key, QJsonObject{{QStringLiteral("approved"), false},
                                   {QStringLiteral("reversal"), QJsonObject{{QStringLiteral("receiptNumber"), number}}},
                                   {QStringLiteral("unclear"),
                                    QStringLiteral("Storno der Beleg-Nr. %1 wurde an das Terminal gesendet – ob es "
                                                   "ausgeführt wurde, zeigt nur das Terminal")
                                        .arg(number)}});
    m_approved.remove(*key);
    const PaymentTerminalResult result = co_await zvt->reversal(number);
    if (result.isSuccess()) {
        qCInfo(lcPayment).noquote() << QStringLiteral("Open card payment reversed (receipt %1); nothing booked").arg(number);
        forgetStored(*key);
    } else if (result.status() == PaymentTerminalStatus::notConfigured) {
        // The terminal was never reached: nothing left, the sale is as it was.
        m_uses.preferences.setString(*key, QString::fromUtf8(QJsonDocument(before).toJson(QJsonDocument::Compact)));
        if (!m_uses.preferences.sync())
            qCWarning(lcPayment).noquote() << "Buchungsschlüssel konnte nicht gespeichert werden";
        if (recordApproved(before))
            m_approved.insert(*key, open->job);
    } else {
        qCWarning(lcPayment).noquote() << QStringLiteral("Reversal of receipt %1 not confirmed; the sale stays unclear").arg(number);
    }
    co_return result;
}

bool PaymentController::markNotCharged(const BranchId &branchId, const SeatId &seatId, const std::optional<QString> &cartId)
{
    const std::optional<QString> key = openSaleKey(branchId, seatId, cartId);
    const std::optional<OpenCardSale> open = openCardSale(branchId, seatId, cartId);
    if (!key || !open || open->approved)
        return false;
    qCInfo(lcPayment).noquote() << "Card sale of unknown outcome marked as not charged";
    forgetStored(*key);
    return true;
}

void PaymentController::resend(const BranchId &branchId, const SeatId &seatId, const std::optional<QString> &cartId)
{
    const std::optional<QString> key = openSaleKey(branchId, seatId, cartId);
    if (key && recordApproved(parsedRecord(m_uses.preferences.getString(*key))))
        trackBackground(resumeBooking(*key));
}

QJsonObject PaymentController::approvedRecord(const BookingJob &job)
{
    const CardSale &sale = *job.cardSale;
    QJsonObject card{{QStringLiteral("providerId"), sale.providerId},
                     {QStringLiteral("displayName"), sale.displayName},
                     {QStringLiteral("branchId"), job.branchId.toPrefKey()},
                     {QStringLiteral("seatId"), job.seatId.toPrefKey()},
                     {QStringLiteral("receiptMode"), job.receiptMode},
                     {QStringLiteral("kioskMode"), job.kioskMode},
                     {QStringLiteral("voucherAmount"), job.voucherAmount},
                     {QStringLiteral("grossTotal"), job.grossTotal},
                     {QStringLiteral("amountDue"), job.amountDue},
                     {QStringLiteral("paymentMethodName"), job.paymentMethodName},
                     {QStringLiteral("staffId"), job.staffId.key()},
                     {QStringLiteral("staffName"), job.staffName},
                     {QStringLiteral("amount"), sale.request.amount},
                     {QStringLiteral("dialogTip"), sale.dialogTip}};
    if (sale.receiptNumber)
        card.insert(QStringLiteral("receiptNumber"), *sale.receiptNumber);
    if (job.cart)
        card.insert(QStringLiteral("cart"), job.cart->toJson());
    if (job.seatName)
        card.insert(QStringLiteral("seatName"), *job.seatName);
    if (job.voucherCode)
        card.insert(QStringLiteral("voucherCode"), *job.voucherCode);
    if (job.voucherType)
        card.insert(QStringLiteral("voucherType"), *job.voucherType);
    return card;
}

std::optional<BookingJob> PaymentController::jobFromRecord(const QJsonObject &record)
{
    if (!recordIsCardSale(record))
        return std::nullopt;
    const QJsonObject c = record.value(QStringLiteral("card")).toObject();
    BookingJob job;
    job.request = OrderService::checkoutRequest(record.value(QStringLiteral("body")).toObject());
    if (job.request.idempotencyKey.isEmpty())
        return std::nullopt;
    job.saleApproved = recordApproved(record);
    CardSale sale;
    sale.request.amount = c.value(QStringLiteral("amount")).toDouble();
    sale.dialogTip = c.value(QStringLiteral("dialogTip")).toDouble();
    sale.providerId = c.value(QStringLiteral("providerId")).toString();
    sale.displayName = c.value(QStringLiteral("displayName")).toString();
    if (c.value(QStringLiteral("receiptNumber")).isDouble())
        sale.receiptNumber = c.value(QStringLiteral("receiptNumber")).toInt();
    job.cardSale = sale;
    job.branchId = recordBranch(c);
    job.seatId = recordSeat(c);
    job.receiptMode = c.value(QStringLiteral("receiptMode")).toString();
    job.kioskMode = c.value(QStringLiteral("kioskMode")).toBool();
    job.voucherAmount = c.value(QStringLiteral("voucherAmount")).toDouble();
    job.grossTotal = c.value(QStringLiteral("grossTotal")).toDouble();
    job.amountDue = c.value(QStringLiteral("amountDue")).toDouble();
    job.paymentMethodName = c.value(QStringLiteral("paymentMethodName")).toString();
    job.staffId = StaffId::from(c.value(QStringLiteral("staffId")).toString());
    job.staffName = c.value(QStringLiteral("staffName")).toString();
    if (c.value(QStringLiteral("cart")).isObject()) {
        try {
            job.cart = Cart::fromJson(c.value(QStringLiteral("cart")).toObject());
        } catch (...) {
            // The booking matters; the lines only feed the tickets.
        }
    }
    if (c.value(QStringLiteral("seatName")).isString())
        job.seatName = c.value(QStringLiteral("seatName")).toString();
    if (c.value(QStringLiteral("voucherCode")).isString())
        job.voucherCode = c.value(QStringLiteral("voucherCode")).toString();
    if (c.value(QStringLiteral("voucherType")).isString())
        job.voucherType = c.value(QStringLiteral("voucherType")).toString();
    if (job.branchId.isEmpty() || job.seatId.isEmpty())
        return std::nullopt;
    return job;
}

void PaymentController::storePending(const BookingJob &job, const QString &fingerprint, const QJsonObject &extra)
{
    Preferences &prefs = m_uses.preferences;
    QJsonObject record{{QStringLiteral("fingerprint"), fingerprint},
                       {QStringLiteral("idempotencyKey"), job.request.idempotencyKey},
                       {QStringLiteral("body"), OrderService::checkoutBody(job.request)},
                       {QStringLiteral("branchId"), job.branchId.toPrefKey()},
                       {QStringLiteral("seatId"), job.seatId.toPrefKey()},
                       {QStringLiteral("seatName"), job.seatName.value_or(job.seatId.key())}};
    // What a booking resumed at the next start needs to redeem its voucher.
    if (job.voucherCode && !job.voucherCode->isEmpty())
        record.insert(QStringLiteral("voucher"),
                      QJsonObject{{QStringLiteral("code"), *job.voucherCode},
                                  {QStringLiteral("amount"), job.voucherAmount},
                                  {QStringLiteral("type"), job.voucherType.value_or(QString())},
                                  {QStringLiteral("grossTotal"), job.grossTotal},
                                  {QStringLiteral("staffId"), job.staffId.key()},
                                  {QStringLiteral("staffName"), job.staffName}});
    // A card sale, from before its command left: what "Erneut buchen", a
    // reversal and a start after a crash need.
    if (job.cardSale) {
        record.insert(QStringLiteral("approved"), job.saleApproved);
        record.insert(QStringLiteral("card"), approvedRecord(job));
    }
    for (auto it = extra.begin(); it != extra.end(); ++it)
        record.insert(it.key(), it.value());
    prefs.setString(pendingKey(job.request.idempotencyKey),
                    QString::fromUtf8(QJsonDocument(record).toJson(QJsonDocument::Compact)));
    if (!prefs.sync())
        qCWarning(lcPayment).noquote() << "Buchungsschlüssel konnte nicht gespeichert werden";
}

QCoro::Task<std::optional<QString>> PaymentController::receiptNumberBooked(BookingJob job)
{
    const QString code = job.request.transactionCode.value_or(QString());
    if (code.isEmpty())
        co_return std::nullopt;
    const QString provider = job.cardSale ? job.cardSale->displayName : QString();
    try {
        const QString path = QStringLiteral("/api/pos/orders/") + job.branchId.toRoute();
        const QueryParameters query;
        const HttpResponse response = co_await m_uses.api.get(path, query);
        for (const QJsonValue &v : response.object().value(QStringLiteral("orders")).toArray()) {
            const QJsonObject order = v.toObject();
            if (order.value(QStringLiteral("transactionCode")).toVariant().toString() != code ||
                order.value(QStringLiteral("isCanceled")).toBool())
                continue;
            // Receipt numbers are counted per terminal: another terminal's
            // sale may carry the same one.
            const QString other =
                order.value(QStringLiteral("paymentDetails")).toObject().value(QStringLiteral("provider")).toString();
            if (!other.isEmpty() && !provider.isEmpty() && other != provider)
                continue;
            co_return invoiceNumberOf(order);
        }
    } catch (...) {
        // Unknown: the server's own rule decides at the booking.
        qCWarning(lcPayment).noquote() << "Receipt number not checked before the booking:" << errorText(std::current_exception());
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> PaymentController::cartChanged(BookingJob job)
{
    if (!job.request.cartId)
        co_return std::nullopt;
    std::optional<Cart> cart;
    try {
        cart = co_await m_uses.carts.getCart(job.seatId);
    } catch (...) {
        // Unknown: the terminal and the booking go on as they always have.
        qCWarning(lcPayment).noquote() << "Cart not checked before the payment:" << errorText(std::current_exception());
        co_return std::nullopt;
    }
    if (!cart || cart->id != *job.request.cartId) {
        qCWarning(lcPayment).noquote() << "Payment stopped: the cart is no longer open on the server";
        co_return QStringLiteral("Dieser Tisch ist nicht mehr offen (an einer anderen Kasse bezahlt?)");
    }
    // The booking takes the lines the server holds: the card must be charged
    // for the bill the waiter showed, so a table changed meanwhile is not.
    if (!job.isPart() && job.cart && linesFingerprint(cart) != linesFingerprint(job.cart)) {
        qCWarning(lcPayment).noquote() << "Payment stopped: the cart was changed on the server";
        co_return QStringLiteral("Der Tisch wurde an einer anderen Kasse geändert");
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> PaymentController::voucherUsedUp(BookingJob job)
{
    if (job.kind != BookingJob::Kind::Payment || !job.redeemsValueVoucher())
        co_return std::nullopt;
    try {
        const QJsonObject body{{QStringLiteral("orderTotal"), job.grossTotal}, {QStringLiteral("code"), *job.voucherCode}};
        const HttpResponse response = co_await VoucherService(m_uses.api).validate(body);
        const QJsonObject answer = response.data.toObject();
        const QJsonValue redeemable = answer.value(QStringLiteral("redeemableAmount"));
        if (answer.value(QStringLiteral("valid")) == QJsonValue(true) &&
            roundMoney(redeemable.toDouble(0)) >= roundMoney(job.voucherAmount))
            co_return std::nullopt;
    } catch (...) {
        // Unknown: the redemption after the booking decides, as it always has.
        qCWarning(lcPayment).noquote() << "Voucher not checked before the payment:" << errorText(std::current_exception());
        co_return std::nullopt;
    }
    qCWarning(lcPayment).noquote() << "Payment stopped: the voucher no longer pays what the checkout deducted";
    co_return QStringLiteral("Der Gutschein deckt den abgezogenen Betrag nicht mehr (an einer anderen Kasse eingelöst?) – "
                             "bitte neu prüfen");
}

QCoro::Task<bool> PaymentController::runSale(PaymentRun &run, BookingOutcome &outcome)
{
    BookingJob &job = run.m_job;
    CardSale &sale = *job.cardSale;
    run.setStatus(sale.displayName + QStringLiteral(" Zahlung wird gestartet..."));
    // Kept before the command leaves: a till that dies while the terminal
    // works still knows at its next start that a card may be charged.
    job.request.idempotencyKey = QUuid::createUuid().toString(QUuid::WithoutBraces);
    storePending(job, run.fingerprint());
    const QString storeKey = pendingKey(job.request.idempotencyKey);
    // Held here too: the registry may replace the terminal's service meanwhile.
    const std::shared_ptr<PaymentTerminalProvider> provider = sale.provider;
    PaymentRequest request = sale.request;
    QPointer<PaymentController> self(this);
    const BookingJob sent = job;
    request.onApproved = [self, sent](const QJsonObject &statusInformation) {
        // Stored before the terminal learns the till has the approval.
        if (!self)
            return;
        BookingJob approved = sent;
        const QJsonValue number = statusInformation.value(QStringLiteral("receiptNumber"));
        const std::optional<QString> code =
            number.isDouble() ? std::optional(QString::number(number.toInteger())) : std::nullopt;
        applyApproval(approved, PaymentTerminalResult::success(
                                    QJsonObject{{QStringLiteral("statusInformation"), statusInformation}}, code));
        // Not approved before its completion: a till that ends now holds
        // the sale as unclear at its next start, with this data for the
        // waiter to check against the terminal.
        approved.saleApproved = false;
        self->storePending(approved, fingerprintOf(approved),
                           QJsonObject{{QStringLiteral("approvalSeen"), true},
                                       {QStringLiteral("unclear"),
                                        QStringLiteral("Genehmigung des Terminals ohne Abschlussmeldung")}});
        // An approval that came after the sale had ended here (the terminal
        // sent it at the next registration): the waiter hears of it now.
        if (!self->isRunning(sent.request.idempotencyKey)) {
            qCWarning(lcPayment).noquote() << "Approval of an ended card sale received; held as unclear";
            emit self->notice(PaymentNotice{unclearSaleText(sent.seatName.value_or(sent.seatId.key())),
                                            MessageKind::Error, std::chrono::milliseconds(10000)});
        }
    };
    const PaymentTerminalResult result = co_await provider->startSale(request);
    if (!result.isSuccess()) {
        outcome.saleStatus = result.status();
        outcome.error = result.message().value_or(sale.displayName + QStringLiteral(" Zahlung fehlgeschlagen"));
        qCInfo(lcPayment).noquote() << QStringLiteral("%1 sale not approved (%2): %3")
                                           .arg(sale.displayName, toString(result.status()), outcome.error);
        // An approval the terminal reported but did not complete, or an
        // answer that could not be read: the money may be taken. The sale
        // stays open until the waiter has looked at the terminal.
        const bool approvalSeen = recordApprovalSeen(parsedRecord(m_uses.preferences.getString(storeKey)));
        if (approvalSeen || result.raw().value(QStringLiteral("outcomeUnknown")).toBool()) {
            updateStored(storeKey, QJsonObject{{QStringLiteral("approved"), false}, {QStringLiteral("unclear"), outcome.error}});
            outcome.saleUnclear = true;
        } else {
            forgetStored(storeKey);
        }
        co_return false;
    }

    // From here on the guest has paid: only the booking is left, and it is
    // kept until the server confirmed it.
    applyApproval(job, result);
    storePending(job, fingerprintOf(job));
    co_return true;
}

void PaymentController::confirmed(const QJsonObject &record, const QJsonObject &answer)
{
    const std::optional<QString> cartId = recordCartId(record);
    const bool whole = record.value(QStringLiteral("body")).toObject().value(QStringLiteral("splitItems")).toArray().isEmpty();
    if (cartId && whole)
        m_bookedCarts.insert(*cartId, answer);
    emit bookingConfirmed(recordBranch(record), recordSeat(record), cartId.value_or(QString()), answer);
}

QCoro::Task<void> PaymentController::whenIdle()
{
    while (runningJobs() > 0)
        co_await qCoro(this, &PaymentController::idle);
}

void PaymentController::checkIdle()
{
    if (runningJobs() == 0)
        emit idle();
}

void PaymentController::trackBackground(QCoro::Task<void> task)
{
    ++m_background;
    runDetached([](PaymentController *self, QCoro::Task<void> t) -> QCoro::Task<void> {
        try {
            co_await std::move(t);
        } catch (...) {
            qCWarning(lcPayment).noquote() << errorText(std::current_exception());
        }
        --self->m_background;
        self->checkIdle();
    }(this, std::move(task)));
}

void PaymentController::warn(const QString &message)
{
    emit notice(PaymentNotice{message, MessageKind::Warning, std::chrono::milliseconds(5000)});
}

void PaymentController::removeCartKey(const BookingJob &job)
{
    try {
        m_uses.preferences.remove(cartKey(job));
    } catch (...) {
        qCWarning(lcPayment).noquote() << "Error clearing cart:" << errorText(std::current_exception());
    }
}

QCoro::Task<void> PaymentController::run(QPointer<PaymentRun> guard)
{
    PaymentRun &run = *guard;  // the controller's child: it lives until the run has ended
    BookingJob &job = run.m_job;
    Preferences &prefs = m_uses.preferences;
    BookingOutcome outcome;
    const bool saleHere = job.cardSale && !job.saleApproved;

    if (saleHere) {
        // Another till may have paid the table since this checkout loaded
        // it: the terminal is not asked for a bill the server no longer has.
        std::optional<QString> gone = co_await cartChanged(job);
        if (!gone)
            gone = co_await voucherUsedUp(job);
        if (gone) {
            outcome.saleStatus = PaymentTerminalStatus::failed;
            outcome.error = *gone + QStringLiteral(" – keine Kartenzahlung gestartet");
            m_running.remove(run.fingerprint());
            run.finish(outcome);
            checkIdle();
            co_return;
        }
        const bool approved = co_await runSale(run, outcome);
        if (!approved) {
            m_running.remove(run.fingerprint());
            run.finish(outcome);
            checkIdle();
            co_return;
        }
    } else if (!job.saleApproved) {
        // The same checkout asked again (its answer was lost, the server
        // failed) keeps its key; a changed checkout is another booking, and
        // the earlier one keeps its own key until the server answers it.
        job.request.idempotencyKey = QUuid::createUuid().toString(QUuid::WithoutBraces);
        bool asked = false;
        for (const auto &[key, stored] : storedBookings()) {
            const QString kept = stored.value(QStringLiteral("idempotencyKey")).toString();
            if (stored.value(QStringLiteral("fingerprint")).toString() == run.fingerprint() && !kept.isEmpty()) {
                job.request.idempotencyKey = kept;
                asked = true;
            }
        }
        // A first booking only: one asked before may stand on the server.
        // A whole bill is booked with the lines the server holds, so a table
        // changed at another till since this checkout loaded it is not
        // booked for a bill the guest was not shown.
        std::optional<QString> stop;
        if (!asked) {
            if (job.kind == BookingJob::Kind::Payment && !job.isPart())
                stop = co_await cartChanged(job);
            if (!stop)
                stop = co_await voucherUsedUp(job);
        }
        if (stop) {
            outcome.error = *stop + QStringLiteral(". Nichts gebucht.");
            m_running.remove(run.fingerprint());
            run.finish(outcome);
            checkIdle();
            co_return;
        }
        storePending(job, run.fingerprint());
    }
    const QString storeKey = pendingKey(job.request.idempotencyKey);

    // A receipt number the waiter confirmed may be one another invoice
    // carries already (misread, or that sale booked): booking it again would
    // put one charge on two invoices.
    if (job.saleApproved && confirmedAtTerminal(job)) {
        if (const std::optional<QString> invoice = co_await receiptNumberBooked(job)) {
            const QString text = QStringLiteral("Beleg-Nr. %1 ist bereits auf Rechnung %2 gebucht – bitte die "
                                                 "Beleg-Nr. am Terminal prüfen")
                                     .arg(job.request.transactionCode.value_or(QString()), *invoice);
            qCWarning(lcPayment).noquote() << "Receipt number already booked on invoice" << *invoice;
            updateStored(storeKey, QJsonObject{{QStringLiteral("approved"), false}, {QStringLiteral("unclear"), text}});
            outcome.saleUnclear = true;
            outcome.error = text;
            m_running.remove(run.fingerprint());
            run.finish(outcome);
            checkIdle();
            co_return;
        }
    }

    const bool special = job.kind == BookingJob::Kind::SpecialBooking;
    run.setStatus(special ? QStringLiteral("Sonderbuchung wird abgesendet...") : QStringLiteral("Rechnung wird erstellt..."));

    bool refused = false;
    // The table changed or was paid while the terminal ran: the booking
    // would take other lines than the guest paid for, so the charge is held
    // for a reversal at the terminal instead.
    std::optional<QString> changed;
    if (saleHere)
        changed = co_await cartChanged(job);
    try {
        if (changed) {
            refused = true;
            outcome.error = *changed + QStringLiteral(" – die genehmigte Zahlung wurde nicht gebucht. Bitte am Terminal stornieren.");
        } else {
            const CheckoutRequest request = job.request;
            outcome.answer = co_await m_uses.orders.checkout(request);
            outcome.state = BookingOutcome::State::Booked;
        }
    } catch (...) {
        outcome.error = errorText(std::current_exception());
        QString reason;
        refused = OrderService::refusedForGood(std::current_exception(), reason);
        qCWarning(lcPayment).noquote() << (special ? "❌ Special order error:" : "❌ Checkout error:") << outcome.error;
    }

    if (outcome.booked()) {
        // Confirmed: the key has done its work. The voucher's use is kept
        // first, so a till that ends now records it at its next start.
        const QJsonObject record = parsedRecord(prefs.getString(storeKey));
        const std::optional<QString> redemption =
            special || outcome.isSpecialOrder() ? std::nullopt : keepRedemption(job, outcome.answer);
        forgetStored(storeKey);
        m_booked.insert(bookedKey(run.fingerprint(), job), outcome.answer);
        confirmed(record, outcome.answer);
        const QJsonObject &a = outcome.answer;
        if (job.cardSale)
            qCInfo(lcPayment).noquote() << QStringLiteral("%1 ok: tx=%2 tip=%3 invoice=%4")
                                               .arg(job.cardSale->displayName, job.request.transactionCode.value_or(QString()))
                                               .arg(job.request.tipAmount.value_or(0))
                                               .arg(invoiceNumberOf(a));
        qCInfo(lcPayment).noquote() << QStringLiteral("Invoice booked: id=%1 number=%2 total=%3")
                                           .arg(a.value(QStringLiteral("id")).toVariant().toString(),
                                                invoiceNumberOf(a), a.value(QStringLiteral("total")).toVariant().toString());
        try {
            if (special)
                co_await afterSpecialBooking(run, outcome.answer);
            else
                co_await afterPayment(run, outcome.answer, redemption);
        } catch (...) {
            // Nothing after the booking may make it look unbooked.
            const QString text = errorText(std::current_exception());
            qCWarning(lcPayment).noquote() << "Error after booking:" << text;
            warn(QStringLiteral("Fehler nach der Buchung: ") + text + kStillBooked);
        }
    } else if (job.saleApproved) {
        // The charge stands: keep it for "Erneut buchen", and for a reversal
        // once the server refused it (then no invoice carries it).
        outcome.approvedUnbooked = true;
        m_approved.insert(storeKey, job);
        if (refused)
            updateStored(storeKey, QJsonObject{{QStringLiteral("bookingRefused"), true}});
    } else if (refused) {
        forgetStored(storeKey);  // nothing booked, and asking again changes nothing
    }
    m_running.remove(run.fingerprint());
    run.finish(outcome);
    checkIdle();
}

void PaymentController::resumePending()
{
    if (m_resumed)
        return;
    m_resumed = true;
    for (const QString &key : m_uses.preferences.keys()) {
        if (key.startsWith(kRedemptionPrefix))
            trackBackground(redeemKept(key));
    }
    for (const auto &[key, stored] : storedBookings()) {
        if (isRunning(stored.value(QStringLiteral("idempotencyKey")).toString()))
            continue;  // this run's own sale, still at the terminal
        if (recordIsCardSale(stored) && !recordApproved(stored)) {
            // Sent to the terminal, and the till ended before it knew the
            // outcome: only the terminal can tell whether the card was charged.
            const QString seat =
                stored.value(QStringLiteral("seatName")).toString(recordSeat(stored).key());
            qCWarning(lcPayment).noquote() << "Card sale of unknown outcome at seat" << seat;
            const QString reason = recordUnclearReason(stored);
            emit notice(PaymentNotice{unclearSaleText(seat) + (reason.isEmpty() ? QString() : u'\n' + reason),
                                      MessageKind::Error, std::chrono::milliseconds(10000)});
            continue;
        }
        trackBackground(resumeBooking(key));
    }
}

QCoro::Task<void> PaymentController::resumeBooking(QString storeKey)
{
    Preferences &prefs = m_uses.preferences;
    const auto text = prefs.getString(storeKey);
    const QJsonObject stored = text ? QJsonDocument::fromJson(text->toUtf8()).object() : QJsonObject{};
    const QJsonObject body = stored.value(QStringLiteral("body")).toObject();
    const QString key = body.value(QStringLiteral("idempotencyKey")).toString();
    const QString fingerprint = stored.value(QStringLiteral("fingerprint")).toString();
    if (key.isEmpty()) {
        qCWarning(lcPayment).noquote() << "Unreadable pending booking dropped:" << storeKey;
        prefs.remove(storeKey);
        prefs.sync();
        co_return;
    }
    if (m_running.contains(fingerprint))
        co_return;  // the waiter is paying it again right now, with this key
    const QString seat = stored.value(QStringLiteral("seatName")).toString(body.value(QStringLiteral("seat")).toString());
    qCInfo(lcPayment).noquote() << "Resuming unconfirmed booking of seat" << seat;
    QJsonObject answer;
    try {
        const CheckoutRequest request = OrderService::checkoutRequest(body);
        answer = co_await m_uses.orders.checkout(request);
    } catch (...) {
        QString error;
        // The server refused this booking for good: asking again at every
        // start would change nothing.
        const bool refused = OrderService::refusedForGood(std::current_exception(), error);
        qCWarning(lcPayment).noquote() << "Resuming booking failed:" << error;
        if (refused && recordApproved(stored)) {
            updateStored(storeKey, QJsonObject{{QStringLiteral("bookingRefused"), true}});
            // The guest's card was charged: the record stays for "Erneut
            // buchen" or a reversal at the checkout.
            emit notice(PaymentNotice{QStringLiteral("Genehmigte Kartenzahlung von %1 vom Server abgelehnt: %2\n"
                                                     "Bitte an der Kasse erneut buchen oder am Terminal stornieren.")
                                          .arg(seat, error),
                                      MessageKind::Error, std::chrono::milliseconds(8000)});
        } else if (refused) {
            forgetStored(storeKey);
            emit notice(PaymentNotice{QStringLiteral("Offene Zahlung von %1 vom Server abgelehnt: %2").arg(seat, error),
                                      MessageKind::Error, std::chrono::milliseconds(8000)});
        } else {
            warn(QStringLiteral("Offene Zahlung von %1 noch nicht bestätigt, wird beim nächsten Start erneut gesendet: %2")
                     .arg(seat, error));
        }
        co_return;
    }
    BookingJob job;
    job.branchId = recordBranch(stored);
    job.seatId = recordSeat(stored);
    const QJsonObject voucher = stored.value(QStringLiteral("voucher")).toObject();
    if (!voucher.isEmpty()) {
        job.voucherCode = voucher.value(QStringLiteral("code")).toString();
        job.voucherAmount = voucher.value(QStringLiteral("amount")).toDouble();
        job.voucherType = voucher.value(QStringLiteral("type")).toString();
        job.grossTotal = voucher.value(QStringLiteral("grossTotal")).toDouble();
        job.staffId = StaffId::from(voucher.value(QStringLiteral("staffId")).toString());
        job.staffName = voucher.value(QStringLiteral("staffName")).toString();
    }
    const std::optional<QString> redemption = keepRedemption(job, answer);
    forgetStored(storeKey);
    if (!fingerprint.isEmpty())
        m_booked.insert(fingerprint, answer);
    confirmed(stored, answer);
    const QString number = invoiceNumberOf(answer);
    qCInfo(lcPayment).noquote() << QStringLiteral("Unconfirmed booking resolved: number=%1").arg(number);
    if (!job.branchId.isEmpty() && !job.seatId.isEmpty())
        removeCartKey(job);
    if (redemption)
        co_await redeemKept(*redemption);
    emit notice(PaymentNotice{QStringLiteral("Offene Zahlung von %1 gebucht: Rechnung %2").arg(seat, number),
                              MessageKind::Success, std::chrono::milliseconds(8000)});
}

QCoro::Task<void> PaymentController::afterPayment(PaymentRun &run, QJsonObject answer, std::optional<QString> redemption)
{
    const BookingJob &job = run.job();
    if (answer.value(QStringLiteral("isSpecialOrder")).toBool()) {
        qCInfo(lcPayment).noquote() << "🎁 Special order completed:"
                                    << answer.value(QStringLiteral("specialOrderType")).toVariant().toString();
        removeCartKey(job);
        co_return;
    }
    const QJsonValue id = answer.value(QStringLiteral("id"));
    if (!id.isUndefined() && !id.isNull()) {
        run.setStatus(QStringLiteral("Gutschein wird eingelöst..."));
        if (redemption)
            co_await redeemKept(*redemption);
    }
    co_await openDrawer(false, job.opensDrawer);
    run.setStatus(QStringLiteral("Küchenbon wird gedruckt..."));
    co_await printKitchenTickets(job);
    removeCartKey(job);
    co_await handOutReceipt(run, answer);
    if (job.receiptMode != u"qr" && job.paymentMethodId) {
        m_uses.preferences.setString(lastPaymentMethodKey(job.branchId), *job.paymentMethodId);
        qCInfo(lcPayment).noquote() << "Saved last payment method:" << job.paymentMethodName;
    }
}

QCoro::Task<void> PaymentController::afterSpecialBooking(PaymentRun &run, QJsonObject answer)
{
    const BookingJob &job = run.job();
    qCInfo(lcPayment).noquote() << QStringLiteral("🎁 Special order result: %1 / %2")
                                       .arg(answer.value(QStringLiteral("isSpecialOrder")).toVariant().toString(),
                                            answer.value(QStringLiteral("specialOrderType")).toVariant().toString());
    removeCartKey(job);
    if (job.receiptMode == u"print" && job.isDepositReturn()) {
        // The receipt and the drawer run on while the checkout shows its success.
        trackBackground([](PaymentController *self, QJsonObject a, ReceiptContext c) -> QCoro::Task<void> {
            const PaymentNotice n = co_await printCheckoutReceipt(self->m_uses.printers, a, c, true);
            if (n.kind == MessageKind::Error)
                qCWarning(lcPayment).noquote() << "Deposit-return print error (non-blocking):" << n.message;
            emit self->notice(n);
        }(this, answer, receiptContextOf(job)));
        trackBackground(openDrawer(true, true));
    }
    co_return;
}

std::optional<QString> PaymentController::keepRedemption(const BookingJob &job, const QJsonObject &answer)
{
    const QJsonValue id = answer.value(QStringLiteral("id"));
    if (id.isUndefined() || id.isNull() || !job.redeemsValueVoucher())
        return std::nullopt;
    const QString orderId = id.toVariant().toString();
    const QJsonObject body{{QStringLiteral("code"), *job.voucherCode},
                           {QStringLiteral("orderId"), orderId},
                           {QStringLiteral("amountUsed"), job.voucherAmount},
                           {QStringLiteral("orderTotal"), job.grossTotal},
                           {QStringLiteral("staffId"), job.staffId.toServer()},
                           {QStringLiteral("staffName"), job.staffName}};
    // One key per voucher and invoice: the server takes that pair once.
    const QString storeKey =
        kRedemptionPrefix + QString::fromLatin1(QCryptographicHash::hash((*job.voucherCode + u'\n' + orderId).toUtf8(),
                                                                         QCryptographicHash::Sha1)
                                                    .toHex());
    m_uses.preferences.setString(storeKey, QString::fromUtf8(QJsonDocument(body).toJson(QJsonDocument::Compact)));
    if (!m_uses.preferences.sync())
        qCWarning(lcPayment).noquote() << "Gutscheineinlösung konnte nicht gespeichert werden";
    return storeKey;
}

QCoro::Task<void> PaymentController::redeemKept(QString storeKey)
{
    const QJsonObject body = parsedRecord(m_uses.preferences.getString(storeKey));
    if (body.isEmpty()) {
        forgetStored(storeKey);
        co_return;
    }
    try {
        co_await m_uses.api.post(QStringLiteral("/api/pos/voucher/redeem"), body);
        forgetStored(storeKey);
    } catch (...) {
        QString text;
        // A refusal stays one; anything else is sent again at the next start.
        const bool refused = OrderService::refusedForGood(std::current_exception(), text);
        text = errorText(std::current_exception());
        qCWarning(lcPayment).noquote() << "Error redeeming voucher:" << text;
        if (refused)
            forgetStored(storeKey);
        warn(QStringLiteral("Fehler beim Gutschein einlösen: ") + text + kStillBooked +
             (refused ? QString() : QStringLiteral("\nDer Gutschein wird beim nächsten Start erneut eingelöst.")));
    }
}

QCoro::Task<void> PaymentController::openDrawer(bool force, bool opens)
{
    if (!force && !opens)
        co_return;
    try {
        PrinterSettings &settings = m_uses.printers.settings();
        if (!settings.cashDrawerEnabled())
            co_return;
        if (settings.useBackendPrinterSettings()) {
            qCInfo(lcPayment).noquote()
                << "Kassenlade: Backend-Drucker aktiv — Drawer-Kick nur im lokalen Modus unterstützt.";
            co_return;
        }
        const QString type = settings.savedPrinterConnectionType();
        if (type != u"network" && type != u"usb") {
            qCInfo(lcPayment).noquote() << QStringLiteral("Kassenlade: Verbindungstyp \"%1\" unterstützt keinen Drawer-Kick.").arg(type);
            co_return;
        }
        if (!co_await kickCashDrawer(m_uses.printers))
            qCWarning(lcPayment).noquote() << "Kassenlade Fehler (non-fatal): Drawer-Kick nicht angekommen";
    } catch (...) {
        qCWarning(lcPayment).noquote() << "Kassenlade Fehler (non-fatal):" << errorText(std::current_exception());
    }
}

QCoro::Task<void> PaymentController::printKitchenTickets(const BookingJob &job)
{
    if (!job.cart || job.cart->items.empty() || job.kioskMode)
        co_return;
    try {
        const POSSettings settings = co_await m_uses.settings.loadSettings(job.branchId);
        if (settings.isFallback) {
            // Unknown printers are not "no printers": the waiter must hear of it.
            qCWarning(lcPayment).noquote() << "Kitchen receipts not printed: branch settings could not be read";
            warn(kKitchenFailed + kStillBooked);
            co_return;
        }
        if (outputModeIsMonitorOnly(resolveOutputMode(settings))) {
            qCInfo(lcPayment).noquote() << "Monitor-only mode - skipping kitchen/bar receipt printing during checkout";
            co_return;
        }
        if (!settings.kitchenPrinter && !settings.barPrinter) {
            qCInfo(lcPayment).noquote() << "Kein Küchen-/Thekendrucker konfiguriert → skip";
            co_return;
        }
        std::optional<Cart> cart = job.cart;
        // A part's own lines are the ones it owes: the seat's cart holds the
        // rest of the table, whose units go with the table's next send.
        if (!job.isPart()) {
            try {
                const std::optional<Cart> reloaded = co_await m_uses.carts.getCart(job.seatId);
                qCInfo(lcPayment).noquote()
                    << QStringLiteral("Reloaded cart from server: %1 items").arg(reloaded ? reloaded->items.size() : 0);
                // A booking that took every line closes the cart: the lines this
                // checkout paid are then the ones to look at.
                if (reloaded && !reloaded->items.empty())
                    cart = reloaded;
            } catch (...) {
                qCInfo(lcPayment).noquote() << "Could not reload cart, using local:" << errorText(std::current_exception());
            }
        }
        if (!cart || cart->items.empty()) {
            qCInfo(lcPayment).noquote() << "Cart is null/empty on server - items were already processed, skipping print";
            co_return;
        }
        // A direct sale goes over the counter: its order screen sends nothing either.
        if (job.seatId.kind() == SeatKind::DirectSale) {
            qCInfo(lcPayment).noquote() << "Direct sale - no kitchen/bar receipts";
            co_return;
        }
        // The printed counts say what reached its station, not the cart's
        // status: a "Bezahlen" whose tickets failed leaves its units unprinted
        // on a cart already marked for the checkout, still owed to kitchen and bar.
        const std::vector<CartItem> unsent = sendCopies(cart->items);
        if (unsent.empty()) {
            qCInfo(lcPayment).noquote() << "Every unit already reached its station - skipping duplicate print";
            co_return;
        }
        const TicketSeat seat{job.branchId, job.seatId, ticketTableName(job.seatName, job.seatId), job.kioskMode};
        const QString staff = job.staffName.isEmpty() || job.staffName == u"POS" ? unknownStaffName() : job.staffName;
        const KitchenPrintResult result =
            co_await m_uses.kitchen.printKitchenReceipts(settings, staff, seat, cart->items);
        if (result.ok) {
            qCInfo(lcPayment).noquote() << "✅ Kitchen receipts printed";
        } else {
            const QString missing = unitsNotPrinted(unsent, result.printed);
            qCWarning(lcPayment).noquote() << "Error printing kitchen receipts: not printed:" << missing;
            warn(kKitchenFailed + kStillBooked +
                 (missing.isEmpty() ? QString() : QStringLiteral("\nNicht an Küche/Theke: ") + missing));
        }
    } catch (...) {
        qCWarning(lcPayment).noquote() << "Error printing kitchen receipts:" << errorText(std::current_exception());
        warn(kKitchenFailed + kStillBooked);
    }
}

QCoro::Task<void> PaymentController::handOutReceipt(PaymentRun &run, QJsonObject answer)
{
    const QString mode = run.job().receiptMode;
    if (mode == u"qr")
        co_return;  // the checkout shows the QR page
    if (mode == u"print") {
        run.setStatus(QStringLiteral("Rechnung wird gedruckt..."));
        PaymentNotice n = co_await printCheckoutReceipt(m_uses.printers, answer, receiptContextOf(run.job()), false);
        if (n.kind == MessageKind::Error) {
            qCWarning(lcPayment).noquote() << "Print error:" << n.message;
            n = PaymentNotice{n.message + kStillBooked, MessageKind::Warning, std::chrono::milliseconds(5000)};
        }
        emit notice(n);
    } else if (mode == u"a4-print") {
        run.setStatus(QStringLiteral("A4 Rechnung wird vorbereitet..."));
        co_await printInvoicePdf(answer);
    } else {
        run.setStatus(QStringLiteral("Rechnung wird geteilt..."));
        co_await shareDigitalReceipt(answer, mode);
    }
}

QCoro::Task<void> PaymentController::printInvoicePdf(QJsonObject answer)
{
    const QJsonValue number = answer.value(QStringLiteral("invoiceNumber"));
    const QString invoiceNumber = number.isUndefined() || number.isNull() ? QString() : number.toVariant().toString();
    try {
        InvoicePdfPrintService service(m_uses.api, m_uses.printers.pdfPrintDialog());
        co_await service.printInvoice(invoiceNumber);
        emit notice(PaymentNotice{QStringLiteral("A4 Rechnung wurde an den Systemdruck übergeben"), MessageKind::Success});
    } catch (...) {
        const QString text = errorText(std::current_exception());
        qCWarning(lcPayment).noquote() << "Error printing A4 invoice PDF:" << text;
        warn(QStringLiteral("A4-Druckfehler: ") + text + kStillBooked);
    }
}

QCoro::Task<void> PaymentController::shareDigitalReceipt(QJsonObject answer, QString channel)
{
    try {
        const QString invoice = invoiceNumberOf(answer);
        const QString url = buildReceiptUrl(ApiConfig::baseUrl(), invoice,
                                            answer.value(QStringLiteral("receiptHash")).toString());
        const QString message = receiptMessage(invoice, url);
        const QString subject = receiptSubject(invoice);
        const auto link = channelLink(channel, message, subject);
        // A channel the system cannot open goes to the share sheet instead.
        const ShareOutcome shared = co_await shareReceiptLink(linkOpener(), shareSheet(), link, message, subject);
        if (shared.result == ShareOutcome::Failed)
            throw DomainError(shared.message);
        if (shared.result == ShareOutcome::Done)
            emit notice(PaymentNotice{shared.message, MessageKind::Success});
        else
            warn(shared.message);
    } catch (...) {
        const QString text = errorText(std::current_exception());
        qCWarning(lcPayment).noquote() << "Error sharing receipt:" << text;
        warn(QStringLiteral("Fehler beim Teilen: ") + text + kStillBooked);
    }
    co_return;
}

}  // namespace velquarin
