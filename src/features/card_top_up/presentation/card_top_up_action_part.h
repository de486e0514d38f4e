#pragma once
// The lower half of the customer-card sheet: top the card up (guest type,
// amount, payment method) or let it pay (the amount handed to the
// checkout), and the button that does it. The card and the choices live in
// the screen; this part is their view. CardTopUpScreen.qml declares it over
// the screen (`screen: cardState`).
#include "card_top_up/presentation/card_top_up_screen_state.h"

#include "screen/screen_part.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

namespace velquarin {

class CardTopUpActionPart : public QObject, public velquarin::ScreenPart {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(velquarin::CardTopUpScreenState *screen READ screen WRITE setScreen NOTIFY screenChanged)
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    Q_PROPERTY(QString action READ action WRITE setAction NOTIFY changed)  // "topUp" or "redeem"
    Q_PROPERTY(QString guestType READ guestType WRITE setGuestType NOTIFY changed)
    Q_PROPERTY(QString internalGuestLabel READ internalGuestLabel NOTIFY changed)  // "Personal +20%"
    Q_PROPERTY(QString amountInput READ amountInput WRITE setAmountInput NOTIFY changed)
    Q_PROPERTY(QString amountLabel READ amountLabel NOTIFY changed)
    Q_PROPERTY(QString creditPreview READ creditPreview NOTIFY changed)
    Q_PROPERTY(bool loadingMethods READ loadingMethods NOTIFY changed)
    Q_PROPERTY(QStringList paymentMethodNames READ paymentMethodNames NOTIFY changed)
    Q_PROPERTY(int selectedMethodIndex READ selectedMethodIndex WRITE setSelectedMethodIndex NOTIFY changed)
    Q_PROPERTY(QString buttonText READ buttonText NOTIFY changed)
    // A top-up on a card method: nothing starts the terminal, the card is
    // taken there by hand. Empty otherwise.
    Q_PROPERTY(QString cardNote READ cardNote NOTIFY changed)
public:
    explicit CardTopUpActionPart(QObject *parent = nullptr) : QObject(parent), ScreenPart(this) {}

    CardTopUpScreenState *screen() const { return host<CardTopUpScreenState>(); }
    void setScreen(CardTopUpScreenState *screen);

    // A card is looked up, not blocked, and the lookup is over.
    bool shown() const;
    QString action() const;
    void setAction(const QString &action);
    QString guestType() const;
    void setGuestType(const QString &type);
    QString internalGuestLabel() const;
    QString amountInput() const { return screen() ? screen()->amountInput() : QString(); }
    void setAmountInput(const QString &text);
    QString amountLabel() const;
    QString creditPreview() const;
    bool loadingMethods() const { return !screen() || screen()->loadingMethods(); }
    QStringList paymentMethodNames() const;
    int selectedMethodIndex() const { return screen() ? screen()->selectedMethodIndex() : -1; }
    void setSelectedMethodIndex(int index);
    QString buttonText() const;
    QString cardNote() const;

    // The action button: top-up or redeem, as the action says.
    Q_INVOKABLE void run();

protected:
    void refresh() override { emit changed(); }

signals:
    void screenChanged();
    void changed();

private:
    bool redeeming() const { return screen() && screen()->redeeming(); }
};

}  // namespace velquarin
