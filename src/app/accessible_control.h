#pragma once
#include <QAccessibleObject>
#include <QPointer>

class QQuickItem;

namespace velquarin {

// What a screen reader learns of a button, check box, radio button, tab or
// drop-down drawn by Qt Quick. Qt 6.4 tells such a control as usable even
// when it is drawn disabled ("Absenden" on an empty cart); this interface
// stands in for Qt's own for every button, drop-down and item in the role
// of a button, which Qt too shows without children, and says what the item
// says: its role, name and description as the view sets them (a
// drop-down's value: the entry it shows), checked and pressed, hidden,
// focus, and disabled while the item is not enabled. A button or drop-down
// is pressed (or toggled) as its own keyboard press does it; any other item
// in the role of a button by the view's own handler (Accessible.onPressAction).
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

// A dialog's row of buttons (DialogButtonBox): a group holding its buttons.
// Qt 6.4 tells it as a list of page tabs, which a screen reader announces
// as a tab bar; the factory of AccessibleControl gives it this interface.
class AccessibleButtonRow : public QAccessibleObject {
public:
    explicit AccessibleButtonRow(QQuickItem *item);

    bool isValid() const override;
    QWindow *window() const override;
    QAccessibleInterface *parent() const override;
    QAccessibleInterface *child(int index) const override;
    int childCount() const override;
    int indexOfChild(const QAccessibleInterface *child) const override;
    QAccessibleInterface *childAt(int x, int y) const override;
    QString text(QAccessible::Text t) const override;
    QRect rect() const override;
    QAccessible::Role role() const override { return QAccessible::Grouping; }
    QAccessible::State state() const override;

private:
    // The accessible items the row holds, in order (its buttons).
    QList<QQuickItem *> members() const;
    QPointer<QQuickItem> m_item;
};

}  // namespace velquarin
