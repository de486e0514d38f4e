#pragma once
// What a product asks for before it is booked: its side groups, a flat list
// of sides, a price typed at the till, or a quantity with a note (press and
// hold). A tap on a product of either catalogue comes here.
//
// Owns the product of the open dialog and the side choice. OrderScreen.qml
// declares it and wires `session`; OrderDialogs.qml is given it and opens
// the dialog dialogRequested names.
#include "order/presentation/order_screen_part.h"

#include <QVariantList>

#include <optional>

namespace velquarin {

class SideGroupSelection;

class OrderDialogsPart : public velquarin::OrderScreenPart {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject *sideGroupSelection READ sideGroupSelectionObject CONSTANT)
    Q_PROPERTY(QVariantList offeredSides READ offeredSides NOTIFY dialogRequested)
    Q_PROPERTY(QString dialogTitle READ dialogTitle NOTIFY dialogRequested)
public:
    explicit OrderDialogsPart(QObject *parent = nullptr);
    ~OrderDialogsPart() override;

    QObject *sideGroupSelectionObject() const;
    SideGroupSelection &sideGroupSelection() { return *m_sideGroups; }
    QVariantList offeredSides() const { return m_offeredSides; }
    QString dialogTitle() const;

    // A tap on a product: books it, or asks for the dialog it needs first
    // (dialogRequested with "flexiblePrice", "sideGroups" or "sides").
    Q_INVOKABLE void tapProduct(const QString &productId);
    Q_INVOKABLE void confirmSideGroups(const QString &notes);
    Q_INVOKABLE void confirmSides(const QStringList &sideIds, const QString &notes);
    // The highest price one line may be given at the till.
    static constexpr double kMaxFlexiblePrice = 100000.0;
    // Checks the typed price and description; false keeps the dialog open.
    Q_INVOKABLE bool confirmFlexiblePrice(const QString &priceText, const QString &description);
    // The keypad dialog: a quantity and an optional note.
    Q_INVOKABLE void addQuantity(const QString &productId, int quantity, const QString &note);

signals:
    void dialogRequested(const QString &kind);

protected:
    void connectSession(OrderSession &) override {}

private:
    // The session when it takes a tap (not while the cart is being moved).
    OrderSession *ready() const { return session() && !session()->isMoving() ? session() : nullptr; }

    std::unique_ptr<SideGroupSelection> m_sideGroups;
    std::optional<Product> m_dialogProduct;
    qint64 m_dialogQuantity = 1;
    QVariantList m_offeredSides;
};

}  // namespace velquarin
