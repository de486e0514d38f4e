/*
 * Holds the voucher form, sells one voucher under an idempotency key and prints its receipt. The
 * setters and loadPaymentMethods() fill the form; requestBody() turns it into the request, whose
 * compact JSON is the fingerprint by which sellVoucher() tells a retry from a different sale. The
 * server's answer goes on to printVoucherReceipt(), which adds seller, branch and time and has
 * voucherSaleReceipt() lay out the receipt. The page may close during a wait, so the coroutines
 * keep a QPointer to the object and check it before touching their own members again.
 */
#include "order/services/voucher_sale.h"

#include "models/routes.h"
#include "models/expense.h"

#include "auth/auth_notifier.h"
#include "config/api_config.h"
#include "models/ids.h"
#include "services/kept_stores.h"
#include "network/api_client.h"
#include "network/api_error.h"
#include "network/pending_request_key.h"
#include "services/printing/printer_provider.h"
#include "services/printing/receipt_printer.h"
#include "routing/router.h"
#include "services/cart/cart_service.h"
#include "services/payment_service.h"
#include "services/voucher_sale_service.h"
#include "utils/async.h"
#include "utils/logging.h"
#include "utils/money.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QPointer>

#include <algorithm>
#include <cmath>

VQ_LOGGER(lcVoucherSale, "OrderScreen")

namespace velquarin {

using namespace std::chrono_literals;

namespace {

// The sale sent and not yet answered (see PendingRequestKey).
const QString kPendingSaleKey = kept_requests::voucherSale();

// Numbers are accepted as text too, so a code answered as 4711 comes back as "4711". A missing
// key, null, a boolean, an array or an object gives nullopt, while an empty string is still a
// value.
std::optional<QString> textOf(const QJsonObject &o, const char *key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isString())
        return v.toString();
    if (v.isDouble())
        return v.toVariant().toString();
    return std::nullopt;
}

// Adds the space only between two non-blank parts: "1010" and "Wien" give "1010 Wien", but "1010"
// and "" give "1010" without a trailing space.
QString joined(const QString &a, const QString &b)
{
    const QString x = a.trimmed(), y = b.trimmed();
    if (x.isEmpty())
        return y;
    if (y.isEmpty())
        return x;
    return x + u' ' + y;
}

// "10 %", "12,5 %".
QString percentText(double percent)
{
    // The 'g' format leaves out trailing zeros, so 12.5 becomes "12.5" and not "12.50" before the
    // point turns into a comma.
    return QString::number(roundHalfAwayFromZero(percent, 2), 'g', 10).replace(u'.', u',') + QStringLiteral(" %");
}

// Who sells: the current member, else the sign-in state's ids.
struct Seller {
    QString id;    // "/staff/<last segment>"
    QString name;
};

// The uses come by value: the coroutine frame then holds its own copy across the wait instead of a
// reference into the caller.
QCoro::Task<Seller> seller(OrderUses uses)
{
    const AuthState auth = uses.authNotifier.state();
    std::optional<StaffMember> staff;
    // A failure to read the member is swallowed and leaves staff empty, so the sale goes on with
    // the ids of the sign-in state.
    try {
        staff = co_await uses.currentStaff.future();
    } catch (...) {
    }
    StaffId id = StaffId::from(u"unknown");
    if (staff && !staff->id.isEmpty())
        id = StaffId::from(staff->id);
    else if (auth.selectedStaffId)
        id = *auth.selectedStaffId;
    else if (auth.user && !auth.user->id.isEmpty())
        id = StaffId::from(auth.user->id);
    Seller s;
    s.id = id.toServer();
    // The name is chosen apart from the id: a member with an empty id still gives the name, and
    // with neither member nor user it is "POS".
    if (staff)
        s.name = staff->firstName + u' ' + staff->lastName;
    else
        s.name = auth.user ? auth.user->firstName + u' ' + auth.user->lastName : QStringLiteral("POS");
    co_return s;
}

}  // namespace

