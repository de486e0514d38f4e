/*
 * Turns a typed code, a tapped quick voucher, a scanned card or a card sheet's answer into one
 * server check and writes the outcome into the checkout core's state. These ways meet in
 * validateVoucher, which posts the gross total with a code or a card number and stores a
 * redeemable amount or an error text. The text getters read that state back, so the core stays the
 * single source for what is applied. A check raises isValidatingVoucher before it waits and lowers
 * it at the end, and the button entry points ask isValidating() before they start.
 */
#include "checkout/presentation/checkout_vouchers.h"

#include "network/api_client.h"
#include "network/api_error.h"
#include "providers/app_context.h"
#include "services/nfc_card_service.h"
#include "utils/async.h"
#include "utils/log_redaction.h"
#include "utils/logging.h"
#include "utils/money.h"

#include <QPointer>

#include <algorithm>
#include <cmath>

VQ_LOGGER(lcCheckout, "CheckoutScreen")

namespace velquarin {

namespace {

// One card read by the app's NFC service.
QCoro::Task<std::optional<QString>> readCard(AppContext &context, std::function<void(const QString &)> onError)
{
    const std::optional<NfcScanResult> result = co_await context.nfcCardService().scanOnce(std::move(onError));
    // A scan that ends without a card gives an empty optional, which scanNfcVoucher takes as
    // "nothing read" and not as a failure.
    co_return result ? std::optional<QString>(result->cardNumber) : std::nullopt;
}

}  // namespace

CheckoutVouchers::CheckoutVouchers(CheckoutCore &core, QObject *parent) : QObject(parent), m_core(core)
{
    AppContext *context = &core.context;
    // The lambda holds the context's address and not this object, so the context must outlive a
    // running scan. It is no coroutine itself: readCard's own frame keeps the handler alive across
    // the wait.
    m_scan = [context](std::function<void(const QString &)> onError) { return readCard(*context, std::move(onError)); };
}

void CheckoutVouchers::setCodeText(const QString &text)
{
    // An unchanged text emits nothing, which stops a bound field and this property from setting
    // each other in a loop.
    if (text == m_codeText)
        return;
    m_codeText = text;
    emit changed();
}

void CheckoutVouchers::setCardsEnabled(bool on)
{
    if (on == m_cardsEnabled)
        return;
    m_cardsEnabled = on;
    emit changed();
}

bool CheckoutVouchers::isVisible() const { return m_core.state.showVoucherSection || isApplied(); }

QString CheckoutVouchers::quickVoucherLabel(const QJsonObject &voucher)
{
    const QString code = voucher.value(QStringLiteral("code")).toString();
    if (voucher.value(QStringLiteral("type")).toString() != QLatin1String("percentage"))
        return code;
    const double value = voucher.value(QStringLiteral("originalValue")).toDouble();
    // A whole value is shown without decimals, another with two: 10 gives " (-10%)", 12.5 gives "
    // (-12.50%)".
    const QString number = value == std::floor(value) ? QString::number(value, 'f', 0) : QString::number(value, 'f', 2);
    return code + QStringLiteral(" (-") + number + QStringLiteral("%)");
}

QVariantList CheckoutVouchers::quickVouchers() const
{
    QVariantList out;
    // With a voucher applied the list is empty, so no second one is offered on top of it.
    if (isApplied())
        return out;
    for (const QJsonObject &v : m_core.state.quickVouchers)
        out << QVariantMap{{QStringLiteral("code"), v.value(QStringLiteral("code")).toString()},
                           {QStringLiteral("label"), quickVoucherLabel(v)}};
    return out;
}

QString CheckoutVouchers::codeLine() const
{
    const auto &code = m_core.state.voucherCode;
    return QStringLiteral("Code: ") + (code ? *code : QStringLiteral("Gutschein"));
}

QString CheckoutVouchers::balanceText() const
{
    const auto &balance = m_core.state.voucherRemainingValue;
    return balance ? QStringLiteral("Aktuelles Guthaben: ") + formatCurrency(*balance) : QString();
}

QString CheckoutVouchers::redeemableText() const
{
    return QStringLiteral("Einlösbarer Betrag: ") + formatCurrency(m_core.state.voucherAmount);
}

QString CheckoutVouchers::remainingAfterText() const
{
    const auto &balance = m_core.state.voucherRemainingValue;
    if (!balance)
        return {};
    // Clamped so the text shows no negative balance: 50.00 less 20.00 leaves 30.00, while 15.00
    // less 20.00 shows 0.
    return QStringLiteral("Restguthaben nach Einlösung: ") +
           formatCurrency(std::max(*balance - m_core.state.voucherAmount, 0.0));
}

QCoro::Task<void> CheckoutVouchers::validateVoucher(std::optional<QString> cardNumber)
{
    CheckoutCore &core = m_core;
    // This object can be destroyed while the server answers. After the wait, self is tested before
    // the core is touched.
    QPointer<CheckoutVouchers> self(this);
    const QString code = m_codeText.trimmed();
    // Blank input ends here, before the busy flag goes up, so there is nothing to lower again. A
    // card number makes the field text irrelevant.
    if (code.isEmpty() && !cardNumber) {
        if (core.isShown()) {
            core.state.voucherError = QStringLiteral("Bitte Gutschein-Code eingeben.");
            core.changed();
        }
        co_return;
    }
    if (!core.isShown())
        co_return;
    core.state.isValidatingVoucher = true;
    core.state.voucherError.reset();
    core.changed();

    try {
        // Taken once before the request, so coversAll below compares with the same total the
        // server was asked about.
        const double grossTotal = core.totals().grossTotal;
        QJsonObject body{{QStringLiteral("orderTotal"), grossTotal}};
        if (cardNumber)
            body.insert(QStringLiteral("cardNumber"), *cardNumber);
        else
            body.insert(QStringLiteral("code"), code);
        const QString path = QStringLiteral("/api/pos/voucher/validate");
        const HttpResponse response = co_await core.context.apiClient().post(path, body);
        qCDebug(lcCheckout).noquote() << "Voucher validation answer:" << redactedVoucherBodyForLog(response.body);
        if (!response.data.isObject())
            throw std::runtime_error("Antwort ist kein Objekt");
        const QJsonObject answer = response.data.toObject();
        // With the screen gone there is nobody to show the result to, and the state is left as it
        // is.
        if (!self || !core.isShown())
            co_return;
        // Just a JSON true counts as valid; a missing value, 1 or "true" goes to the error branch.
        if (answer.value(QStringLiteral("valid")) == QJsonValue(true)) {
            const QJsonValue redeemable = answer.value(QStringLiteral("redeemableAmount"));
            // Checked before the state is written, so an answer without a usable amount leaves no
            // half-applied voucher: the throw lands in the catch below, which sets the amount to
            // 0.
            if (!redeemable.isDouble() || !std::isfinite(redeemable.toDouble()))
                throw std::runtime_error("redeemableAmount fehlt");
            const double amount = redeemable.toDouble();
            // Rounded before the comparison, so float residue cannot make an exact match look
            // short. A total of 20.00 with 20.00 redeemable covers all; with 15.00 the remaining
            // 5.00 does not.
            const bool coversAll = roundMoney(grossTotal - amount) <= 0;
            const auto &methods = core.state.paymentMethods;
            const auto voucherMethod = std::find_if(methods.begin(), methods.end(), [](const PaymentMethod &m) {
                return m.name.toLower().contains(QStringLiteral("gutschein"));
            });
            const QJsonValue codeValue = answer.value(QStringLiteral("code"));
            const QJsonValue remaining = answer.value(QStringLiteral("remainingValue"));
            const QJsonValue type = answer.value(QStringLiteral("type"));
            // Falls back to the typed code in capitals when the answer names none.
            core.state.voucherCode = codeValue.isString() ? codeValue.toString() : code.toUpper();
            core.state.voucherAmount = amount;
            core.state.voucherRemainingValue = remaining.isDouble() ? std::optional<double>(remaining.toDouble()) : std::nullopt;
            core.state.voucherType = type.isString() ? std::optional<QString>(type.toString()) : std::nullopt;
            // The voucher method is chosen for the cashier just when nothing is left to pay and
            // such a method exists; otherwise the current choice stays.
            if (coversAll && voucherMethod != methods.end())
                core.state.selectedPaymentMethod = *voucherMethod;
        } else {
            const QJsonValue error = answer.value(QStringLiteral("error"));
            core.state.voucherError = error.isString() ? error.toString() : QStringLiteral("Gutschein ungültig.");
            core.state.voucherAmount = 0;
        }
    } catch (...) {
        qCWarning(lcCheckout).noquote() << "Error validating voucher:" << velquarin::errorText(std::current_exception());
        if (self && core.isShown()) {
            core.state.voucherError = QStringLiteral("Fehler beim Prüfen des Gutscheins.");
            core.state.voucherAmount = 0;
        }
    }
    // Success, refusal and exception all come through here, so the flag is lowered and the new
    // state announced in one place.
    if (self && core.isShown()) {
        core.state.isValidatingVoucher = false;
        core.changed();
    }
}

QCoro::Task<void> CheckoutVouchers::applyQuickVoucher(QString code)
{
    setCodeText(code);
    co_await validateVoucher();
}

QCoro::Task<void> CheckoutVouchers::scanNfcVoucher()
{
    CheckoutCore &core = m_core;
    QPointer<CheckoutVouchers> self(this);
    // Raised before the read and kept up into validateVoucher, so reading and checking count as
    // one busy period.
    core.state.isValidatingVoucher = true;
    core.state.voucherError.reset();
    core.changed();
    const std::function<void(const QString &)> onError = [self, &core](const QString &message) {
        if (self && core.isShown()) {
            core.state.voucherError = message;
            core.changed();
        }
    };
    // The copy lives in this coroutine's frame, so the function being run survives even if this
    // object goes during the read.
    const CardScan scan = m_scan;
    const std::optional<QString> number = co_await scan(onError);
    if (!self || !core.isShown())
        co_return;
    // No error is set here, which keeps a message that onError may have stored during the read.
    if (!number) {
        core.state.isValidatingVoucher = false;
        core.changed();
        co_return;
    }
    co_await validateVoucher(number);
}

QCoro::Task<void> CheckoutVouchers::takeCardSheetResult(QVariant result)
{
    const QVariant code = result.toMap().value(QStringLiteral("voucherCode"));
    // A sheet closed without an answer gives an empty map, and its missing value has no string
    // type, so nothing is validated.
    if (code.typeId() != QMetaType::QString || !m_core.isShown())
        co_return;
    setCodeText(code.toString());
    co_await validateVoucher();
}

void CheckoutVouchers::clearVoucher()
{
    if (!m_core.isShown())
        return;
    CheckoutData &s = m_core.state;
    // Cleared directly and not through setCodeText, so the signal goes out after the whole reset
    // and listeners see no half-cleared voucher.
    m_codeText.clear();
    s.voucherError.reset();
    s.voucherCode.reset();
    s.voucherRemainingValue.reset();
    s.voucherType.reset();
    s.voucherAmount = 0;
    s.showVoucherSection = false;
    m_core.changed();
    emit changed();
}

// One validation or card read at a time (the view disables its buttons too).
void CheckoutVouchers::validate()
{
    // QCoro tasks start at once and validateVoucher raises the flag before its first wait, so a
    // quick second tap is already turned away here.
    if (!isValidating())
        runDetached(validateVoucher());
}

void CheckoutVouchers::applyQuick(const QString &code)
{
    if (!isValidating())
        runDetached(applyQuickVoucher(code));
}

void CheckoutVouchers::scanNfc()
{
    if (!isValidating())
        runDetached(scanNfcVoucher());
}

void CheckoutVouchers::cardSheetClosed(const QVariant &result) { runDetached(takeCardSheetResult(result)); }

}  // namespace velquarin
