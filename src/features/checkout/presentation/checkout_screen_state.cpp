#include "checkout/presentation/checkout_screen_state.h"

#include "checkout/models/checkout_preview.h"
#include "checkout/payment/checkout_payment_adapter.h"

#include "providers/app_context.h"
#include "providers/pos_settings_providers.h"
#include "routing/router.h"
#include "screen/app_scope.h"
#include "toast/toasts.h"
#include "utils/async.h"
#include "utils/diffing_list_model.h"
#include "utils/money.h"

#include <QPointer>
#include <QTimer>

#include <QCoro/QCoroSignal>

#include <cmath>


namespace velquarin {

// One line of the bill.
struct CheckoutLineRow {
    QString key;
    QString name;
    qint64 quantity = 0;
    QString unitPriceText;
    QString totalText;
    QVariantList sides;  // {name, priceText, minus}
    QString notes;
    bool operator==(const CheckoutLineRow &) const = default;
};

namespace {

// A figure of the checkout answer: a number or a text with a decimal comma.
std::optional<double> answerAmount(const QJsonValue &v)
{
    if (v.isDouble())
        return v.toDouble();
    if (v.isString())
        return parseTypedAmount(v.toString());
    return std::nullopt;
}

}  // namespace

CheckoutScreenState::CheckoutScreenState(QObject *parent)
    : ScreenState(parent),
      m_split(std::make_unique<CheckoutSplit>()),
      m_discount(std::make_unique<CheckoutDiscount>()),
      m_customer(std::make_unique<CheckoutCustomer>()),
      m_lines(std::make_unique<DiffingListModel<CheckoutLineRow, QString>>(
          [](const CheckoutLineRow &r) { return r.key; },
          QList<DiffingListModel<CheckoutLineRow, QString>::Role>{
              {"name", [](const CheckoutLineRow &r) { return QVariant(r.name); }},
              {"quantity", [](const CheckoutLineRow &r) { return QVariant(r.quantity); }},
              {"unitPriceText", [](const CheckoutLineRow &r) { return QVariant(r.unitPriceText); }},
              {"totalText", [](const CheckoutLineRow &r) { return QVariant(r.totalText); }},
              {"sides", [](const CheckoutLineRow &r) { return QVariant(r.sides); }},
              {"notes", [](const CheckoutLineRow &r) { return QVariant(r.notes); }}}))
{
    connect(this, &CheckoutScreenState::stateChanged, this, &CheckoutScreenState::refreshLines);
    connect(this, &CheckoutScreenState::stateChanged, m_discount.get(), &CheckoutDiscount::changed);
    connect(m_discount.get(), &CheckoutDiscount::refused, this, &CheckoutScreenState::showWarning);
    connect(this, &CheckoutScreenState::stateChanged, m_customer.get(), &CheckoutCustomer::changed);
}

CheckoutScreenState::~CheckoutScreenState()
{
    if (m_core && isShown())
        onDisposed();
    m_split->setCore(nullptr);
    m_discount->setCore(nullptr);
    m_customer->setCore(nullptr);
}

void CheckoutScreenState::setBranchId(const QString &id)
{
    if (m_started || id == m_route.branchId)
        return;
    m_route.branchId = id;
    emit routeChanged();
    startWhenRouteKnown();
}

void CheckoutScreenState::setSeatId(const QString &id)
{
    if (m_started || id == m_route.seatId)
        return;
    m_route.seatId = id;
    emit routeChanged();
    startWhenRouteKnown();
}

void CheckoutScreenState::setIsSplit(bool split)
{
    if (m_started || split == m_route.isSplit)
        return;
    m_route.isSplit = split;
    emit routeChanged();
}

void CheckoutScreenState::setExpectedUpdatedAt(const QString &stamp)
{
    if (m_started)
        return;
    m_route.expectedUpdatedAt = stamp.isEmpty() ? std::nullopt : std::optional<QString>(stamp);
    emit routeChanged();
}

void CheckoutScreenState::showSnack(const QString &text, bool error)
{
    toasts().show(text, error ? MessageKind::Error : MessageKind::Success);
    emit snackShown(text, error);
}

// An orange notice for 4 s: the input was not taken.
void CheckoutScreenState::showWarning(const QString &text)
{
    toasts().show(text, MessageKind::Warning, std::chrono::seconds(4));
}

void CheckoutScreenState::onAttached()
{
    m_core = std::make_unique<CheckoutCore>(context(), &router(), m_route);
    CheckoutCore &core = *m_core;
    core.timings = m_timings;
    QPointer<ScreenState> self(this);
    core.isShown = [self] { return ScreenState::alive(self); };
    core.changed = [this] { emit stateChanged(); };
    core.snack = [this](const QString &text, bool error) { showSnack(text, error); };
    m_loading = std::make_unique<CheckoutLoading>(core);
    m_split->setCore(&core);
    m_discount->setCore(&core);
    m_customer->setCore(&core);
    m_flow = std::make_unique<CheckoutPaymentFlow>(core);
    m_flow->askTip = [this](double amount) { return showTipDialog(amount); };
    m_payment = std::make_unique<CheckoutPaymentAdapter>(core, *m_flow);
    m_leaving = std::make_unique<CheckoutLeaving>(core);
    m_vouchers = std::make_unique<CheckoutVouchers>(core);
    connect(this, &CheckoutScreenState::stateChanged, m_vouchers.get(), &CheckoutVouchers::changed);
    // The card buttons show once the company has customer cards switched on.
    auto cardsEnabled = [this] {
        const auto company = companySettings();
        m_vouchers->setCardsEnabled(company && company->customerCard && company->customerCard->enabled);
    };
    watchCompanySettings(cardsEnabled);
    cardsEnabled();
    startWhenRouteKnown();
}

// The view may hand the route in after the state was attached; the screen
// starts once branch and seat are known.
void CheckoutScreenState::startWhenRouteKnown()
{
    if (!m_core || m_started || m_route.branchId.isEmpty() || m_route.seatId.isEmpty())
        return;
    m_started = true;
    CheckoutCore &core = *m_core;
    core.route = m_route;
    core.state.isSpecialOrder = m_route.isSpecialOrder();
    core.state.customerId = m_route.customerId();
    QPointer<CheckoutScreenState> self(this);
    // The branch shown is set once the first frame is up.
    QTimer::singleShot(0, this, [self] {
        if (self && self->isShown())
            self->context().currentBranchIdProvider().set(self->m_route.branchId);
    });
    m_loading->start();
    emit routeChanged();
    emit stateChanged();
}

void CheckoutScreenState::onDisposed()
{
    if (m_loading)
        m_loading->stop();
    if (m_tipOpen)
        answerTip(QVariant());
}

// ---- what is shown -------------------------------------------------------------

QString CheckoutScreenState::view() const
{
    if (!m_core)
        return QStringLiteral("loading");
    const CheckoutData &s = m_core->state;
    if (s.paymentComplete)
        return QStringLiteral("success");
    if (m_core->hasLoadTrouble())
        return QStringLiteral("trouble");
    if (s.isLoading || s.isLoadingPaymentMethods)
        return QStringLiteral("loading");
    if (s.error)
        return QStringLiteral("error");
    if (s.isProcessing)
        return QStringLiteral("processing");
    return QStringLiteral("checkout");
}

QString CheckoutScreenState::errorText() const
{
    return m_core && m_core->state.error ? *m_core->state.error : QString();
}

QString CheckoutScreenState::troubleText() const
{
    if (!m_core)
        return {};
    return QStringLiteral("Der Server antwortet nicht. Es wird weiter versucht.\n") + m_core->state.lastLoadError;
}

QString CheckoutScreenState::title() const
{
    if (m_core && m_core->state.seat)
        return m_core->state.seat->name;
    if (m_route.seatId == u"direct-sale")
        return QStringLiteral("Direktverkauf");
    return QStringLiteral("Kasse");
}

QString CheckoutScreenState::seatName() const
{
    return m_core && m_core->state.seat ? m_core->state.seat->name : QStringLiteral("Tisch");
}

QString CheckoutScreenState::customerId() const
{
    return m_core && m_core->state.customerId ? *m_core->state.customerId : QString();
}

// ---- the bill ------------------------------------------------------------------

QString CheckoutScreenState::formatCurrency(double amount) { return velquarin::formatCurrency(amount); }

QObject *CheckoutScreenState::linesModel() const { return m_lines.get(); }

bool CheckoutScreenState::hasLines() const
{
    return m_core && m_core->state.cart && !m_core->state.cart->items.empty();
}

void CheckoutScreenState::refreshLines()
{
    std::vector<CheckoutLineRow> rows;
    if (m_core && m_core->state.cart) {
        int i = 0;
        for (const CartItem &line : m_core->state.cart->items) {
            CheckoutLineRow row;
            row.key = QString::number(i++) + u'|' + line.productId;
            row.name = line.productName;
            row.quantity = line.quantity;
            row.unitPriceText = formatCurrency(line.price);
            row.totalText = formatCurrency(calculateItemTotal(line));
            for (const PreviewSide &side : previewSides(line))
                row.sides << QVariantMap{{QStringLiteral("name"), side.name},
                                         {QStringLiteral("priceText"), side.priceText},
                                         {QStringLiteral("minus"), side.minus}};
            row.notes = line.notes.value_or(QString()).trimmed();
            rows.push_back(std::move(row));
        }
    }
    m_lines->apply(std::move(rows));
}

QString CheckoutScreenState::grossTotalText() const { return formatCurrency(m_core ? m_core->totals().grossTotal : 0); }
QString CheckoutScreenState::netTotalText() const { return formatCurrency(m_core ? m_core->totals().netTotal : 0); }

QVariantList CheckoutScreenState::taxLines() const
{
    QVariantList out;
    if (!m_core)
        return out;
    for (const auto &[rate, tax] : previewTaxRows(m_core->totals()))
        out << QVariantMap{{QStringLiteral("rateText"), formatTaxRate(rate)}, {QStringLiteral("amountText"), formatCurrency(tax)}};
    return out;
}

QString CheckoutScreenState::voucherAmountText() const
{
    return m_core && m_core->state.voucherAmount > 0 ? formatCurrency(m_core->state.voucherAmount) : QString();
}

QString CheckoutScreenState::voucherLabel() const
{
    return voucherRowLabel(m_core ? m_core->state.voucherCode : std::nullopt);
}

QString CheckoutScreenState::discountAmountText() const
{
    if (!m_core)
        return {};
    const double amount = manualDiscountAmount(m_core->totals().grossTotal, m_core->state.reductions());
    return amount > 0 ? formatCurrency(amount) : QString();
}

QString CheckoutScreenState::amountDueText() const { return formatCurrency(amountDue()); }

// ---- payment methods -----------------------------------------------------------

QString CheckoutScreenState::paymentIcon(const PaymentMethod &m)
{
    const QString key = m.icon.value_or(QString()).toLower();
    if (key.isEmpty()) {
        if (m.isCash)
            return QStringLiteral("payments");
        if (m.isSumUp && !m.isCard)
            return QStringLiteral("contactless");
        return QStringLiteral("credit_card");
    }
    static const QList<QPair<QStringList, QString>> table{
        {{"money", "cash"}, "payments"},
        {{"credit_card", "card", "payment"}, "credit_card"},
        {{"wallet"}, "account_balance_wallet"},
        {{"qr_code", "qr"}, "qr_code"},
        {{"contactless"}, "contactless"},
        {{"phone", "mobile"}, "smartphone"},
        {{"euro"}, "euro"},
        {{"account_balance", "bank"}, "account_balance"},
        {{"receipt"}, "receipt"},
    };
    for (const auto &[keys, icon] : table) {
        if (keys.contains(key))
            return icon;
    }
    return QStringLiteral("credit_card");
}

QVariantList CheckoutScreenState::paymentMethodList() const
{
    QVariantList out;
    if (!m_core)
        return out;
    const CheckoutData &s = m_core->state;
    for (const PaymentMethod &m : s.paymentMethods)
        out << QVariantMap{{QStringLiteral("id"), m.id},
                           {QStringLiteral("name"), m.name},
                           {QStringLiteral("icon"), paymentIcon(m)},
                           {QStringLiteral("isDefault"), m.isDefault},
                           {QStringLiteral("selected"), !s.isSplitPayment && s.selectedPaymentMethod &&
                                                            s.selectedPaymentMethod->id == m.id}};
    return out;
}

QString CheckoutScreenState::selectedPaymentMethodId() const
{
    return m_core && m_core->state.selectedPaymentMethod ? m_core->state.selectedPaymentMethod->id : QString();
}

QString CheckoutScreenState::selectedPaymentMethodName() const
{
    return m_core && m_core->state.selectedPaymentMethod ? m_core->state.selectedPaymentMethod->name : QString();
}

QString CheckoutScreenState::selectedPaymentMethodIcon() const
{
    return m_core && m_core->state.selectedPaymentMethod ? paymentIcon(*m_core->state.selectedPaymentMethod) : QString();
}

bool CheckoutScreenState::voucherChipSelected() const
{
    return m_core && (m_core->state.showVoucherSection || m_core->state.voucherAmount > 0);
}

bool CheckoutScreenState::discountChipSelected() const { return m_discount->shown(); }

QVariantList CheckoutScreenState::quickVoucherList() const
{
    QVariantList out;
    if (m_core) {
        for (const QJsonObject &v : m_core->state.quickVouchers)
            out << v.toVariantMap();
    }
    return out;
}

void CheckoutScreenState::selectPaymentMethod(const QString &id)
{
    if (!m_core)
        return;
    CheckoutData &s = m_core->state;
    const auto it = std::find_if(s.paymentMethods.begin(), s.paymentMethods.end(),
                                 [&](const PaymentMethod &m) { return m.id == id; });
    if (it == s.paymentMethods.end())
        return;
    s.selectedPaymentMethod = *it;
    m_split->leaveSplitMode();
    emit stateChanged();
}

void CheckoutScreenState::tapVoucherChip()
{
    if (!m_core)
        return;
    if (voucherChipSelected()) {
        clearVoucher();
        return;
    }
    m_core->state.showVoucherSection = true;
    emit stateChanged();
}

void CheckoutScreenState::tapDiscountChip()
{
    if (!m_core)
        return;
    if (discountChipSelected())
        m_discount->clear();
    else
        m_discount->open();
}

void CheckoutScreenState::clearVoucher()
{
    if (m_vouchers)
        m_vouchers->clearVoucher();
}

void CheckoutScreenState::clearDiscount() { m_discount->clear(); }

// ---- split payment -------------------------------------------------------------

void CheckoutScreenState::setSplitPayment(bool on)
{
    if (m_core)
        m_split->setSplitMode(on);
}

void CheckoutScreenState::addSplitPart() { m_split->addPart(); }
void CheckoutScreenState::removeSplitPart(int row) { m_split->removePart(row); }
void CheckoutScreenState::setSplitMethod(int row, const QString &methodId) { m_split->setMethod(row, methodId); }
void CheckoutScreenState::setSplitAmountText(int row, const QString &text) { m_split->setAmountText(row, text); }
void CheckoutScreenState::setSplitHalf(int row) { m_split->setHalf(row); }

QVariantList CheckoutScreenState::splitMethodChoices() const
{
    QVariantList out;
    if (!m_core)
        return out;
    for (const PaymentMethod &m : m_core->state.paymentMethods) {
        if (!m.isSumUp)
            out << QVariantMap{{QStringLiteral("id"), m.id}, {QStringLiteral("name"), m.name}};
    }
    return out;
}

QString CheckoutScreenState::splitRemainingText() const { return formatCurrency(m_split->remaining()); }
bool CheckoutScreenState::splitRemainingZero() const { return m_split->remaining() == 0; }

// ---- the action buttons --------------------------------------------------------

bool CheckoutScreenState::canPay() const
{
    if (!m_core)
        return false;
    const CheckoutData &s = m_core->state;
    return s.isSplitPayment ? m_split->isValid() : s.selectedPaymentMethod.has_value();
}

bool CheckoutScreenState::canCompleteSpecial() const { return hasLines(); }

void CheckoutScreenState::processPayment(const QString &receiptMode)
{
    if (m_payment && canPay())
        runDetached(velquarin::processPayment(this, m_payment.get(), scope(), receiptMode));
}

void CheckoutScreenState::processSpecialOrder(bool printReceipt)
{
    if (m_payment && canCompleteSpecial())
        runDetached(velquarin::processSpecialOrder(this, m_payment.get(), scope(), printReceipt));
}

void CheckoutScreenState::rebookCardPayment()
{
    if (m_payment)
        runDetached(velquarin::rebookCardPayment(this, m_payment.get(), scope()));
}

void CheckoutScreenState::reverseCardPayment()
{
    if (m_payment)
        runDetached(velquarin::reverseCardPayment(this, m_payment.get(), scope()));
}

void CheckoutScreenState::back()
{
    if (m_leaving)
        runDetached(m_leaving->handleBackFromCheckout());
}

void CheckoutScreenState::retryLoad()
{
    if (m_loading)
        m_loading->retryNow();
}

// ---- tip dialog ----------------------------------------------------------------

QCoro::Task<std::optional<double>> CheckoutScreenState::showTipDialog(double amount)
{
    if (m_tipOpen || !isShown())
        co_return std::nullopt;
    m_tipOpen = true;
    QPointer<CheckoutScreenState> self(this);
    // The dialog opens once this coroutine waits for its answer.
    QTimer::singleShot(0, this, [this, amount] { emit tipDialogRequested(amount); });
    const QVariant tip = co_await qCoro(this, &CheckoutScreenState::tipAnswered);
    if (!self || !tip.isValid() || tip.isNull())
        co_return std::nullopt;
    co_return std::max(tip.toDouble(), 0.0);
}

void CheckoutScreenState::answerTip(const QVariant &tip)
{
    if (!m_tipOpen)
        return;
    m_tipOpen = false;
    emit tipAnswered(tip);
}

// ---- after the payment ---------------------------------------------------------

QString CheckoutScreenState::invoiceNumber() const
{
    if (!m_core || !m_core->state.completedOrder)
        return {};
    return m_core->state.completedOrder->value(QStringLiteral("invoiceNumber")).toVariant().toString();
}

QString CheckoutScreenState::paidTotalText() const
{
    if (!m_core || !m_core->state.completedOrder)
        return {};
    const auto total = answerAmount(m_core->state.completedOrder->value(QStringLiteral("total")));
    return formatCurrency(total.value_or(amountDue()));
}

}  // namespace velquarin