// Works from its input alone: the time, the seller and the branch details are passed in, so the
// same input gives the same receipt.
CustomerReceipt voucherSaleReceipt(const VoucherSaleReceiptInput &in)
{
    const QJsonObject &a = in.answer;
    const std::optional<QString> code = textOf(a, "code");
    const bool percentage = in.type == QLatin1String("percentage");
    const QJsonValue answered = a.value(QStringLiteral("amount"));
    // The amount as booked, when it is a number within the amounts' bound.
    const double value = answered.isDouble() && std::fabs(answered.toDouble()) <= kMaxMoney ? answered.toDouble() : in.formAmount;

    CustomerReceipt r;
    // Without an invoice number the voucher code takes its place, and "N/A" stands only when both
    // are missing.
    r.receiptNumber = textOf(a, "invoiceNumber").value_or(code.value_or(QStringLiteral("N/A")));
    r.tableName = QStringLiteral("Gutscheinverkauf");
    r.showTableName = !in.kioskMode;
    r.staffName = in.staffName;
    // A percentage voucher is a discount on a later bill, not euros: it
    // prints its percentage and no amount as paid.
    const double money = percentage ? 0.0 : value;
    // For a 10 percent voucher money is 0 while value stays 10: subtotal, total and the item's
    // prices are 0, and the note ends in ", Rabatt 10 %". For a 50 euro voucher both are 50 and
    // the note has no discount.
    r.subtotal = money;
    r.taxTotal = 0;
    r.total = money;
    r.paymentMethod = in.paymentMethodName.isEmpty() ? QStringLiteral("Unbekannt") : in.paymentMethodName;
    r.time = in.time;
    if (in.branch) {
        const QJsonObject &b = *in.branch;
        r.companyName = textOf(b, "name");
        r.address = textOf(b, "address");
        r.phone = textOf(b, "phone");
        r.cityLine = joined(textOf(b, "zip").value_or(QString()), textOf(b, "city").value_or(QString()));
        r.vatNumber = textOf(b, "uid");
        if (!r.vatNumber)
            r.vatNumber = textOf(b, "vatNo");
    }
    ReceiptItem item;
    // Without a code the trim takes off the trailing space and leaves "Gutschein".
    item.productName = (QStringLiteral("Gutschein ") + code.value_or(QString())).trimmed();
    item.quantity = 1;
    item.unitPrice = money;
    item.total = money;
    item.notes = QStringLiteral("Gutschein-Code: ") + code.value_or(QStringLiteral("-")) +
                 (percentage ? QStringLiteral(", Rabatt ") + percentText(value) : QString());
    item.modifiers = QList<ReceiptSide>{};
    r.items = {item};
    r.receiptFooterText = QStringLiteral("Bitte Gutschein-Code auf die Karte schreiben.");
    return r;
}

VoucherSale::VoucherSale(OrderScreenCore &core, QObject *parent) : QObject(parent), m_core(core) {}

void VoucherSale::setType(const QString &type)
{
    // Other types are ignored, so requestBody() and the receipt can rely on m_type being one of
    // the two. Setting the same type again emits nothing.
    if ((type != QLatin1String("value") && type != QLatin1String("percentage")) || type == m_type)
        return;
    m_type = type;
    emit changed();
}

void VoucherSale::setAmountText(const QString &text)
{
    if (text == m_amountText)
        return;
    // The text is kept as typed even when it reads as no amount; m_amount is then 0, which
    // sellVoucher() refuses.
    m_amountText = text;
    // Whole cents, as the expense field reads an amount ("12,345" and "1e2"
    // are none): a sale the server would refuse is not sent.
    m_amount = readExpenseAmount(text).value_or(0);
    emit changed();
}

void VoucherSale::setCustomCode(const QString &code)
{
    // Compared in upper case because m_customCode is stored that way: "abc" over a stored "ABC" is
    // no change.
    if (code.toUpper() == m_customCode)
        return;
    m_customCode = code.toUpper();
    emit changed();
}

void VoucherSale::setCustomerName(const QString &name)
{
    if (name == m_customerName)
        return;
    m_customerName = name;
    emit changed();
}

void VoucherSale::setCustomerEmail(const QString &email)
{
    if (email == m_customerEmail)
        return;
    m_customerEmail = email;
    emit changed();
}

QVariantList VoucherSale::paymentMethodList() const
{
    QVariantList out;
    // m_selected is a copy and not a pointer into m_methods, so the selected entry is recognised
    // by its id.
    for (const PaymentMethod &m : m_methods)
        out << QVariantMap{{QStringLiteral("id"), m.id},
                           {QStringLiteral("name"), m.name},
                           {QStringLiteral("selected"), m_selected && m_selected->id == m.id}};
    return out;
}

