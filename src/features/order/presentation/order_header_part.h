#pragma once
// The band at the top of the order screen: the seat's title, the cart
// figures, whether the warehouse is on (scanner, "Direktverkauf") and who
// else has the seat open ("Aktive Mitarbeiter").
//
// Shows only: the ways away from the seat (back, "Tische", the direct-sale
// switch, the ticket log, the scanner) are the shell's, wired by
// OrderScreen.qml to OrderHeader.qml's signals. OrderScreen.qml declares
// it and wires `session`; OrderHeader.qml and the "Aktive Mitarbeiter"
// dialog are given it.
#include "order/presentation/order_screen_part.h"

#include <QVariantList>

namespace velquarin {

class OrderHeaderPart : public velquarin::OrderScreenPart {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString title READ title NOTIFY seatChanged)
    Q_PROPERTY(bool directSale READ isDirectSale NOTIFY seatChanged)
    Q_PROPERTY(bool kiosk READ isKiosk NOTIFY seatChanged)
    Q_PROPERTY(bool erpEnabled READ erpEnabled NOTIFY settingsChanged)
    Q_PROPERTY(int cartItemCount READ cartItemCount NOTIFY linesChanged)
    Q_PROPERTY(QString cartTotalText READ cartTotalText NOTIFY linesChanged)
    Q_PROPERTY(QVariantList otherClients READ otherClients NOTIFY otherClientsChanged)
    Q_PROPERTY(QString otherClientNames READ otherClientNames NOTIFY otherClientsChanged)
    Q_PROPERTY(QString currentStaffName READ currentStaffName NOTIFY otherClientsChanged)
public:
    explicit OrderHeaderPart(QObject *parent = nullptr) : OrderScreenPart(parent) {}

    QString title() const { return session() ? session()->title() : QString(); }
    bool isDirectSale() const { return session() && session()->seat().isDirectSale(); }
    bool isKiosk() const { return session() && session()->seat().isKioskMode(); }
    bool erpEnabled() const { return session() && session()->erpEnabled(); }
    int cartItemCount() const;
    QString cartTotalText() const;
    QVariantList otherClients() const;
    QString otherClientNames() const;
    QString currentStaffName() const;

signals:
    void seatChanged();
    void settingsChanged();
    void linesChanged();
    void otherClientsChanged();

protected:
    void connectSession(OrderSession &session) override;
    void refresh() override;
};

}  // namespace velquarin
