#pragma once
// The voucher sale on the branch's voucher-sale seat: a form that issues one
// value voucher (euros) or percentage voucher, paid with one of the branch's
// payment methods, booked by the server and printed as a customer receipt.
// Products booked on that seat by mistake are shown and can be cleared.
//
// A sale is money taken at the till: it carries an idempotency key kept in
// the preferences store until the server answered, so a retry after a lost
// answer - on this page, after leaving it, after a restart - sells the voucher
// once. A sale with another form while one is unanswered first asks the
// server whether the unanswered one went through; if it did, that one is
// shown and printed and nothing else is sold.
#include "order/presentation/order_screen_core.h"

#include "models/payment_method.h"
#include "services/printing/print_layouts.h"

#include <QJsonObject>
#include <QObject>
#include <QVariantList>

#include <QCoro/QCoroTask>

#include <optional>
#include <vector>

namespace velquarin {

// The receipt of a sold voucher, from the server's answer and the form.
struct VoucherSaleReceiptInput {
    QJsonObject answer;
    QString type;            // "value" or "percentage"
    double formAmount = 0;   // euros or percent, as entered
    QString paymentMethodName;  // empty: none selected
    QString staffName;
    std::optional<QJsonObject> branch;  // the branch details, none when not loaded
    bool kioskMode = false;
    QDateTime time;
};
CustomerReceipt voucherSaleReceipt(const VoucherSaleReceiptInput &in);

class VoucherSale : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString type READ type WRITE setType NOTIFY changed)
    Q_PROPERTY(QString amountText READ amountText WRITE setAmountText NOTIFY changed)
    Q_PROPERTY(QString customCode READ customCode WRITE setCustomCode NOTIFY changed)
    Q_PROPERTY(QString customerName READ customerName WRITE setCustomerName NOTIFY changed)
    Q_PROPERTY(QString customerEmail READ customerEmail WRITE setCustomerEmail NOTIFY changed)
    Q_PROPERTY(QVariantList paymentMethods READ paymentMethodList NOTIFY changed)
    Q_PROPERTY(bool loadingPaymentMethods READ isLoadingPaymentMethods NOTIFY changed)
    // A card method chosen: the sale starts no terminal, the card is taken
    // at the terminal by hand. Empty otherwise.
    Q_PROPERTY(QString cardNote READ cardNote NOTIFY changed)
    Q_PROPERTY(bool selling READ isSelling NOTIFY changed)
    Q_PROPERTY(QString soldCode READ soldCode NOTIFY changed)
    // Lines booked on the seat by mistake: the warning text, empty when none.
    Q_PROPERTY(QString faultyCartText READ faultyCartText NOTIFY changed)
    Q_PROPERTY(QString clearQuestion READ clearQuestion NOTIFY changed)
public:
    explicit VoucherSale(OrderScreenCore &core, QObject *parent = nullptr);

    QString type() const { return m_type; }
    void setType(const QString &type);
    QString amountText() const { return m_amountText; }
    void setAmountText(const QString &text);
    double amount() const { return m_amount; }
    QString customCode() const { return m_customCode; }
    void setCustomCode(const QString &code);
    QString customerName() const { return m_customerName; }
    void setCustomerName(const QString &name);
    QString customerEmail() const { return m_customerEmail; }
    void setCustomerEmail(const QString &email);

    QVariantList paymentMethodList() const;
    const std::vector<PaymentMethod> &paymentMethods() const { return m_methods; }
    const std::optional<PaymentMethod> &selectedPaymentMethod() const { return m_selected; }
    QString cardNote() const;
    bool isLoadingPaymentMethods() const { return m_loadingMethods; }
    bool isSelling() const { return m_selling; }
    QString soldCode() const { return m_soldCode.value_or(QString()); }
    QString faultyCartText() const;
    QString clearQuestion() const;

    // The branch's enabled methods; the default one (else the first) chosen.
    QCoro::Task<void> loadPaymentMethods();
    QCoro::Task<void> sellVoucher();
    // Clears the seat's cart (the view asked first).
    QCoro::Task<void> clearFaultyCart();
    // Prints the receipt of a sale; never throws.
    QCoro::Task<void> printVoucherReceipt(QJsonObject answer);

    Q_INVOKABLE void selectPaymentMethod(const QString &id);
    Q_INVOKABLE void sell();
    Q_INVOKABLE void clearCart();
    Q_INVOKABLE void copyCode();
    // The app bar's back arrow: to the table map, nothing saved.
    Q_INVOKABLE void leave();

signals:
    void changed();

private:
    QJsonObject requestBody(const QString &staffId, const QString &staffName) const;

    OrderScreenCore &m_core;
    QString m_type = QStringLiteral("value");
    double m_amount = 50;
    QString m_amountText = QStringLiteral("50.00");
    QString m_customCode;
    QString m_customerName;
    QString m_customerEmail;
    std::vector<PaymentMethod> m_methods;
    std::optional<PaymentMethod> m_selected;
    bool m_loadingMethods = false;
    bool m_selling = false;
    std::optional<QString> m_soldCode;
};

}  // namespace velquarin