QString VoucherSale::cardNote() const
{
    // The note appears for a method flagged as card and also for one that is not flagged but
    // resolves to a terminal provider.
    if (!m_selected || (!m_selected->isCard && !m_selected->resolvedTerminalProvider()))
        return {};
    return QStringLiteral("Am Kartenterminal von Hand kassieren – der Gutscheinverkauf startet kein Terminal.");
}

QString VoucherSale::faultyCartText() const
{
    const auto n = m_core.cart.items.size();
    if (n == 0)
        return {};
    return QStringLiteral("%1 Artikel wurden versehentlich auf den Gutscheinverkauf gebucht. Bitte zurücksetzen.").arg(n);
}

QString VoucherSale::clearQuestion() const
{
    return QStringLiteral("Es werden %1 Artikel auf dem Gutscheinverkauf gelöscht. Diese Aktion kann nicht rückgängig "
                          "gemacht werden.")
        .arg(m_core.cart.items.size());
}

void VoucherSale::selectPaymentMethod(const QString &id)
{
    const auto it = std::find_if(m_methods.begin(), m_methods.end(), [&](const PaymentMethod &m) { return m.id == id; });
    // An id that is not among the loaded methods leaves the current choice as it is.
    if (it == m_methods.end())
        return;
    m_selected = *it;
    emit changed();
}

QCoro::Task<void> VoucherSale::loadPaymentMethods()
{
    OrderScreenCore &core = m_core;
    QPointer<VoucherSale> self(this);
    m_loadingMethods = true;
    emit changed();
    try {
        const auto methods = co_await core.uses.paymentService.getPaymentMethods();
        if (!self || !core.isShown())
            co_return;
        // The old list and choice are dropped only once the new list has arrived, so a failed load
        // keeps both.
        m_methods.clear();
        for (const auto &m : methods) {
            if (!m.isDisabled)
                m_methods.push_back(m);
        }
        m_selected.reset();
        // Searched among the enabled methods only: a default that is disabled is passed over for
        // the first enabled one. With an empty list nothing is selected, and sellVoucher() asks
        // for a method.
        const auto def = std::find_if(m_methods.begin(), m_methods.end(), [](const PaymentMethod &m) { return m.isDefault; });
        if (def != m_methods.end())
            m_selected = *def;
        else if (!m_methods.empty())
            m_selected = m_methods.front();
    } catch (...) {
        if (self)
            core.showSnack(QStringLiteral("Zahlungsmethoden konnten nicht geladen werden"), MessageKind::Error);
    }
    if (self) {
        m_loadingMethods = false;
        emit changed();
    }
}

// All fields set here enter the fingerprint in sellVoucher(). A value that differs between two
// tries of the same sale, such as a time, would make the retry look like another sale, so none
// belongs here.
QJsonObject VoucherSale::requestBody(const QString &staffId, const QString &staffName) const
{
    QJsonObject body{
        {QStringLiteral("type"), m_type},
        {QStringLiteral("amount"), m_amount},
        {QStringLiteral("paymentId"), m_selected ? m_selected->id : QString()},
        {QStringLiteral("branchId"), m_core.seat.branchId.toServer()},
        {QStringLiteral("staffId"), staffId},
        {QStringLiteral("staffName"), staffName},
        {QStringLiteral("customerName"), m_customerName.isEmpty() ? QJsonValue() : QJsonValue(m_customerName)},
        {QStringLiteral("customerEmail"), m_customerEmail.isEmpty() ? QJsonValue() : QJsonValue(m_customerEmail)},
    };
    // A code typed for a value voucher stays in the form after a switch to percentage but is not
    // sent. A blank one is left out instead of being sent empty.
    if (m_type == QLatin1String("value") && !m_customCode.trimmed().isEmpty())
        body.insert(QStringLiteral("customCode"), m_customCode.trimmed());
    return body;
}

