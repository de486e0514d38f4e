#pragma once
// The customer-card sheet: looks a card up (read over NFC or typed), shows
// its state and balance, tops it up against a payment taken at the till, or
// hands the card's code and an amount back to the checkout.
//
// The shell holds the card, the typed values and the work (lookup, top-up,
// redeem); the page declares the parts that show them over it:
//   CardLookupPart       scan or type, and the card's status box
//   CardTopUpActionPart  top up or pay, and the action button
#include "screen/screen_state.h"

#include "models/company_settings.h"
#include "models/payment_method.h"

#include <optional>
#include <vector>

namespace velquarin {

class CardTopUpScreenState : public velquarin::ScreenState {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString branchId READ branchId WRITE setBranchId NOTIFY changed)
    // The checkout's amount due; below 0 when the sheet was not opened from one.
    Q_PROPERTY(double amountDue READ amountDue WRITE setAmountDue NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    Q_PROPERTY(QString successText READ successText NOTIFY changed)

public:
    explicit CardTopUpScreenState(QObject *parent = nullptr);
    ~CardTopUpScreenState() override;

    // The company's card options as the caller read them; when not set
    // before attaching, the loaded company settings are taken.
    void setCardSettings(std::optional<CustomerCardSettings> settings);

    QString branchId() const { return m_branchId; }
    void setBranchId(const QString &id);
    double amountDue() const { return m_amountDue; }
    void setAmountDue(double amount);
    bool busy() const { return m_busy; }
    QString errorText() const { return m_error.value_or(QString()); }
    QString successText() const { return m_success.value_or(QString()); }

    // ---- the card (CardLookupPart shows it) ----
    QString cardNumberInput() const { return m_cardNumberInput; }
    void setCardNumberInput(const QString &text);
    bool scanning() const { return m_scanning; }
    bool lookingUp() const { return m_lookingUp; }
    bool scanEnabled() const { return !m_scanning && !m_lookingUp && !m_busy; }
    bool hasCard() const { return m_cardNumber.has_value(); }
    QString cardNumber() const { return m_cardNumber.value_or(QString()); }
    bool known() const { return m_voucherId.has_value(); }
    bool blocked() const { return m_blocked; }
    QString customerName() const { return m_customerName.value_or(QString()); }
    double balance() const { return m_balance.value_or(0); }
    void scanNfc();
    void lookupManual();

    // ---- top up or pay (CardTopUpActionPart shows it) ----
    bool internalGuest() const;
    // "standard" or "internal"
    void setGuestType(const QString &type);
    bool redeeming() const { return m_redeem; }
    // "topUp" or "redeem"; a card the server does not know can only be topped up.
    void setAction(const QString &action);
    QString amountInput() const { return m_amountInput; }
    void setAmountInput(const QString &text);
    // The amount input read as euros in whole cents ("12,5" gives 12.5); none
    // when unreadable or not above 0.
    std::optional<double> typedAmount() const;
    bool loadingMethods() const { return m_loadingMethods; }
    const std::vector<PaymentMethod> &paymentMethods() const { return m_methods; }
    int selectedMethodIndex() const { return m_selectedMethod; }
    void setSelectedMethodIndex(int index);
    void executeTopUp();
    void executeRedeem();
    // The action button: top-up or redeem, as the action says.
    void runAction();

    // "12,50 EUR"
    static QString eur(double amount);
    // The bonus percentage and the internal label the sheet works with.
    double bonusPercent() const;
    QString bonusPercentText() const;  // "20"
    QString internalLabel() const;     // "Personal"

signals:
    void changed();
    // The card pays: the checkout validates the code. The amount is what
    // the card may give, never above its balance or the amount due.
    void redeemed(const QString &voucherCode, double voucherAmount);

protected:
    void onAttached() override;

private:
    QCoro::Task<void> loadPaymentMethods();
    QCoro::Task<void> scan();
    QCoro::Task<void> lookupCard(QString number);
    QCoro::Task<void> topUp();
    void setError(const QString &text);

    std::optional<CustomerCardSettings> m_cardSettings;
    bool m_cardSettingsGiven = false;
    QString m_branchId;
    double m_amountDue = -1;
    QString m_cardNumberInput;
    QString m_amountInput;
    bool m_scanning = false;
    bool m_lookingUp = false;
    bool m_busy = false;
    std::optional<QString> m_error;
    std::optional<QString> m_success;
    std::optional<QString> m_cardNumber;
    std::optional<QString> m_voucherId;
    std::optional<QString> m_cardCode;
    std::optional<double> m_balance;
    QString m_guestType = QStringLiteral("standard");
    std::optional<QString> m_customerName;
    bool m_blocked = false;
    bool m_redeem = false;
    std::vector<PaymentMethod> m_methods;
    int m_selectedMethod = -1;
    bool m_loadingMethods = true;
};

}  // namespace velquarin
