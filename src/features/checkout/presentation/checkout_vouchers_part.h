#pragma once
// The voucher section of the checkout: a code typed or tapped (quick
// vouchers), a customer card read over NFC or handed back by the card sheet.
// Every way ends in one validation against the bill's gross total; the
// server's redeemable amount then comes off the amount due. The booking
// takes a percentage voucher with it and redeems a value voucher afterwards
// (the payment flow), so nothing here books or redeems. CheckoutScreen.qml
// declares this part over the screen's core and hands it to VoucherSection
// and the "Gutschein" chip.
#include "checkout/presentation/checkout_core.h"

#include "screen/screen_part.h"

#include <QObject>
#include <QVariantList>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

namespace velquarin {

class CheckoutVouchersPart : public QObject, public velquarin::ScreenPart {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(velquarin::CheckoutCore *core READ core WRITE setCore NOTIFY coreChanged)
    // The "Gutschein" chip: selected while the section is open or a voucher applies.
    Q_PROPERTY(bool chipSelected READ chipSelected NOTIFY changed)
    // What the customer-card sheet needs: the branch and the amount due.
    Q_PROPERTY(QString branchId READ branchId NOTIFY changed)
    Q_PROPERTY(double amountDue READ amountDue NOTIFY changed)
    // The code field.
    Q_PROPERTY(QString codeText READ codeText WRITE setCodeText NOTIFY changed)
    Q_PROPERTY(bool visible READ isVisible NOTIFY changed)
    Q_PROPERTY(bool isValidating READ isValidating NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    Q_PROPERTY(bool cardsEnabled READ cardsEnabled NOTIFY changed)
    // Quick vouchers as {code, label}; none while a voucher applies.
    Q_PROPERTY(QVariantList quickVouchers READ quickVouchers NOTIFY changed)
    // The applied voucher.
    Q_PROPERTY(bool applied READ isApplied NOTIFY changed)
    Q_PROPERTY(QString codeLine READ codeLine NOTIFY changed)
    Q_PROPERTY(QString balanceText READ balanceText NOTIFY changed)
    Q_PROPERTY(QString redeemableText READ redeemableText NOTIFY changed)
    Q_PROPERTY(QString remainingAfterText READ remainingAfterText NOTIFY changed)
public:
    // Reads one card and answers its number, or nothing; messages the
    // cashier must see go to onError.
    using CardScan = std::function<QCoro::Task<std::optional<QString>>(std::function<void(const QString &)> onError)>;

    explicit CheckoutVouchersPart(QObject *parent = nullptr) : QObject(parent), ScreenPart(this) {}

    CheckoutCore *core() const { return host<CheckoutCore>(); }
    void setCore(CheckoutCore *core);

    bool chipSelected() const;
    QString branchId() const { return core() ? core()->route.branchId.toRoute() : QString(); }
    double amountDue() const { return core() ? core()->amountDue() : -1; }
    QString codeText() const { return m_codeText; }
    void setCodeText(const QString &text);
    bool isVisible() const;
    bool isValidating() const { return core() && core()->state.isValidatingVoucher; }
    QString errorText() const { return core() ? core()->state.voucherError.value_or(QString()) : QString(); }
    bool cardsEnabled() const { return core() && core()->state.customerCardsEnabled; }
    QVariantList quickVouchers() const;
    // The branch's quick vouchers as the server listed them.
    QVariantList quickVoucherList() const;
    bool isApplied() const { return core() && core()->state.voucherAmount > 0; }
    QString codeLine() const;
    QString balanceText() const;
    QString redeemableText() const;
    QString remainingAfterText() const;

    // The label of a quick voucher chip: its code, for a percentage voucher
    // followed by " (-10%)" or " (-12.50%)".
    static QString quickVoucherLabel(const QJsonObject &voucher);

    // How a card is read; the app's NFC service of the core's app unless replaced.
    void setCardScan(CardScan scan) { m_scan = std::move(scan); }

    // "Prüfen": validates the typed code, or the card number when one is given.
    QCoro::Task<void> validateVoucher(std::optional<QString> cardNumber = std::nullopt);
    QCoro::Task<void> applyQuickVoucher(QString code);
    QCoro::Task<void> scanNfcVoucher();
    // The card sheet closed with this result ({"voucherCode", …} or nothing).
    QCoro::Task<void> takeCardSheetResult(QVariant result);
    void clearVoucher();

    Q_INVOKABLE void validate();
    Q_INVOKABLE void applyQuick(const QString &code);
    Q_INVOKABLE void scanNfc();
    Q_INVOKABLE void cardSheetClosed(const QVariant &result);
    Q_INVOKABLE void clear() { clearVoucher(); }
    // The "Gutschein" chip: opens the section, or clears the voucher when selected.
    Q_INVOKABLE void tapChip();

protected:
    void refresh() override { emit changed(); }

signals:
    void coreChanged();
    void changed();

private:
    QString m_codeText;
    CardScan m_scan;
};

}  // namespace velquarin