QCoro::Task<void> VoucherSale::sellVoucher()
{
    OrderScreenCore &core = m_core;
    if (!m_selected) {
        core.showSnack(QStringLiteral("Bitte Zahlungsmethode auswählen"), MessageKind::Warning);
        co_return;
    }
    // The negated comparison refuses a NaN as well as zero and negative amounts.
    if (!(m_amount > 0)) {
        core.showSnack(QStringLiteral("Bitte einen gültigen Betrag eingeben"), MessageKind::Warning);
        co_return;
    }
    QPointer<VoucherSale> self(this);
    // Stays true until the coroutine ends, printing included, so sell() starts no second sale
    // meanwhile. The early returns below are taken only when the object is gone and there is no
    // flag left to reset.
    m_selling = true;
    emit changed();
    const OrderUses uses = core.uses;
    PendingRequestKey pending(uses.preferences, kPendingSaleKey);
    // Stays empty until a sale is about to be sent, so the catch block does not mistake a failed
    // lookup of the earlier sale for a failed new one.
    std::optional<QString> key;
    try {
        const Seller who = co_await seller(uses);
        if (!self)
            co_return;
        QJsonObject body = requestBody(who.id, who.name);
        // Taken before the idempotency key goes into the body; with the key inside, the
        // fingerprint could not be compared between tries. The seller is part of it, so the same
        // form under another seller counts as a different sale.
        const QString fingerprint = QString::fromUtf8(QJsonDocument(body).toJson(QJsonDocument::Compact));
        VoucherSaleService service(uses.apiClient);
        std::optional<QJsonObject> earlierSale;
        // Settles an unanswered sale of another form first. Say 50 euros were sent, the answer was
        // lost and the form now says 20: the key of the 50 is looked up, and the 20 are sold only
        // if no sale is found under it.
        if (const auto earlier = pending.pending(); earlier && earlier->fingerprint != fingerprint) {
            earlierSale = co_await service.findSale(earlier->key);
            // Not reached when findSale() throws: the earlier key then stays kept and nothing new
            // is sent, because it is still open whether that sale went through.
            pending.answered(earlier->key);
        }
        if (earlierSale) {
            if (!self)
                co_return;
            m_soldCode = textOf(*earlierSale, "code");
            emit changed();
            core.showSnack(QStringLiteral("Der vorige Verkauf wurde bereits gebucht (Code: %1). Für einen weiteren "
                                          "Gutschein bitte erneut verkaufen.").arg(soldCode()),
                           MessageKind::Warning);
            co_await printVoucherReceipt(*earlierSale);
        } else {
            key = pending.keyFor(fingerprint).key;
            body.insert(QStringLiteral("idempotencyKey"), *key);
            const QJsonObject answer = co_await service.sell(body);
            // Settled before self is checked: the sale is answered even if the page has closed,
            // and a key left behind would count as an unanswered sale next time.
            pending.answered(*key);
            if (!self)
                co_return;
            m_soldCode = textOf(answer, "code");
            emit changed();
            core.showSnack(QStringLiteral("Gutschein verkauft! Code: ") + soldCode(), MessageKind::Success);
            co_await printVoucherReceipt(answer);
        }
    } catch (...) {
        // After a failure the key is given up only if the server did answer. When the answer was
        // lost it stays, so the next try can name the same sale.
        if (key && PendingRequestKey::serverAnswered(std::current_exception()))
            pending.answered(*key);
        const std::exception_ptr error = std::current_exception();
        qCWarning(lcVoucherSale).noquote() << "Error selling voucher:" << errorText(error);
        // Stands unless the error is an ApiError whose response has a status of 400 or more and a
        // text under "error". The details of other errors go to the log only.
        QString message = QStringLiteral("Fehler beim Gutscheinverkauf");
        try {
            std::rethrow_exception(error);
        } catch (const ApiError &e) {
            const QJsonValue text = e.response() ? e.response()->object().value(QStringLiteral("error")) : QJsonValue();
            if (text.isString() && e.response()->status >= 400)
                message = text.toString();
        } catch (...) {
        }
        if (self)
            core.showSnack(message, MessageKind::Error);
    }
    if (self) {
        m_selling = false;
        emit changed();
    }
}

