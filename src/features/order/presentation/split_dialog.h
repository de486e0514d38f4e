#pragma once
#include "order/models/split_selection.h"

#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace velquarin {

// "Rechnung splitten": single units of the seat's lines tapped from the
// table's side into the split part and back, with the amounts of both sides.
// The lists and figures follow the screen's current lines on every change.
// The part is then paid on its own ("Bezahlen") or moved to another table
// ("Umbuchen", which always leaves at least one unit at the table).
class SplitDialog : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The order screen owns its split dialog")
    // Cards: [{index, name, sides, count, unitText ("2x á €4,50"), amountText}].
    Q_PROPERTY(QVariantList remaining READ remaining NOTIFY changed)
    Q_PROPERTY(QVariantList split READ split NOTIFY changed)
    Q_PROPERTY(QString remainingAmountText READ remainingAmountText NOTIFY changed)
    Q_PROPERTY(QString splitAmountText READ splitAmountText NOTIFY changed)
    Q_PROPERTY(int chosenUnits READ chosenUnits NOTIFY changed)
    Q_PROPERTY(bool canPay READ canPay NOTIFY changed)
    Q_PROPERTY(bool canMove READ canMove NOTIFY changed)
public:
    using Lines = std::function<const std::vector<LocalCartItem> &()>;
    using Action = std::function<void(const SplitSelection &)>;

    explicit SplitDialog(QObject *parent = nullptr) : QObject(parent) {}

    // A new, empty selection over the screen's lines; the view shows itself.
    void open(Lines lines, Action onPay, Action onMove);
    // The screen's lines changed.
    void refresh() { emit changed(); }

    QVariantList remaining() const { return cards(true); }
    QVariantList split() const { return cards(false); }
    QString remainingAmountText() const;
    QString splitAmountText() const;
    int chosenUnits() const { return int(figures().chosenUnits); }
    bool canPay() const { return !m_selection.isEmpty(); }
    bool canMove() const { return !m_selection.isEmpty() && figures().remainingUnits > 0; }
    const SplitSelection &selection() const { return m_selection; }

    // One unit of the line at `index` to the split part, or back to the table.
    Q_INVOKABLE void tapRemaining(int index);
    Q_INVOKABLE void tapSplit(int index);
    // The buttons: the view closes itself first.
    Q_INVOKABLE void pay();
    Q_INVOKABLE void move();

signals:
    void changed();
    void opened();

private:
    SplitFigures figures() const;
    QVariantList cards(bool remainingSide) const;
    const LocalCartItem *lineAt(int index) const;

    Lines m_lines;
    Action m_onPay;
    Action m_onMove;
    SplitSelection m_selection;
};

}  // namespace velquarin
