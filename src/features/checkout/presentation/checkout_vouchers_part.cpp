/*
 * Runs the checkout's voucher section: it takes a code or card number, has the server validate it,
 * and keeps the result in the core's state. validateVoucher is where the typed, tapped, scanned
 * and sheet paths meet. It caps a value voucher at what the bill still owes and may preselect the
 * voucher payment method. Changes are announced through the core's changed signal, which setCore
 * forwards to this part's own, so the getters are read again. Part and core can both disappear
 * during a wait, so the coroutines hold QPointers and test them before going on.
 */
#include "checkout/presentation/checkout_vouchers_part.h"
#include "services/voucher_service.h"

#include "network/api_client.h"
#include "network/api_error.h"
#include "services/nfc_card_service.h"
#include "utils/async.h"
#include "utils/json_reader.h"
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
QCoro::Task<std::optional<QString>> readCard(NfcCardService &cards, std::function<void(const QString &)> onError)
{
    // The service reference is used just to start the scan; the handler is moved in because this
    // function has no further use for it.
    const std::optional<NfcScanResult> result = co_await cards.scanOnce(std::move(onError));
    co_return result ? std::optional<QString>(result->cardNumber) : std::nullopt;
}

}  // namespace

void CheckoutVouchersPart::setCore(CheckoutCore *core)
{
    // The same core again changes nothing: no second connection is made and no signal is sent.
    if (!setHost(core))
        return;
    // This forwarding is why most methods below emit the core's signal alone. Without it the
    // properties would not follow changes in the core's state.
    if (core)
        connect(core, &CheckoutCore::changed, this, &CheckoutVouchersPart::changed);
    emit coreChanged();
    emit changed();
}

bool CheckoutVouchersPart::chipSelected() const
{
    return core() && (core()->state.showVoucherSection || core()->state.voucherAmount > 0);
}

void CheckoutVouchersPart::tapChip()
{
    if (!core())
        return;
    // A selected chip means an open section or an applied voucher, and clearVoucher ends both, so
    // a second tap turns the chip off.
    if (chipSelected()) {
        clearVoucher();
        return;
    }
    core()->state.showVoucherSection = true;
    emit core()->changed();
}

void CheckoutVouchersPart::setCodeText(const QString &text)
{
    if (text == m_codeText)
        return;
    // The text belongs to this part and not to the core's state, so the part's own signal is
    // emitted here.
    m_codeText = text;
    emit changed();
}

bool CheckoutVouchersPart::isVisible() const { return core() && (core()->state.showVoucherSection || isApplied()); }

QString CheckoutVouchersPart::quickVoucherLabel(const QJsonObject &voucher)
{
    const QString code = voucher.value(QStringLiteral("code")).toString();
    if (voucher.value(QStringLiteral("type")).toString() != QLatin1String("percentage"))
        return code;
    // A value that is no number within the amounts' bound is not shown.
    double value = 0;
    try {
        value = JsonReader(voucher, QStringLiteral("quick voucher")).moneyOr(QStringLiteral("originalValue"), 0);
    } catch (const JsonFormatError &) {
        return code;
    }
    // Decimals appear just when needed: 10 becomes "10", 12.5 becomes "12.50".
    const QString number = value == std::floor(value) ? QString::number(value, 'f', 0) : QString::number(value, 'f', 2);
    return code + QStringLiteral(" (-") + number + QStringLiteral("%)");
}

QVariantList CheckoutVouchersPart::quickVoucherList() const
{
    QVariantList out;
    if (core()) {
        // Passes the server's objects on with their fields, even while a voucher applies, unlike
        // quickVouchers(), which is then empty and carries a code and a label.
        for (const QJsonObject &v : core()->state.quickVouchers)
            out << v.toVariantMap();
    }
    return out;
}

QVariantList CheckoutVouchersPart::quickVouchers() const
{
    QVariantList out;
    if (!core() || isApplied())
        return out;
    for (const QJsonObject &v : core()->state.quickVouchers)
        out << QVariantMap{{QStringLiteral("code"), v.value(QStringLiteral("code")).toString()},
                           {QStringLiteral("label"), quickVoucherLabel(v)}};
    return out;
}

QString CheckoutVouchersPart::codeLine() const
{
    if (!core())
        return {};
    const auto &code = core()->state.voucherCode;
    return QStringLiteral("Code: ") + (code ? *code : QStringLiteral("Gutschein"));
}

QString CheckoutVouchersPart::balanceText() const
{
    if (!core())
        return {};
    const auto &balance = core()->state.voucherRemainingValue;
    return balance ? QStringLiteral("Aktuelles Guthaben: ") + formatCurrency(*balance) : QString();
}