// Catches its own failures: an exception let through would reach the catch in sellVoucher() and
// report a booked sale as failed. The answer is taken by value so that it lives in the coroutine
// frame across the waits.
QCoro::Task<void> VoucherSale::printVoucherReceipt(QJsonObject answer)
{
    OrderScreenCore &core = m_core;
    QPointer<VoucherSale> self(this);
    const OrderUses uses = core.uses;
    try {
        // The form's values are copied before the first wait, since the object may be gone after
        // it.
        VoucherSaleReceiptInput in;
        in.answer = answer;
        // The printed sale can be an earlier one of another type than the form now shows, so the
        // type in the answer comes first.
        in.type = answer.value(QStringLiteral("type")).toString(m_type);
        in.formAmount = m_amount;
        in.paymentMethodName = m_selected ? m_selected->name : QString();
        in.kioskMode = core.seat.isKioskMode();
        in.time = QDateTime::currentDateTime();
        in.staffName = (co_await seller(uses)).name;
        in.branch = co_await uses.printers.branchDetails(core.seat.branchId).future();
        CustomerReceipt receipt = voucherSaleReceipt(in);

        const ReceiptPrinter::BranchPrinter printer = ReceiptPrinter::BranchPrinter::fromJson(
            in.branch ? in.branch->value(QStringLiteral("printer")).toObject() : QJsonObject());
        receipt.logoUrl = ApiConfig::baseUrl() + QStringLiteral("/api/pos/company-logo");
        // A printer that fails passes the receipt on to the next one.
        ReceiptPrinter::Options options;
        options.nextPrinterOnFailure = true;
        ReceiptPrinter receipts(uses.printers);
        const ReceiptPrinter::Outcome outcome = co_await receipts.print(std::move(receipt), printer, options);
        // The code stays on the screen; the cashier is told to write it down.
        if (outcome.result == ReceiptPrinter::Outcome::Result::NoPrinter && self)
            core.showSnack(QStringLiteral("⚠️ Kein Drucker konfiguriert"), MessageKind::Warning);
        else if (!outcome.printed() && self)
            core.showSnack(QStringLiteral("Druckfehler - Drucker nicht erreichbar"), MessageKind::Error);
    } catch (...) {
        const QString text = errorText(std::current_exception());
        qCWarning(lcVoucherSale).noquote() << "Error printing voucher receipt:" << text;
        if (self)
            core.showSnack(QStringLiteral("Fehler beim Drucken: ") + text, MessageKind::Error);
    }
}

QCoro::Task<void> VoucherSale::clearFaultyCart()
{
    OrderScreenCore &core = m_core;
    QPointer<VoucherSale> self(this);
    if (!core.isShown())
        co_return;
    try {
        co_await core.uses.cartService.clearSeat(core.seat.seatId, std::nullopt, core.seat.branchId);
        if (!self || !core.isShown())
            co_return;
        // Emptied only after clearSeat() has returned, so a failed clearing leaves the lines and
        // their warning in place. The loaded lines, the cart id and the time stamp go too, so that
        // nothing of the cleared cart remains in the core.
        core.cart.items.clear();
        core.cart.loadedItems.clear();
        core.cart.cartId.reset();
        core.cart.updatedAt.reset();
        core.linesChanged();
        core.flagsChanged();
        core.uses.mapData.invalidate();
        // faultyCartText and clearQuestion are computed from the core's cart but notify through
        // changed(), so without this the view would keep the old warning.
        emit changed();
        core.showSnack(QStringLiteral("Warenkorb auf Gutscheinverkauf zurückgesetzt"), MessageKind::Success);
    } catch (...) {
        if (self)
            core.showSnack(QStringLiteral("Fehler beim Zurücksetzen: ") + errorText(std::current_exception()),
                           MessageKind::Error);
    }
}

void VoucherSale::sell()
{
    // sellVoucher() does not look at m_selling itself; a second press during a running sale is
    // dropped here.
    if (!m_selling)
        runDetached(sellVoucher());
}

void VoucherSale::clearCart() { runDetached(clearFaultyCart()); }

void VoucherSale::leave()
{
    // The router can be null, and a page that is no longer shown must not navigate away from the
    // one that replaced it.
    if (m_core.router && m_core.isShown())
        m_core.router->go(routes::map(m_core.seat.branchId));
}

void VoucherSale::copyCode()
{
    if (!m_soldCode)
        return;
    if (QClipboard *clipboard = QGuiApplication::clipboard())
        clipboard->setText(*m_soldCode);
    m_core.showSnack(QStringLiteral("Code kopiert"), MessageKind::Success);
}

}  // namespace velquarin
