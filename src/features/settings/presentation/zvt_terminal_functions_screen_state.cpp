/*
 * Lets staff run payment terminal commands by hand and settle card sales that are still open. A
 * tile either starts its command directly or opens an amount or confirm dialog first, with the
 * function waiting in m_pending. Commands, bookings and reprints run as detached coroutines;
 * m_busy and the open dialog keep a second one from starting at the page's entry points. After
 * waiting, a coroutine checks that the screen is still alive before it touches it again, then
 * writes a log row and shows a toast. Every change is announced through changed() or
 * dialogChanged().
 */
#include "zvt_terminal_functions_screen_state.h"

#include "network/api_error.h"
#include "providers/app_context.h"
#include "providers/pos_settings_providers.h"
#include "services/printing/printer_provider.h"
#include "routing/router.h"
#include "services/printing/device_printer_choice.h"
#include "services/printing/printer_service.h"
#include "services/payment/checkout_answer.h"
#include "services/payment/payment_controller.h"
#include "services/terminal/payment_provider_registry.h"
#include "services/terminal/zvt_terminal_service.h"
#include "services/printing/usb_printer_service.h"
#include "toast/toasts.h"
#include "utils/async.h"
#include "utils/money.h"

#include <QHash>
#include <QPointer>
#include <QRegularExpression>
#include <QVariantMap>

