#pragma once
// The manual discount on the whole bill: a percentage or a euro amount,
// typed or picked from fixed percentages. Its fields live in the screen's
// core; this part is the discount panel's and the "Rabatt" chip's view of
// them and the only place that changes them. CheckoutScreen.qml declares it
// over the screen's core and hands it to DiscountSection and the chip. What
// the discount is worth is worked out with the totals (manualDiscountAmount).
#include "checkout/presentation/checkout_core.h"

#include "screen/screen_part.h"

#include <QObject>

namespace velquarin {

class CheckoutDiscountPart : public QObject, public velquarin::ScreenPart {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(velquarin::CheckoutCore *core READ core WRITE setCore NOTIFY coreChanged)
    // The panel shows (and the "Rabatt" chip is selected) while it is open
    // or a discount is applied.
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    Q_PROPERTY(QString type READ type NOTIFY changed)
    Q_PROPERTY(QString text READ text NOTIFY changed)
    Q_PROPERTY(QString fieldLabel READ fieldLabel NOTIFY changed)
    Q_PROPERTY(bool applied READ applied NOTIFY changed)
    Q_PROPERTY(bool quickChipsShown READ quickChipsShown NOTIFY changed)
    Q_PROPERTY(QString summary READ summary NOTIFY changed)
public:
    static constexpr int kQuickPercentages[] = {5, 10, 15, 20, 50};

    // The view exists before the screen's fields do: without a core every
    // change does nothing.
    explicit CheckoutDiscountPart(QObject *parent = nullptr) : QObject(parent), ScreenPart(this) {}
    CheckoutCore *core() const { return host<CheckoutCore>(); }
    void setCore(CheckoutCore *core);

    bool shown() const;
    QString type() const;
    QString text() const;
    QString fieldLabel() const;
    bool applied() const;
    bool quickChipsShown() const;
    // "Rabatt 12.50%: -€5,00" or "Rabatt: -€5,00"; empty without a discount.
    QString summary() const;

    // The field as the cashier types it; nothing is applied yet.
    Q_INVOKABLE void setText(const QString &text);
    // "Anwenden" or the keyboard's done key: takes the field's value, or
    // refuses it (refused) and keeps the discount in force.
    Q_INVOKABLE bool apply();
    // A fixed percentage: field and discount at once.
    Q_INVOKABLE void applyQuick(int percent);
    // "%" or "€": the other kind starts empty.
    Q_INVOKABLE void setType(const QString &type);
    // "Entfernen" or the selected "Rabatt" chip: no discount, panel closed.
    Q_INVOKABLE void clear();
    // The unselected "Rabatt" chip.
    void open();
    // The "Rabatt" chip: opens the panel, or clears it when shown.
    Q_INVOKABLE void tapChip();

protected:
    void refresh() override { emit changed(); }

signals:
    void coreChanged();
    void changed();
    // A typed value that was not taken, with the cashier's message (also
    // shown as the core's warning).
    void refused(const QString &message);

private:
};

}  // namespace velquarin
