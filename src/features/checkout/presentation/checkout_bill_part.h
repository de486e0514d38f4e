#pragma once
// The bill as the checkout shows it: the lines, net, tax per rate, the
// voucher and discount rows, the amount due and the chosen payment method.
// It only reads the core's fields.
//
// The rule of the checkout's parts: each is an object CheckoutScreen.qml
// declares and wires to the screen's core (`core: checkoutState.core`); each
// view gets only its part (ReceiptPreview and the header's amount read this
// one). A part without a core shows nothing.
#include "checkout/presentation/checkout_core.h"

#include "screen/screen_part.h"

#include <QObject>
#include <QVariantList>

#include <memory>

namespace velquarin {

struct CheckoutLineRow;
template <typename Row, typename Key>
class DiffingListModel;

class CheckoutBillPart : public QObject, public velquarin::ScreenPart {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(velquarin::CheckoutCore *core READ core WRITE setCore NOTIFY coreChanged)
    // The preview's title: the seat's name, "Tisch" while none is known.
    Q_PROPERTY(QString seatName READ seatName NOTIFY changed)
    // One row per line: "name", "quantity", "unitPriceText", "totalText",
    // "sides" ({name, priceText, minus}), "notes".
    Q_PROPERTY(QObject *lines READ linesModel CONSTANT)
    Q_PROPERTY(bool hasLines READ hasLines NOTIFY changed)
    Q_PROPERTY(QString grossTotalText READ grossTotalText NOTIFY changed)
    Q_PROPERTY(QString netTotalText READ netTotalText NOTIFY changed)
    Q_PROPERTY(QVariantList taxLines READ taxLines NOTIFY changed)
    Q_PROPERTY(QString voucherAmountText READ voucherAmountText NOTIFY changed)
    Q_PROPERTY(QString voucherLabel READ voucherLabel NOTIFY changed)
    // A percentage voucher lowers the bill before its net and VAT (its row
    // goes above them); a value voucher pays part of it (below them).
    Q_PROPERTY(bool voucherIsDiscount READ voucherIsDiscount NOTIFY changed)
    Q_PROPERTY(QString discountAmountText READ discountAmountText NOTIFY changed)
    Q_PROPERTY(double amountDue READ amountDue NOTIFY changed)
    Q_PROPERTY(QString amountDueText READ amountDueText NOTIFY changed)
    Q_PROPERTY(QString paymentMethodName READ paymentMethodName NOTIFY changed)
    Q_PROPERTY(QString paymentMethodIcon READ paymentMethodIcon NOTIFY changed)
public:
    explicit CheckoutBillPart(QObject *parent = nullptr);
    ~CheckoutBillPart() override;

    CheckoutCore *core() const { return host<CheckoutCore>(); }
    void setCore(CheckoutCore *core);

    QString seatName() const;
    QObject *linesModel() const;
    bool hasLines() const;
    QString grossTotalText() const;
    QString netTotalText() const;
    QVariantList taxLines() const;
    QString voucherAmountText() const;
    QString voucherLabel() const;
    bool voucherIsDiscount() const;
    QString discountAmountText() const;
    double amountDue() const { return core() ? core()->amountDue() : 0; }
    QString amountDueText() const;
    QString paymentMethodName() const;
    QString paymentMethodIcon() const;

protected:
    void refresh() override { emit changed(); }

signals:
    void coreChanged();
    void changed();

private:
    void refreshLines();
    std::unique_ptr<DiffingListModel<CheckoutLineRow, QString>> m_lines;
};

}  // namespace velquarin