namespace velquarin {

using Function = ZvtTerminalFunctionsScreenState::Function;

namespace {

// These are texts only: the numbers in brackets select no command, the lambda given to startRun()
// does. Where a function has a dialog, the same text heads the dialog and names the run in the log
// and the toast.
const QString kSaleLabel = QStringLiteral("Zahlung (06 01)");
const QString kReversalLabel = QStringLiteral("Storno (06 30)");
const QString kRefundLabel = QStringLiteral("Gutschrift (06 31)");
const QString kTopUpLabel = QStringLiteral("Handyaufladung (06 09)");
const QString kTotalsLabel = QStringLiteral("Zwischensumme (06 10)");
const QString kEndOfDayLabel = QStringLiteral("Tagesabschluss (06 50)");
const QString kPrintLabel = QStringLiteral("Terminal-Beleg drucken");

// The keys must match those that sections() puts on its tiles. An unknown key gives none, and
// tap() then does nothing. OpenSaleReversal has no key on purpose of this mapping: it needs a sale
// and a receipt number, which a tile cannot supply.
std::optional<Function> functionFor(const QString &key)
{
    static const QHash<QString, Function> keys{
        {QStringLiteral("sale"), Function::Sale},       {QStringLiteral("reversal"), Function::Reversal},
        {QStringLiteral("refund"), Function::Refund},   {QStringLiteral("topUp"), Function::TopUp},
        {QStringLiteral("totals"), Function::Totals},   {QStringLiteral("endOfDay"), Function::EndOfDay},
        {QStringLiteral("print"), Function::Print},
    };
    const auto it = keys.constFind(key);
    return it == keys.constEnd() ? std::nullopt : std::optional<Function>(*it);
}

// "12,50 €" from cents, exactly.
QString centsText(qint64 cents)
{
    // Integer division and remainder avoid rounding, and the remainder is padded to two digits:
    // 1205 gives 12 and 5, shown as "12,05 €". The amount must not be negative, as the sign would
    // appear in both parts.
    return QStringLiteral("%1,%2 €").arg(cents / 100).arg(cents % 100, 2, 10, QLatin1Char('0'));
}

// The sale a reversal would undo (never the receipt of a totals run).
std::optional<qint64> lastReceiptNumber(const ZvtTerminalService *terminal)
{
    // A missing terminal and a terminal that has taken no sale look the same to the callers:
    // sections() shows the hint in the subtitle and tap() shows the message.
    if (!terminal || !terminal->lastSaleReceiptNumber())
        return std::nullopt;
    return *terminal->lastSaleReceiptNumber();
}

// The key a row of the open card sales carries: the sale's own key.
QString saleKey(const OpenCardSale &sale) { return sale.job.request.idempotencyKey; }

// The seat's key stands in when the job carries no seat name.
QString seatOf(const OpenCardSale &sale) { return sale.job.seatName.value_or(sale.job.seatId.key()); }

// What the waiter reads about an open card sale in the list.
QString saleStatus(const OpenCardSale &sale)
{
    const QString seat = seatOf(sale);
    // A text about why the sale is held takes precedence; the general "not yet booked" line is
    // used only when there is none.
    if (const QString held = heldSaleText(sale, seat); !held.isEmpty())
        return held;
    // The prefix is added only where it is missing, so "5" and "Tisch 5" both read "Tisch 5".
    const QString table = seat.startsWith(QLatin1String("Tisch ")) ? seat : QStringLiteral("Tisch ") + seat;
    return QStringLiteral("Genehmigte Kartenzahlung an %1 noch nicht gebucht").arg(table);
}

// A receipt number as typed: digits only, 1 to 9999.
std::optional<int> typedReceipt(const QString &text)
{
    bool ok = false;
    const int number = text.trimmed().toInt(&ok);
    // " 0042 " gives 42, while an empty text, "12a", "0" and "10000" give none.
    return ok && number >= 1 && number <= 9999 ? std::optional(number) : std::nullopt;
}

// Reverses a receipt and tells the payment controller about it exactly where the approval first
// shows: in the status hook during the command, or from the final result when the hook noted
// nothing. The arguments other than the terminal are taken by value so that they live in the
// coroutine's frame; the terminal must outlive the run. The controller is held weakly and skipped
// if it has gone.
QCoro::Task<PaymentTerminalResult> reverseAndNote(ZvtTerminalService &terminal, int receipt,
                                                  QPointer<PaymentController> payments, QString provider)
{
    // Kept before the till acknowledges the terminal's approval of the
    // reversal: a till that dies then still never books either number.
    const auto noted = std::make_shared<bool>(false);
    // The flag is shared because the hook is moved into the terminal call while this coroutine
    // still has to read it afterwards.
    ZvtSocket::StatusHook keep = [payments, provider, receipt, noted](const ZvtStatusInformation &info) {
        // Only result code 0 counts as approved; with another code neither receipt number is noted
        // here.
        if (!payments || info.resultCode != 0)
            return;
        payments->noteReversal(provider, receipt,
                               info.receiptNumber ? std::optional(int(*info.receiptNumber)) : std::nullopt,
                               info.terminalId.value_or(QString()));
        *noted = true;
    };
    const PaymentTerminalResult result = co_await terminal.reversal(receipt, std::move(keep));
    // Covers a reversal that succeeded without an approving status reaching the hook. The flag
    // prevents noting the same reversal twice.
    if (payments && result.isSuccess() && !*noted) {
        const std::optional<QString> slip = result.transactionCode();
        // The slip's number arrives as text here, so "0042" becomes 42. If the status information
        // or its terminal id is absent, the chain ends in an empty string, the same value the hook
        // passes in that case.
        payments->noteReversal(provider, receipt, slip ? std::optional(slip->toInt()) : std::nullopt,
                               result.raw()
                                   .value(QStringLiteral("statusInformation"))
                                   .toObject()
                                   .value(QStringLiteral("terminalId"))
                                   .toString());
    }
    co_return result;
}

// The page hands `key` back to tap(), so it has to be one that functionFor() knows.
QVariantMap tile(const QString &key, const QString &title, const QString &subtitle, const QString &icon)
{
    return {{QStringLiteral("key"), key}, {QStringLiteral("title"), title},
            {QStringLiteral("subtitle"), subtitle}, {QStringLiteral("icon"), icon}};
}

}  // namespace

ZvtTerminalFunctionsScreenState::ZvtTerminalFunctionsScreenState(QObject *parent) : ScreenState(parent) {}

ZvtTerminalFunctionsScreenState::~ZvtTerminalFunctionsScreenState() = default;

void ZvtTerminalFunctionsScreenState::setProviderId(const QString &id)
{
    // Setting the same id again emits nothing, so the page does not reread its values without
    // need.
    if (id == m_providerId)
        return;
    m_providerId = id;
    emit changed();
}

// Looks the terminal up anew on each call, so a changed provider id applies from the next command
// on. Null means that the screen is not shown, that the id is not registered, or that the provider
// is of another kind than ZVT; callers have to check for it.
ZvtTerminalService *ZvtTerminalFunctionsScreenState::terminal() const
{
    if (!isShown())
        return nullptr;
    return dynamic_cast<ZvtTerminalService *>(context().paymentProviderRegistry().get(m_providerId));
}

QString ZvtTerminalFunctionsScreenState::title() const
{
    const ZvtTerminalService *t = terminal();
    // Without a terminal the title falls back to the raw provider id, so the page still says which
    // one was asked for.
    return QStringLiteral("Terminal-Funktionen — ") + (t ? t->displayName() : m_providerId);
}

// Builds the tiles from what the terminal knows at this moment. Nothing is cached, so the receipt
// number and the line count are current only if changed() is emitted after a run, which setBusy()
// does.
QVariantList ZvtTerminalFunctionsScreenState::sections() const
{
    const ZvtTerminalService *t = terminal();
    const std::optional<qint64> receipt = lastReceiptNumber(t);
    const qsizetype lines = t ? t->lastReceiptLines().size() : 0;
    // The tile stays in the list without a receipt; its subtitle then says why, and tap() refuses
    // it with a message.
    const QString reversal = receipt
                                 ? QStringLiteral("Reversal — Kommando 06 30 (Beleg-Nr. %1)").arg(*receipt)
                                 : QStringLiteral("Reversal — Kommando 06 30 (erst nach einer Zahlung möglich)");
    const QString print = lines > 0 ? QStringLiteral("%1 Zeilen vorhanden").arg(lines)
                                    : QStringLiteral("Kein Beleg von der letzten Transaktion vorhanden");
    const auto section = [](const QString &title, const QVariantList &tiles) {
        return QVariantMap{{QStringLiteral("title"), title}, {QStringLiteral("tiles"), tiles}};
    };
    return {
        section(QStringLiteral("Transaktionen"),
                {tile(QStringLiteral("sale"), QStringLiteral("Zahlung"), QStringLiteral("Purchase — Kommando 06 01"),
                      QStringLiteral("point_of_sale")),
                 tile(QStringLiteral("reversal"), QStringLiteral("Storno der letzten Transaktion"), reversal,
                      QStringLiteral("undo")),
                 tile(QStringLiteral("refund"), QStringLiteral("Gutschrift"), QStringLiteral("Refund — Kommando 06 31"),
                      QStringLiteral("currency_exchange")),
                 tile(QStringLiteral("topUp"), QStringLiteral("Handyaufladung"), QStringLiteral("Top-Up — Kommando 06 09"),
                      QStringLiteral("phone_android"))}),
        section(QStringLiteral("Kassenschnitt"),
                {tile(QStringLiteral("totals"), QStringLiteral("Zwischensumme"),
                      QStringLiteral("Subtotals — Kommando 06 10"), QStringLiteral("summarize")),
                 tile(QStringLiteral("endOfDay"), QStringLiteral("Tagesabschluss"),
                      QStringLiteral("Closure / End-of-Day — Kommando 06 50"), QStringLiteral("event_available"))}),
        section(QStringLiteral("Beleg"),
                {tile(QStringLiteral("print"), QStringLiteral("Letzten Terminal-Beleg auf Kassendrucker drucken"), print,
                      QStringLiteral("print"))}),
    };
}

// Rows come newest first because addLog() prepends. `text` joins the same parts into one line,
// such as "14:03:07  Storno (06 30) — OK (Beleg-Nr. 42)".
QVariantList ZvtTerminalFunctionsScreenState::logRows() const
{
    QVariantList rows;
    for (const LogEntry &e : m_log) {
        const QString time = e.time.toString(QStringLiteral("HH:mm:ss"));
        rows.append(QVariantMap{{QStringLiteral("time"), time},
                                {QStringLiteral("label"), e.label},
                                {QStringLiteral("ok"), e.ok},
                                {QStringLiteral("message"), e.message},
                                {QStringLiteral("text"), time + QStringLiteral("  ") + e.label + QStringLiteral(" — ") + e.message}});
    }
    return rows;
}

void ZvtTerminalFunctionsScreenState::tap(const QString &key)
{
    if (const std::optional<Function> function = functionFor(key))
        tap(*function);
}

// Sorts the functions by how much they need before they may run: sale and refund an amount,
// reversal and end of day a confirmation, top-up, totals and the reprint nothing. What the dialog
// must remember is stored in the pending members before it opens.
void ZvtTerminalFunctionsScreenState::tap(Function function)
{
    // The tiles are disabled while a command runs or a dialog is open; a tap
    // that gets through anyway (a double tap) starts nothing.
    if (!isShown() || m_busy || !m_dialog.isEmpty())
        return;
    switch (function) {
    case Function::Sale:
        m_pending = function;
        openDialog(QStringLiteral("amount"), kSaleLabel);
        return;
    case Function::Refund:
        m_pending = function;
        openDialog(QStringLiteral("amount"), kRefundLabel);
        return;
    case Function::Reversal: {
        // Read at the time of the tap, not taken from the subtitle, which may show an older state.
        const std::optional<qint64> receipt = lastReceiptNumber(terminal());
        if (!receipt) {
            snack(QStringLiteral("Keine Belegnummer bekannt. Zuerst eine Zahlung in dieser Sitzung durchführen."),
                  MessageKind::Error);
            return;
        }
        // Money goes back to a card: ask first, naming the receipt.
        m_pending = function;
        m_pendingReceipt = receipt;
        openDialog(QStringLiteral("confirm"), kReversalLabel,
                   QStringLiteral("Storno der letzten Zahlung (Beleg-Nr. %1) wirklich ausführen?").arg(*receipt),
                   QStringLiteral("Storno ausführen"));
        return;
    }
    case Function::EndOfDay:
        m_pending = function;
        openDialog(QStringLiteral("confirm"), kEndOfDayLabel,
                   QStringLiteral("Der Tagesabschluss reicht alle gespeicherten Transaktionen beim Acquirer ein und "
                                  "setzt die Umsätze am Terminal zurück. Fortfahren?"),
                   QStringLiteral("Tagesabschluss starten"));
        return;
    case Function::TopUp:
        // No amount is asked for, as topUp() takes none from the till.
        startRun(kTopUpLabel, [](ZvtTerminalService &t) { return t.topUp(); });
        return;
    case Function::Totals:
        startRun(kTotalsLabel, [](ZvtTerminalService &t) { return t.turnoverTotals(); });
        return;
    case Function::Print:
        // The reprint sends no command to the terminal, so it bypasses run() and manages the busy
        // flag itself.
        runDetached(printLastReceipt());
        return;
    case Function::OpenSaleReversal:  // a row of the open card sales, not a tile
        return;
    }
}

// False means the text was not accepted. With an unreadable amount the dialog stays open and
// m_amountError holds the reason for the page to show.
bool ZvtTerminalFunctionsScreenState::submitAmount(const QString &text)
{
    if (m_dialog != u"amount" || !m_pending)
        return false;
    const TypedAmount reading = readTypedAmount(text);
    if (!reading.cents) {
        // The signal is sent only when the message differs, so repeating the same mistake while
        // typing causes no update.
        if (reading.error != m_amountError) {
            m_amountError = reading.error;
            emit dialogChanged();
        }
        return false;
    }
    const qint64 cents = *reading.cents;
    closeDialog();
    afterAmount(cents);
    return true;
}

void ZvtTerminalFunctionsScreenState::afterAmount(qint64 cents)
{
    const Function function = *m_pending;
    m_pending.reset();
    if (function == Function::Sale) {
        startRun(kSaleLabel, [cents](ZvtTerminalService &t) {
            PaymentRequest request;
            // The request takes euros as a floating-point number: 1250 cents become 12.5.
            request.amount = double(cents) / 100.0;
            request.currency = QStringLiteral("EUR");
            // The current milliseconds keep the order ids of successive manual sales apart.
            request.orderId = QStringLiteral("zvt-func-%1").arg(QDateTime::currentMSecsSinceEpoch());
            request.title = QStringLiteral("ZVT Terminal-Funktion");
            request.preferTapToPay = false;
            return t.startSale(request);
        });
        return;
    }
    // A refund: no question for a terminal that is not there.
    if (!terminal()) {
        snack(QStringLiteral("Provider %1 nicht gefunden").arg(m_providerId), MessageKind::Error);
        return;
    }
    m_pending = Function::Refund;
    m_pendingCents = cents;
    openDialog(QStringLiteral("confirm"), kRefundLabel,
               QStringLiteral("Gutschrift über %1 wirklich ausführen?").arg(centsText(cents)),
               QStringLiteral("Gutschrift ausführen"));
}

// Carries out what the open question asked. An amount dialog or a missing pending function is
// ignored, so a second press after the dialog has closed starts nothing.
void ZvtTerminalFunctionsScreenState::confirm()
{
    if (m_dialog != u"confirm" || !m_pending)
        return;
    // closeDialog() wipes all pending members, so everything the command needs is copied out
    // first.
    const Function function = *m_pending;
    const qint64 cents = m_pendingCents;
    const std::optional<qint64> receipt = m_pendingReceipt;
    const QString sale = m_pendingSale;
    closeDialog();
    switch (function) {
    case Function::Refund:
        startRun(kRefundLabel, [cents](ZvtTerminalService &t) { return t.refund(cents); });
        break;
    case Function::Reversal: {
        // The receipt the question named, even should another sale have
        // become the last one meanwhile. Reversed, neither it nor the
        // reversal's slip is ever booked as a sale's approval.
        const QPointer<PaymentController> payments(&context().paymentController());
        const QString provider = m_providerId;
        // The lambda is not a coroutine itself: reverseAndNote() receives its own copies, so the
        // captures need not survive the wait.
        startRun(kReversalLabel, [receipt, payments, provider](ZvtTerminalService &t) {
            // Noted for the terminal, not the name: a sale another setting
            // of the same terminal took is reversed by this as well.
            return reverseAndNote(t, int(receipt.value_or(0)), payments, t.address().value_or(provider));
        });
        break;
    }
    case Function::EndOfDay:
        startRun(kEndOfDayLabel, [](ZvtTerminalService &t) { return t.endOfDay(); });
        break;
    case Function::OpenSaleReversal:
        // Takes a route of its own instead of startRun(), because the controller must settle the
        // open sale together with the terminal's reversal.
        if (receipt)
            runDetached(reverseOpen(sale, int(*receipt)));
        break;
    default:
        break;
    }
}

void ZvtTerminalFunctionsScreenState::onAttached()
{
    // The list follows what the controller does with the sales, also from
    // a checkout or a start.
    PaymentController &controller = context().paymentController();
    // Signals are connected straight to changed(), so the page rereads the list. The unique
    // connection keeps a repeated attach from announcing each event twice.
    connect(&controller, &PaymentController::bookingConfirmed, this, &ZvtTerminalFunctionsScreenState::changed,
            Qt::UniqueConnection);
    connect(&controller, &PaymentController::notice, this, &ZvtTerminalFunctionsScreenState::changed,
            Qt::UniqueConnection);
    // Until the screen is shown, terminal() gives null and openCardSales() an empty list, so
    // whatever the page read earlier has to be read again.
    emit changed();
}

// Turns the controller's open sales into rows for the page. A sale is either approved or unclear,
// and that decides which number it shows and which actions the row offers.
QVariantList ZvtTerminalFunctionsScreenState::openCardSales() const
{
    QVariantList rows;
    if (!isShown())
        return rows;
    for (const OpenCardSale &sale : context().paymentController().openCardSales()) {
        // The amount requested from the card counts; the job's amount due is used only when there
        // is no card sale record.
        const double amount = sale.job.cardSale ? sale.job.cardSale->request.amount : sale.job.amountDue;
        // An approved sale must carry its cardSale, as its receipt number is read from there. An
        // unclear one shows the number the terminal reported, if there is one.
        const std::optional<int> number = sale.approved ? sale.job.cardSale->receiptNumber : sale.reportedReceiptNumber;
        rows.append(QVariantMap{
            {QStringLiteral("key"), saleKey(sale)},
            {QStringLiteral("title"), seatOf(sale) + QStringLiteral(" · ") + formatCurrency(amount)},
            {QStringLiteral("status"), saleStatus(sale)},
            {QStringLiteral("unclear"), !sale.approved},
            {QStringLiteral("canReverse"), !sale.approved || sale.bookingRefused},
            {QStringLiteral("receiptNumber"), number ? QString::number(*number) : QString()},
            {QStringLiteral("chargedLines"), sale.approved && !sale.chargeMismatch.isEmpty()},
            {QStringLiteral("amountUnread"), sale.amountUnread},
        });
    }
    return rows;
}

// Finds a sale again by its key, because the list may have changed since the page drew the row.
// The result is a copy, so a coroutine can keep using it after the controller has dropped the
// sale.
std::optional<OpenCardSale> ZvtTerminalFunctionsScreenState::openSale(const QString &key) const
{
    if (!isShown())
        return std::nullopt;
    for (const OpenCardSale &sale : context().paymentController().openCardSales()) {
        if (saleKey(sale) == key)
            return sale;
    }
    return std::nullopt;
}

// Checks the typed values before booking. The receipt number is required only for an unclear sale;
// an approved one has its own, and bookOpen() passes no typed number for it.
void ZvtTerminalFunctionsScreenState::bookOpenSale(const QString &key, const QString &receiptNumber,
                                                   const QString &slipAmount)
{
    if (m_busy || !m_dialog.isEmpty())
        return;
    const std::optional<OpenCardSale> sale = openSale(key);
    if (!sale)
        return;
    const std::optional<int> number = typedReceipt(receiptNumber);
    if (!sale->approved && !number) {
        snack(QStringLiteral("Bitte die Beleg-Nr. vom Terminal eingeben"), MessageKind::Warning);
        return;
    }
    // The slip's amount, read as the amount dialog and the checkout read
    // one: an amount it cannot read is refused, not left out. Whether it
    // books the sale is the booking gate's to say.
    const TypedAmount slip = readTypedAmount(slipAmount);
    if (!slip.error.isEmpty()) {
        snack(QStringLiteral("Betrag vom Terminal-Beleg: ") + slip.error, MessageKind::Warning);
        return;
    }
    runDetached(bookOpen(key, number, false, slip.cents));
}

// Applies only to an approved sale with a charge mismatch, the same condition that sets
// `chargedLines` on its row.
void ZvtTerminalFunctionsScreenState::bookOpenSaleChargedLines(const QString &key)
{
    if (m_busy || !m_dialog.isEmpty())
        return;
    const std::optional<OpenCardSale> sale = openSale(key);
    if (!sale || !sale->approved || sale->chargeMismatch.isEmpty())
        return;
    runDetached(bookOpen(key, std::nullopt, true));
}

// Books an open sale and reports the outcome. The key is taken by value because the caller's
// string may be gone while this waits. The callers have already checked m_busy.
QCoro::Task<void> ZvtTerminalFunctionsScreenState::bookOpen(QString key, std::optional<int> receiptNumber, bool chargedLines,
                                                           std::optional<qint64> slipCents)
{
    // Looked up once more in its own right; a sale that is no longer open ends the task before the
    // page turns busy.
    const std::optional<OpenCardSale> sale = openSale(key);
    if (!sale)
        co_return;
    setBusy(true);
    QPointer<ScreenState> self(this);
    // The job is a reference into `sale`, which lives in the coroutine's frame and so stays valid
    // across the wait.
    const BookingJob &job = sale->job;
    PaymentController &payments = context().paymentController();
    // Either the charged lines are booked as they are, or the sale is booked again with the
    // receipt number and the slip amount as evidence.
    PaymentRun *run = chargedLines ? payments.bookChargedLines(job.branchId, job.seatId, job.request.cartId)
                                   : payments.rebook(job.branchId, job.seatId, job.request.cartId,
                                                     sale->approved ? std::nullopt : receiptNumber, slipCents);
    BookingOutcome outcome;
    const QPointer<PaymentRun> guard(run);
    // If the controller returns no run, nothing is awaited and the outcome keeps its default
    // values.
    if (guard)
        outcome = co_await PaymentRun::result(guard);
    if (!alive(self))
        co_return;
    const QString label = QStringLiteral("Kartenzahlung %1 buchen").arg(seatOf(*sale));
    if (outcome.booked()) {
        const QString text = QStringLiteral("Gebucht: Rechnung %1").arg(invoiceNumberOf(outcome.answer));
        addLog(label, true, text);
        snack(QStringLiteral("Kartenzahlung gebucht: Rechnung %1").arg(invoiceNumberOf(outcome.answer)), MessageKind::Success);
    } else {
        // Why it stays open, and what the list now says about it.
        const std::optional<OpenCardSale> now = openSale(key);
        // That the bill was paid elsewhere explains more than the booking error, so it comes
        // first. `now` is none when the sale has left the list in the meantime.
        const QString text = now && now->paidElsewhere ? paidElsewhereText(now->job)
                             : outcome.error.isEmpty()  ? QStringLiteral("Nicht gebucht")
                                                        : outcome.error;
        addLog(label, false, text);
        snack(text, MessageKind::Error);
    }
    setBusy(false);
    emit changed();
}

// Only prepares the reversal and asks. The key and the number are kept, not the sale, so
// reverseOpen() sees the state that holds after the confirmation.
void ZvtTerminalFunctionsScreenState::reverseOpenSale(const QString &key, const QString &receiptNumber)
{
    if (m_busy || !m_dialog.isEmpty())
        return;
    const std::optional<OpenCardSale> sale = openSale(key);
    if (!sale)
        return;
    // An approved sale is reversed by its own receipt number.
    const std::optional<int> number = sale->approved ? sale->job.cardSale->receiptNumber : typedReceipt(receiptNumber);
    // Reached by an unclear sale whose number is missing or outside 1 to 9999, and by an approved
    // one without a stored number.
    if (!number) {
        snack(QStringLiteral("Bitte die Beleg-Nr. vom Terminal eingeben"), MessageKind::Warning);
        return;
    }
    m_pending = Function::OpenSaleReversal;
    m_pendingReceipt = *number;
    m_pendingSale = key;
    openDialog(QStringLiteral("confirm"), QStringLiteral("Zahlung stornieren"),
               QStringLiteral("Kartenzahlung (Beleg-Nr. %1) am Terminal wirklich stornieren?").arg(*number),
               QStringLiteral("Stornieren"));
}

// Reverses through the controller, which knows the sale, rather than through the terminal
// directly. If the sale was settled while the question was open, it ends without a message.
QCoro::Task<void> ZvtTerminalFunctionsScreenState::reverseOpen(QString key, int receiptNumber)
{
    const std::optional<OpenCardSale> sale = openSale(key);
    if (!sale)
        co_return;
    setBusy(true);
    QPointer<ScreenState> self(this);
    const BookingJob &job = sale->job;
    // An approved sale is reversed by its own receipt number.
    const std::optional<int> typed = sale->approved ? std::nullopt : std::optional(receiptNumber);
    const BranchId branchId = job.branchId;
    const SeatId seatId = job.seatId;
    const std::optional<QString> cartId = job.request.cartId;
    const PaymentTerminalResult result =
        co_await context().paymentController().reverseOpenSale(branchId, seatId, cartId, typed);
    if (!alive(self))
        co_return;
    const QString label = QStringLiteral("Storno Beleg-Nr. %1 (%2)").arg(receiptNumber).arg(seatOf(*sale));
    if (result.isSuccess()) {
        addLog(label, true, QStringLiteral("OK – es wurde nichts gebucht"));
        snack(QStringLiteral("Kartenzahlung storniert – es wurde nichts gebucht"), MessageKind::Success);
    } else {
        // The sale is not altered here after a failure; the row shows whatever the controller now
        // reports.
        addLog(label, false, result.messageOrStatusName());
        snack(QStringLiteral("Stornierung fehlgeschlagen: ") + result.messageOrStatusName(), MessageKind::Error);
    }
    setBusy(false);
    emit changed();
}

// Records that an unclear sale took no money. It sends nothing to the terminal and asks no
// question. An approved sale is turned away, since its payment did go through.
void ZvtTerminalFunctionsScreenState::markOpenSaleNotCharged(const QString &key)
{
    if (m_busy || !m_dialog.isEmpty())
        return;
    const std::optional<OpenCardSale> sale = openSale(key);
    if (!sale || sale->approved)
        return;
    const BookingJob &job = sale->job;
    // When the controller declines, nothing is logged or shown, so the log never claims a mark
    // that was not made.
    if (!context().paymentController().markNotCharged(job.branchId, job.seatId, job.request.cartId))
        return;
    addLog(QStringLiteral("Kartenzahlung %1").arg(seatOf(*sale)), true, QStringLiteral("Als nicht belastet vermerkt"));
    snack(QStringLiteral("Kartenzahlung als nicht belastet vermerkt"), MessageKind::Info);
    emit changed();
}

void ZvtTerminalFunctionsScreenState::cancelDialog()
{
    // Without an open dialog there is nothing pending to drop and no signal is sent.
    if (!m_dialog.isEmpty())
        closeDialog();
}

void ZvtTerminalFunctionsScreenState::back()
{
    if (isShown() && router().canPop())
        router().pop();
}

// Fills in what the page shows and clears an old amount error. It leaves the pending members
// alone, so callers can set them before opening.
void ZvtTerminalFunctionsScreenState::openDialog(const QString &kind, const QString &title, const QString &text,
                                                 const QString &confirm)
{
    m_dialog = kind;
    m_dialogTitle = title;
    m_dialogText = text;
    m_confirmLabel = confirm;
    m_amountError.clear();
    emit dialogChanged();
}

// Forgets the dialog and everything that waited for its answer, so that no amount or receipt
// number carries over into the next question. A caller that still needs a pending value must copy
// it beforehand.
void ZvtTerminalFunctionsScreenState::closeDialog()
{
    m_dialog.clear();
    m_dialogText.clear();
    m_confirmLabel.clear();
    m_amountError.clear();
    m_pending.reset();
    m_pendingCents = 0;
    m_pendingReceipt.reset();
    m_pendingSale.clear();
    emit dialogChanged();
}

// The task is not awaited; run() reports its own result and errors.
void ZvtTerminalFunctionsScreenState::startRun(const QString &label, Operation operation)
{
    runDetached(run(label, std::move(operation)));
}

// Runs one terminal command from start to log row. The label and the operation are taken by value,
// so both stay in the coroutine's frame until the command has finished.
QCoro::Task<void> ZvtTerminalFunctionsScreenState::run(QString label, Operation operation)
{
    ZvtTerminalService *t = terminal();
    if (!t) {
        snack(QStringLiteral("Provider %1 nicht gefunden").arg(m_providerId), MessageKind::Error);
        co_return;
    }
    // confirm() does not check m_busy itself, so this is where a command is stopped if another one
    // is running.
    if (m_busy)
        co_return;
    setBusy(true);
    QPointer<ScreenState> self(this);
    try {
        QCoro::Task<PaymentTerminalResult> task = operation(*t);
        const PaymentTerminalResult result = co_await std::move(task);
        if (!alive(self))
            co_return;
        // On success the message is replaced by "OK", with the number if the terminal gave one,
        // such as "OK (Beleg-Nr. 42)". A failure keeps the terminal's own message or the status
        // name.
        QString message = result.messageOrStatusName();
        if (result.isSuccess())
            message = result.transactionCode() ? QStringLiteral("OK (Beleg-Nr. %1)").arg(*result.transactionCode())
                                               : QStringLiteral("OK");
        addLog(label, result.isSuccess(), message);
        if (result.isSuccess())
            snack(label + QStringLiteral(" erfolgreich"), MessageKind::Success);
        else
            snack(label + QStringLiteral(": ") + result.messageOrStatusName(), MessageKind::Error);
    } catch (...) {
        // An exception can also arrive after the page has closed; then there is no log or toast
        // left to write to.
        if (!alive(self))
            co_return;
        const QString error = errorText(std::current_exception());
        addLog(label, false, error);
        snack(label + QStringLiteral(" fehlgeschlagen: ") + error, MessageKind::Error);
    }
    // Both a result and an exception end here, so the tiles become usable again. The early returns
    // skip it only because the screen is gone.
    setBusy(false);
}

// Prints the terminal's last receipt on the till's printer. The lines are copied before the first
// wait, so a later command cannot change them halfway through.
QCoro::Task<void> ZvtTerminalFunctionsScreenState::printLastReceipt()
{
    const ZvtTerminalService *t = terminal();
    const QStringList lines = t ? t->lastReceiptLines() : QStringList();
    if (lines.isEmpty()) {
        snack(QStringLiteral("Kein Terminal-Beleg vorhanden. Das Terminal hat bei der letzten Transaktion keine "
                             "Druckdaten an die Kasse übergeben."),
              MessageKind::Error);
        co_return;
    }
    setBusy(true);
    QPointer<ScreenState> self(this);
    AppContext &ctx = context();
    try {
        DevicePrinterChoice &selection = ctx.printers().devicePrinterChoice();
        // Three outcomes are kept apart: none means no printer was found, false that printing
        // failed, true that it worked.
        std::optional<bool> printed;
        // A queue selected on this device wins; the branch's printer is asked only when there is
        // none and a branch is set.
        if (UsbPrinterService *usb = co_await selection.getUsbIfSelected()) {
            printed = co_await usb->printTextLines(lines);
        } else if (const std::optional<BranchId> branchId = ctx.currentBranchIdProvider().value();
                   branchId && !branchId->isEmpty()) {
            std::optional<PrinterService> printer = co_await ctx.printers().branchPrinterService(*branchId);
            if (printer)
                printed = co_await printer->printTextLines(lines);
        }
        if (!alive(self))
            co_return;
        // A reprint lands in the log like every run, so the page shows what
        // was done at the terminal and at the printer in one place.
        if (!printed) {
            addLog(kPrintLabel, false, QStringLiteral("Kein Kassendrucker konfiguriert"));
            snack(QStringLiteral("Kein Kassendrucker konfiguriert"), MessageKind::Error);
        } else if (*printed) {
            addLog(kPrintLabel, true, QStringLiteral("OK (%1 Zeilen)").arg(lines.size()));
            snack(QStringLiteral("Terminal-Beleg gedruckt"), MessageKind::Success);
        } else {
            addLog(kPrintLabel, false, QStringLiteral("Druck fehlgeschlagen"));
            snack(QStringLiteral("Druck fehlgeschlagen"), MessageKind::Error);
        }
    } catch (...) {
        if (!alive(self))
            co_return;
        const QString error = QStringLiteral("Druck-Fehler: ") + errorText(std::current_exception());
        addLog(kPrintLabel, false, error);
        snack(error, MessageKind::Error);
    }
    setBusy(false);
}

void ZvtTerminalFunctionsScreenState::addLog(const QString &label, bool ok, const QString &message)
{
    // Newest first, which is the order logRows() passes on.
    m_log.prepend({QDateTime::currentDateTime(), label, ok, message});
    emit changed();
}

void ZvtTerminalFunctionsScreenState::snack(const QString &text, MessageKind kind)
{
    // A toast needs a shown screen; without one the text is dropped.
    if (isShown())
        toasts().show(text, kind);
}

void ZvtTerminalFunctionsScreenState::setBusy(bool busy)
{
    // An unchanged value emits nothing, so each run announces its start and its end once through
    // this flag.
    if (busy == m_busy)
        return;
    m_busy = busy;
    // The subtitles follow what the terminal knows after each run.
    emit changed();
}

}  // namespace velquarin
