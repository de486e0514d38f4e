#pragma once
// The upper half of the customer-card sheet: the card read over NFC or
// typed, and the box with what the server knows of it (state, name,
// balance, guest type). The card lives in the screen; this part is the
// view of it. CardTopUpScreen.qml declares it over the screen
// (`screen: cardState`).
#include "card_top_up/presentation/card_top_up_screen_state.h"

#include "screen/screen_part.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

namespace velquarin {

class CardLookupPart : public QObject, public velquarin::ScreenPart {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(velquarin::CardTopUpScreenState *screen READ screen WRITE setScreen NOTIFY screenChanged)
    Q_PROPERTY(QString cardNumberInput READ cardNumberInput WRITE setCardNumberInput NOTIFY changed)
    Q_PROPERTY(bool scanning READ scanning NOTIFY changed)
    Q_PROPERTY(bool lookingUp READ lookingUp NOTIFY changed)
    Q_PROPERTY(bool scanEnabled READ scanEnabled NOTIFY changed)
    Q_PROPERTY(bool hasCard READ hasCard NOTIFY changed)
    Q_PROPERTY(QString cardNumber READ cardNumber NOTIFY changed)
    Q_PROPERTY(bool known READ known NOTIFY changed)  // a voucher id is set
    Q_PROPERTY(QString customerName READ customerName NOTIFY changed)
    Q_PROPERTY(double balance READ balance NOTIFY changed)
    Q_PROPERTY(QString balanceText READ balanceText NOTIFY changed)
    // "blocked", "new" or "found": the colour and title of the status box.
    Q_PROPERTY(QString statusKind READ statusKind NOTIFY changed)
    Q_PROPERTY(QString statusTitle READ statusTitle NOTIFY changed)
    Q_PROPERTY(bool internalGuest READ internalGuest NOTIFY changed)
    Q_PROPERTY(QString badgeText READ badgeText NOTIFY changed)
public:
    explicit CardLookupPart(QObject *parent = nullptr) : QObject(parent), ScreenPart(this) {}

    CardTopUpScreenState *screen() const { return host<CardTopUpScreenState>(); }
    void setScreen(CardTopUpScreenState *screen);

    QString cardNumberInput() const { return screen() ? screen()->cardNumberInput() : QString(); }
    void setCardNumberInput(const QString &text);
    bool scanning() const { return screen() && screen()->scanning(); }
    bool lookingUp() const { return screen() && screen()->lookingUp(); }
    bool scanEnabled() const { return screen() && screen()->scanEnabled(); }
    bool hasCard() const { return screen() && screen()->hasCard(); }
    QString cardNumber() const { return screen() ? screen()->cardNumber() : QString(); }
    bool known() const { return screen() && screen()->known(); }
    QString customerName() const { return screen() ? screen()->customerName() : QString(); }
    double balance() const { return screen() ? screen()->balance() : 0; }
    QString balanceText() const { return CardTopUpScreenState::eur(balance()); }
    QString statusKind() const;
    QString statusTitle() const;
    bool internalGuest() const { return screen() && screen()->internalGuest(); }
    // "Normalgast" or "Personal (+20% Bonus)".
    QString badgeText() const;

    // "Karte scannen (NFC)" and the search button beside the typed number.
    Q_INVOKABLE void scan();
    Q_INVOKABLE void lookup();

protected:
    void refresh() override { emit changed(); }

signals:
    void screenChanged();
    void changed();
};

}  // namespace velquarin
