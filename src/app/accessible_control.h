#pragma once
#include <QAccessibleObject>
#include <QPointer>

class QQuickItem;

namespace velquarin {

// What a screen reader learns of a button, check box, radio button or tab
// drawn by Qt Quick. Qt 6.4 tells such a control as usable even when it is
// drawn disabled ("Absenden" on an empty cart); this interface stands in for
// Qt's own for every button and for items in the role of one, which Qt
// too shows without children, and says what the item says: its role,
// name and description as the view sets them, checked and pressed, hidden,
// focus, and disabled while the item is not enabled. A press goes to the
// view's own handler or else to the button's click.
class AccessibleControl : public QAccessibleObject, public QAccessibleActionInterface {
public:
    explicit AccessibleControl(QQuickItem *item);

    // Installs the factory once per process (Qt asks the latest first).
    static void install();

    bool isValid() const override;
    QWindow *window() const override;
    QAccessibleInterface *parent() const override;
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text t) const override;
    QRect rect() const override;
    QAccessible::Role role() const override;
    QAccessible::State state() const override;
    void *interface_cast(QAccessible::InterfaceType type) override;

    QStringList actionNames() const override;
    void doAction(const QString &actionName) override;
    QStringList keyBindingsForAction(const QString &) const override { return {}; }

private:
    QQuickItem *item() const;
    QObject *attached() const;
    QPointer<QQuickItem> m_item;
};

}  // namespace velquarin
