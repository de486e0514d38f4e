#pragma once
// The cart of the order screen: its lines (with the new and cancellation
// marks), the count and total, and the order buttons ("Stornieren",
// "Splitten", "Umbuchen", "Absenden", "Bezahlen"/"Abschließen").
//
// Owns the line model. OrderScreen.qml declares it and wires `session`;
// OrderCartPanel.qml, OrderActionBar.qml, OrderButtons.qml, OrderLineCard.qml
// and the cart sheet of the narrow layout are given it.
#include "order/presentation/order_screen_part.h"

#include <QVariantList>

namespace velquarin {

struct CartLineRow;
template <typename Row, typename Key>
class DiffingListModel;

class OrderCartPart : public velquarin::OrderScreenPart {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject *lines READ linesModel CONSTANT)
    Q_PROPERTY(int itemCount READ itemCount NOTIFY linesChanged)
    Q_PROPERTY(QString totalText READ totalText NOTIFY linesChanged)
    Q_PROPERTY(bool hasUnprintedUnits READ hasUnprintedUnits NOTIFY linesChanged)
    Q_PROPERTY(bool saving READ isSaving NOTIFY flagsChanged)
    Q_PROPERTY(bool sending READ isSending NOTIFY flagsChanged)
    Q_PROPERTY(bool checkingOut READ isCheckingOut NOTIFY flagsChanged)
    Q_PROPERTY(bool kiosk READ isKiosk NOTIFY flagsChanged)
    Q_PROPERTY(bool specialBooking READ isSpecialBooking NOTIFY flagsChanged)
    // A special booking went through but its seat is not cleared yet.
    Q_PROPERTY(bool specialBookingBooked READ isSpecialBookingBooked NOTIFY flagsChanged)
public:
    explicit OrderCartPart(QObject *parent = nullptr);
    ~OrderCartPart() override;

    QObject *linesModel() const;
    int itemCount() const;
    double total() const;
    QString totalText() const;
    bool hasUnprintedUnits() const;
    bool isSaving() const { return session() && session()->core().cart.isSaving; }
    bool isSending() const { return session() && session()->core().cart.isSendingToKitchen; }
    bool isCheckingOut() const { return session() && session()->core().cart.isCheckingOut; }
    bool isKiosk() const { return session() && session()->seat().isKioskMode(); }
    bool isSpecialBooking() const { return session() && session()->seat().isSpecialBooking(); }
    bool isSpecialBookingBooked() const { return session() && session()->isSpecialBookingBooked(); }

    // Units not yet sent (or, with the monitor, not yet accepted) of a line.
    qint64 newItemsCount(const LocalCartItem &line) const;
    static QString formatNewItemsLabel(qint64 count)
    {
        return count > 1 ? QString::number(count) + QStringLiteral(" neu") : QStringLiteral("neu");
    }
    // The name a line card shows.
    QString shownName(const LocalCartItem &line) const;
    // The sides grouped by group name in first-seen order: [{group, sides: [{name, negative, priceText}]}].
    static QVariantList groupedSides(const std::vector<Side> &sides);

    Q_INVOKABLE void increase(int index);
    Q_INVOKABLE void decrease(int index);
    Q_INVOKABLE void send();
    // "Stornieren" confirmed in its dialog.
    Q_INVOKABLE void clearCart();
    // "Bezahlen" (on a special booking seat "Abschließen").
    Q_INVOKABLE void checkout();
    // "Umbuchen" and "Splitten".
    Q_INVOKABLE void showTransferDialog();
    Q_INVOKABLE void showSplitDialog();

signals:
    void linesChanged();
    void flagsChanged();
    void scrollToEnd();
    // A dialog of the cart is to be shown: "clearCart" when the cart changed
    // before the clear reached the server (ask again).
    void dialogRequested(const QString &kind);

protected:
    void connectSession(OrderSession &session) override;
    void refresh() override;

private:
    void refreshLines();
    // The session when it takes a tap (not while the cart is being moved).
    OrderSession *ready() const { return session() && !session()->isMoving() ? session() : nullptr; }
    std::unique_ptr<DiffingListModel<CartLineRow, QString>> m_lines;
};

}  // namespace velquarin