QString CheckoutVouchersPart::redeemableText() const
{
    // Uses voucherPaid() as remainingAfterText does, so the two lines shown together rest on the
    // same figure.
    return QStringLiteral("Einlösbarer Betrag: ") + formatCurrency(core() ? core()->voucherPaid() : 0);
}

QString CheckoutVouchersPart::remainingAfterText() const
{
    if (!core() || !core()->state.voucherRemainingValue)
        return {};
    // A balance of 50.00 with 20.00 paid leaves 30.00; the lower bound of 0 keeps a negative rest
    // off the screen.
    return QStringLiteral("Restguthaben nach Einlösung: ") +
           formatCurrency(std::max(*core()->state.voucherRemainingValue - core()->voucherPaid(), 0.0));
}

QCoro::Task<void> CheckoutVouchersPart::validateVoucher(std::optional<QString> cardNumber)
{
    // The part and its core may both go while the server answers.
    QPointer<CheckoutCore> core(this->core());
    QPointer<CheckoutVouchersPart> self(this);
    // Captures by reference, which holds across the waits because the two pointers live in this
    // coroutine's frame. Call it again after each co_await; an earlier answer may be out of date.
    auto shown = [&] { return self && core && core->isShown(); };
    // Copied before the wait, so typing during the request changes neither what was sent nor the
    // fallback code stored below.
    const QString code = m_codeText.trimmed();
    // A field with nothing but spaces counts as empty. The busy flag is not up yet, so returning
    // here leaves the section usable.
    if (code.isEmpty() && !cardNumber) {
        if (shown()) {
            core->state.voucherError = QStringLiteral("Bitte Gutschein-Code eingeben.");
            emit core->changed();
        }
        co_return;
    }
    if (!shown())
        co_return;
    core->state.isValidatingVoucher = true;
    core->state.voucherError.reset();
    emit core->changed();

    try {
        // The gross total as it stood when the request was sent; the cap below is worked out from
        // this same figure.
        const double grossTotal = core->totals().grossTotal;
        QJsonObject body{{QStringLiteral("orderTotal"), grossTotal}};
        if (cardNumber)
            body.insert(QStringLiteral("cardNumber"), *cardNumber);
        else
            body.insert(QStringLiteral("code"), code);
        // The temporary service lives until the end of this full expression, so awaiting in the
        // same statement keeps it alive until the answer is there.
        const HttpResponse response = co_await VoucherService(core->uses.apiClient).validate(body);
        // The answer can carry a voucher's code and balance, so the log gets the redacted form and
        // not the raw body.
        qCDebug(lcCheckout).noquote() << "Voucher validation answer:" << redactedVoucherBodyForLog(response.body);
        if (!response.data.isObject())
            throw ApiError(ApiError::Kind::BadResponse, QStringLiteral("Antwort ist kein Objekt"), response);
        const QJsonObject answer = response.data.toObject();
        // Must come before the reference to the state is taken, since the core may be gone by now.
        if (!shown())
            co_return;
        CheckoutData &state = core->state;
        if (answer.value(QStringLiteral("valid")) == QJsonValue(true)) {
            const JsonReader read(answer, QStringLiteral("voucher validation"));
            if (!answer.value(QStringLiteral("redeemableAmount")).isDouble())
                throw ApiError(ApiError::Kind::BadResponse, QStringLiteral("redeemableAmount fehlt"), response);
            double amount = read.requireMoney(QStringLiteral("redeemableAmount"));
            const QJsonValue type = answer.value(QStringLiteral("type"));
            // A bill opened again by a correction owes only its rest: a
            // value voucher pays at most that, never more than is due.
            const double open = roundMoney(std::max(grossTotal - (state.cart ? state.cart->paidBefore : 0.0), 0.0));
            // A bill of 50.00 with 30.00 paid before has 20.00 open, so a value voucher of 25.00
            // counts as 20.00. A missing type is capped too; just "percentage" keeps the server's
            // amount.
            if (type != QJsonValue(QStringLiteral("percentage")))
                amount = std::min(amount, open);
            // Measured against the open rest and not the gross total: with 20.00 open, a voucher
            // of 20.00 covers all even on a bill of 50.00.
            const bool coversAll = roundMoney(open - amount) <= 0;
            const auto &methods = state.paymentMethods;
            const auto voucherMethod =
                std::find_if(methods.begin(), methods.end(), [](const PaymentMethod &m) { return m.isVoucher(); });
            const QJsonValue codeValue = answer.value(QStringLiteral("code"));
            const QJsonValue remaining = answer.value(QStringLiteral("remainingValue"));
            state.voucherCode = codeValue.isString() ? codeValue.toString() : code.toUpper();
            state.voucherAmount = amount;
            // Should this read throw, the amount is already stored; the catch below sets it back
            // to 0, so the voucher does not count as applied.
            state.voucherRemainingValue =
                remaining.isDouble() ? read.optMoney(QStringLiteral("remainingValue")) : std::nullopt;
            state.voucherType = type.isString() ? std::optional<QString>(type.toString()) : std::nullopt;
            if (coversAll && voucherMethod != methods.end())
                state.selectedPaymentMethod = *voucherMethod;
        } else {
            const QJsonValue error = answer.value(QStringLiteral("error"));
            state.voucherError = error.isString() ? error.toString() : QStringLiteral("Gutschein ungültig.");
            // isApplied() goes by the amount alone, so 0 also takes off a voucher applied earlier.
            state.voucherAmount = 0;
        }
    } catch (...) {
        qCWarning(lcCheckout).noquote() << "Error validating voucher:" << velquarin::errorText(std::current_exception());
        // The detail goes to the log and the cashier gets one general text, whether the network,
        // the answer's form or a number was at fault.
        if (shown()) {
            core->state.voucherError = QStringLiteral("Fehler beim Prüfen des Gutscheins.");
            core->state.voucherAmount = 0;
        }
    }
    if (shown()) {
        core->state.isValidatingVoucher = false;
        emit core->changed();
    }
}

