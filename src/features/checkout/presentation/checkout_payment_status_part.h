#pragma once
// What the payment shows while it runs and once it is done: the status
// line of the processing card, an open card sale's state (book again,
// reverse, the receipt number the terminal reported) and the booked
// invoice of the success view. It only reads the core's fields; the
// choices themselves are the shell's actions. CheckoutScreen.qml declares
// it over the screen's core and hands it to the processing card and the
// success view.
#include "checkout/presentation/checkout_core.h"

#include "screen/screen_part.h"

#include <QObject>

namespace velquarin {

class CheckoutPaymentStatusPart : public QObject, public velquarin::ScreenPart {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(velquarin::CheckoutCore *core READ core WRITE setCore NOTIFY coreChanged)
    Q_PROPERTY(QString processingStatus READ processingStatus NOTIFY changed)
    // An approved card sale waits for its booking.
    Q_PROPERTY(bool cardBookingOpen READ cardBookingOpen NOTIFY changed)
    // The open card sale's outcome is unknown: book it with the terminal's
    // receipt number, reverse it, or mark it as not charged.
    Q_PROPERTY(bool cardSaleUnclear READ cardSaleUnclear NOTIFY changed)
    Q_PROPERTY(bool canReverseCard READ canReverseCard NOTIFY changed)
    // The table changed after the charge: "Belastete Positionen buchen".
    Q_PROPERTY(bool canBookChargedLines READ canBookChargedLines NOTIFY changed)
    // The receipt number of the approval the terminal reported for the
    // unclear sale, filled in for "Mit Terminaldaten buchen"; empty if none.
    Q_PROPERTY(QString cardReceiptNumber READ cardReceiptNumber NOTIFY changed)
    // The terminal named no amount for the open sale: it is booked only with
    // the amount typed off the terminal's slip.
    Q_PROPERTY(bool cardAmountUnread READ cardAmountUnread NOTIFY changed)
    // The booked invoice (the success view).
    Q_PROPERTY(QString invoiceNumber READ invoiceNumber NOTIFY changed)
    Q_PROPERTY(QString paidTotalText READ paidTotalText NOTIFY changed)
public:
    explicit CheckoutPaymentStatusPart(QObject *parent = nullptr) : QObject(parent), ScreenPart(this) {}

    CheckoutCore *core() const { return host<CheckoutCore>(); }
    void setCore(CheckoutCore *core);

    QString processingStatus() const { return core() ? core()->state.processingStatus : QString(); }
    bool cardBookingOpen() const { return core() && core()->state.cardBookingOpen; }
    bool cardSaleUnclear() const { return core() && core()->state.cardSaleUnclear; }
    bool canReverseCard() const { return core() && core()->state.canReverseCard; }
    bool canBookChargedLines() const { return core() && core()->state.canBookChargedLines; }
    QString cardReceiptNumber() const;
    bool cardAmountUnread() const { return core() && core()->state.cardAmountUnread; }
    QString invoiceNumber() const;
    QString paidTotalText() const;

protected:
    void refresh() override { emit changed(); }

signals:
    void coreChanged();
    void changed();
};

}  // namespace velquarin
