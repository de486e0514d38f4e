#pragma once
// The payment method chips: the server's methods in its order, the chosen
// one, and the choice. Choosing a method ends split payment. Declared by
// CheckoutScreen.qml over the screen's core; PaymentMethodGrid gets only
// this part (its "Gutschein" and "Rabatt" chips are wired to their own
// parts by the view that holds the grid).
#include "checkout/presentation/checkout_core.h"

#include "screen/screen_part.h"

#include <QObject>
#include <QVariantList>

namespace velquarin {

class CheckoutPaymentMethodsPart : public QObject, public velquarin::ScreenPart {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(velquarin::CheckoutCore *core READ core WRITE setCore NOTIFY coreChanged)
    // {id, name, icon, isDefault, selected}; none is selected in split mode.
    Q_PROPERTY(QVariantList methods READ methods NOTIFY changed)
    Q_PROPERTY(QString selectedId READ selectedId NOTIFY changed)
public:
    explicit CheckoutPaymentMethodsPart(QObject *parent = nullptr) : QObject(parent), ScreenPart(this) {}

    CheckoutCore *core() const { return host<CheckoutCore>(); }
    void setCore(CheckoutCore *core);

    QVariantList methods() const;
    QString selectedId() const;

    // A chip: that method. While split mode is on the parts stay as they
    // are and the cashier is told how to leave it (the switch); an unknown
    // id changes nothing.
    Q_INVOKABLE void select(const QString &id);

    // The icon of a payment method (by its icon key, else its kind).
    static QString icon(const PaymentMethod &method);

protected:
    void refresh() override { emit changed(); }

signals:
    void coreChanged();
    void changed();

private:
};

}  // namespace velquarin