QCoro::Task<void> CheckoutVouchersPart::applyQuickVoucher(QString code)
{
    setCodeText(code);
    co_await validateVoucher();
}

QCoro::Task<void> CheckoutVouchersPart::scanNfcVoucher()
{
    QPointer<CheckoutCore> core(this->core());
    QPointer<CheckoutVouchersPart> self(this);
    if (!core)
        co_return;
    // Stays up through the read and the validation that follows, so validate, applyQuick and
    // scanNfc start nothing in between.
    core->state.isValidatingVoucher = true;
    core->state.voucherError.reset();
    emit core->changed();
    const std::function<void(const QString &)> onError = [self, core](const QString &message) {
        if (self && core && core->isShown()) {
            core->state.voucherError = message;
            emit core->changed();
        }
    };
    CardScan scan = m_scan;
    // A reader given to setCardScan wins. Otherwise one is built from the core's service getter,
    // copied into the lambda so that it does not depend on the core during the read.
    if (!scan) {
        scan = [cards = core->uses.nfcCardService](std::function<void(const QString &)> onError) {
            return readCard(cards(), std::move(onError));
        };
    }
    const std::optional<QString> number = co_await scan(onError);
    if (!self || !core || !core->isShown())
        co_return;
    // Ends the busy period itself, as validateVoucher is not reached. An error reported during the
    // read stays visible.
    if (!number) {
        core->state.isValidatingVoucher = false;
        emit core->changed();
        co_return;
    }
    co_await validateVoucher(number);
}

QCoro::Task<void> CheckoutVouchersPart::takeCardSheetResult(QVariant result)
{
    const QVariant code = result.toMap().value(QStringLiteral("voucherCode"));
    // Closing the sheet without a choice gives no "voucherCode" string, and the typed code is then
    // left alone.
    if (code.typeId() != QMetaType::QString || !core() || !core()->isShown())
        co_return;
    setCodeText(code.toString());
    co_await validateVoucher();
}

void CheckoutVouchersPart::clearVoucher()
{
    if (!core() || !core()->isShown())
        return;
    CheckoutData &s = core()->state;
    // The field is emptied before the core's signal goes out, so that one signal brings the views
    // both the empty text and the reset state.
    m_codeText.clear();
    s.voucherError.reset();
    s.voucherCode.reset();
    s.voucherRemainingValue.reset();
    s.voucherType.reset();
    s.voucherAmount = 0;
    s.showVoucherSection = false;
    emit core()->changed();
}

// One validation or card read at a time (the view disables its buttons too).
void CheckoutVouchersPart::validate()
{
    // The task runs up to its first wait before this returns, so the flag is already up when a
    // second tap arrives.
    if (!isValidating())
        runDetached(validateVoucher());
}

void CheckoutVouchersPart::applyQuick(const QString &code)
{
    if (!isValidating())
        runDetached(applyQuickVoucher(code));
}

void CheckoutVouchersPart::scanNfc()
{
    if (!isValidating())
        runDetached(scanNfcVoucher());
}

void CheckoutVouchersPart::cardSheetClosed(const QVariant &result) { runDetached(takeCardSheetResult(result)); }

}  // namespace velquarin
