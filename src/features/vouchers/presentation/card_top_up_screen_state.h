#pragma once
// The customer-card sheet: looks a card up (read over NFC or typed), shows
// its state and balance, tops it up against a payment taken at the till, or
// hands the card's code and an amount back to the checkout.
#include "screen/screen_state.h"

#include "models/company_settings.h"
#include "models/payment_method.h"

#include <QVariantList>

#include <optional>
#include <vector>

namespace velquarin {

class CardTopUpScreenState : public ScreenState {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString branchId READ branchId WRITE setBranchId NOTIFY changed)
    // The checkout's amount due; below 0 when the sheet was not opened from one.
    Q_PROPERTY(double amountDue READ amountDue WRITE setAmountDue NOTIFY changed)

    Q_PROPERTY(QString cardNumberInput READ cardNumberInput WRITE setCardNumberInput NOTIFY changed)
    Q_PROPERTY(QString amountInput READ amountInput WRITE setAmountInput NOTIFY changed)
    Q_PROPERTY(bool scanning READ scanning NOTIFY changed)
    Q_PROPERTY(bool lookingUp READ lookingUp NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    Q_PROPERTY(QString successText READ successText NOTIFY changed)

    Q_PROPERTY(bool hasCard READ hasCard NOTIFY changed)
    Q_PROPERTY(QString cardNumber READ cardNumber NOTIFY changed)
    Q_PROPERTY(bool known READ known NOTIFY changed)  // a voucher id is set
    Q_PROPERTY(bool blocked READ blocked NOTIFY changed)
    Q_PROPERTY(QString customerName READ customerName NOTIFY changed)
    Q_PROPERTY(double balance READ balance NOTIFY changed)
    Q_PROPERTY(QString balanceText READ balanceText NOTIFY changed)
    // "blocked", "new" or "found": the colour and title of the status box.
    Q_PROPERTY(QString statusKind READ statusKind NOTIFY changed)
    Q_PROPERTY(QString statusTitle READ statusTitle NOTIFY changed)
    Q_PROPERTY(QString guestType READ guestType WRITE setGuestType NOTIFY changed)
    Q_PROPERTY(QString badgeText READ badgeText NOTIFY changed)
    Q_PROPERTY(QString internalGuestLabel READ internalGuestLabel NOTIFY changed)  // "Personal +20%"

    Q_PROPERTY(bool showActions READ showActions NOTIFY changed)
    Q_PROPERTY(QString action READ action WRITE setAction NOTIFY changed)  // "topUp" or "redeem"
    Q_PROPERTY(QString amountLabel READ amountLabel NOTIFY changed)
    Q_PROPERTY(QString creditPreview READ creditPreview NOTIFY changed)
    Q_PROPERTY(bool loadingMethods READ loadingMethods NOTIFY changed)
    Q_PROPERTY(QStringList paymentMethodNames READ paymentMethodNames NOTIFY changed)
    Q_PROPERTY(int selectedMethodIndex READ selectedMethodIndex WRITE setSelectedMethodIndex NOTIFY changed)
    Q_PROPERTY(QString actionButtonText READ actionButtonText NOTIFY changed)
    Q_PROPERTY(bool scanEnabled READ scanEnabled NOTIFY changed)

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
    QString cardNumberInput() const { return m_cardNumberInput; }
    void setCardNumberInput(const QString &text);
    QString amountInput() const { return m_amountInput; }
    void setAmountInput(const QString &text);
    bool scanning() const { return m_scanning; }
    bool lookingUp() const { return m_lookingUp; }
    bool busy() const { return m_busy; }
    QString errorText() const { return m_error.value_or(QString()); }
    QString successText() const { return m_success.value_or(QString()); }
    bool hasCard() const { return m_cardNumber.has_value(); }
    QString cardNumber() const { return m_cardNumber.value_or(QString()); }
    bool known() const { return m_voucherId.has_value(); }
    bool blocked() const { return m_blocked; }
    QString customerName() const { return m_customerName.value_or(QString()); }
    double balance() const { return m_balance.value_or(0); }
    QString balanceText() const { return eur(balance()); }
    QString statusKind() const;
    QString statusTitle() const;
    QString guestType() const { return m_guestType; }
    void setGuestType(const QString &type);
    QString badgeText() const;
    QString internalGuestLabel() const;
    bool showActions() const { return hasCard() && !m_blocked && !m_lookingUp; }
    QString action() const { return m_redeem ? QStringLiteral("redeem") : QStringLiteral("topUp"); }
    void setAction(const QString &action);
    QString amountLabel() const;
    QString creditPreview() const;
    bool loadingMethods() const { return m_loadingMethods; }
    QStringList paymentMethodNames() const;
    int selectedMethodIndex() const { return m_selectedMethod; }
    void setSelectedMethodIndex(int index);
    QString actionButtonText() const;
    bool scanEnabled() const { return !m_scanning && !m_lookingUp && !m_busy; }

    Q_INVOKABLE void scanNfc();
    Q_INVOKABLE void lookupManual();
    Q_INVOKABLE void executeTopUp();
    Q_INVOKABLE void executeRedeem();
    // The action button: top-up or redeem, as the action says.
    Q_INVOKABLE void runAction();

    // "12,50 EUR"
    static QString eur(double amount);
    // The bonus percentage and the internal label the sheet works with.
    double bonusPercent() const;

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
    // The amount input read as euros ("12,5" gives 12.5); none when unreadable.
    std::optional<double> typedAmount() const;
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
