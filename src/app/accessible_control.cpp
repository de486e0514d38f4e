#include "accessible_control.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QQuickItem>
#include <QQuickWindow>

#include <utility>

namespace velquarin {

namespace {

// The item's attached "Accessible" object; null while it has none.
QObject *attachedOf(const QQuickItem *item)
{
    for (QObject *child : item->children()) {
        if (child->inherits("QQuickAccessibleAttached"))
            return child;
    }
    return nullptr;
}

bool isLeafControl(int role)
{
    switch (role) {
    case QAccessible::Button:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::PageTab:
        return true;
    default:
        return false;
    }
}

// The nearest accessible item above `item`, else its window.
QAccessibleInterface *accessibleParentOf(QQuickItem *item)
{
    QQuickWindow *w = item->window();
    for (QQuickItem *p = item->parentItem(); p; p = p->parentItem()) {
        if (w && p == w->contentItem())
            break;
        if (attachedOf(p)) {
            if (QAccessibleInterface *a = QAccessible::queryAccessibleInterface(p))
                return a;
        }
    }
    return w ? QAccessible::queryAccessibleInterface(w) : nullptr;
}

QRect globalRect(QQuickItem *item)
{
    if (!item || !item->window())
        return {};
    const QRectF scene = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    return QRect(item->window()->mapToGlobal(scene.topLeft().toPoint()), scene.size().toSize());
}

bool shownInWindow(QQuickItem *item)
{
    QQuickWindow *w = item->window();
    return w && w->isVisible() && item->isVisible() && !qFuzzyIsNull(item->opacity());
}

QAccessibleInterface *factory(const QString &, QObject *object)
{
    auto *item = qobject_cast<QQuickItem *>(object);
    if (!item)
        return nullptr;
    QObject *attached = attachedOf(item);
    if (!attached)
        return nullptr;
    if (item->inherits("QQuickDialogButtonBox"))
        return new AccessibleButtonRow(item);
    // A button is asked for as soon as its Accessible object exists, which
    // can be before the control has set its role. A drop-down is pressed
    // like a button (Qt 6.4's own interface offers no action for it).
    if (!item->inherits("QQuickAbstractButton") && !item->inherits("QQuickComboBox") &&
        !isLeafControl(attached->property("role").toInt()))
        return nullptr;
    return new AccessibleControl(item);
}

// The name or description the view gave the item (its Accessible attached
// object's), nothing else.
QString declaredText(const QObject *attached, QAccessible::Text t)
{
    if (!attached)
        return {};
    switch (t) {
    case QAccessible::Name:
        return attached->property("name").toString();
    case QAccessible::Description:
        return attached->property("description").toString();
    default:
        return {};
    }
}

}  // namespace

AccessibleControl::AccessibleControl(QQuickItem *item) : QAccessibleObject(item), m_item(item) {}

void AccessibleControl::install()
{
    static const bool installed = [] {
        QAccessible::installFactory(&factory);
        return true;
    }();
    (void)installed;
}

QQuickItem *AccessibleControl::item() const { return m_item.data(); }

QObject *AccessibleControl::attached() const { return m_item ? attachedOf(m_item) : nullptr; }

bool AccessibleControl::isValid() const { return m_item && attached(); }

QWindow *AccessibleControl::window() const { return m_item ? m_item->window() : nullptr; }

QAccessibleInterface *AccessibleControl::parent() const
{
    // The nearest accessible item above, else the window.
    return m_item ? accessibleParentOf(m_item) : nullptr;
}

QString AccessibleControl::text(QAccessible::Text t) const
{
    // A drop-down's value is the entry it shows.
    if (t == QAccessible::Value && m_item && m_item->inherits("QQuickComboBox"))
        return m_item->property("displayText").toString();
    return declaredText(attached(), t);
}

QRect AccessibleControl::rect() const { return globalRect(m_item); }

QAccessible::Role AccessibleControl::role() const
{
    QObject *a = attached();
    if (!a || !m_item)
        return QAccessible::NoRole;
    if (const int set = a->property("role").toInt(); set != QAccessible::NoRole)
        return QAccessible::Role(set);
    // A control's own role where the view set none, as Qt's controls give it.
    static const std::pair<const char *, QAccessible::Role> byKind[] = {
        {"QQuickCheckBox", QAccessible::CheckBox},       {"QQuickCheckDelegate", QAccessible::CheckBox},
        {"QQuickSwitch", QAccessible::CheckBox},         {"QQuickSwitchDelegate", QAccessible::CheckBox},
        {"QQuickRadioButton", QAccessible::RadioButton}, {"QQuickRadioDelegate", QAccessible::RadioButton},
        {"QQuickTabButton", QAccessible::PageTab},       {"QQuickMenuItem", QAccessible::MenuItem},
        {"QQuickItemDelegate", QAccessible::ListItem},   {"QQuickAbstractButton", QAccessible::Button},
        {"QQuickComboBox", QAccessible::ComboBox}};
    for (const auto &[kind, role] : byKind) {
        if (m_item->inherits(kind))
            return role;
    }
    return QAccessible::NoRole;
}

QAccessible::State AccessibleControl::state() const
{
    QAccessible::State st;
    QObject *a = attached();
    if (!m_item || !a)
        return st;
    st.checkable = a->property("checkable").toBool();
    st.checked = a->property("checked").toBool();
    // The chosen one of a row of chips or modes, of a side panel's entries
    // or of a drop-down's list, as the view tells it.
    st.selectable = a->property("selectable").toBool();
    st.selected = a->property("selected").toBool();
    // A button's own state: Qt copies it to the Accessible object only on
    // a change while a reader listens, so a box created ticked (a delegate
    // rebuilt after the tap, a row loaded ticked) would be told unticked.
    if (m_item->inherits("QQuickAbstractButton")) {
        st.checkable = st.checkable || m_item->property("checkable").toBool();
        if (m_item->inherits("QQuickCheckBox")) {
            const int checkState = m_item->property("checkState").toInt();
            st.checked = checkState != Qt::Unchecked;
            st.checkStateMixed = checkState == Qt::PartiallyChecked;
        } else {
            st.checked = m_item->property("checked").toBool();
        }
    }
    st.pressed = a->property("pressed").toBool();
    st.defaultButton = a->property("defaultButton").toBool();
    st.focusable = a->property("focusable").toBool() || m_item->activeFocusOnTab();
    st.focused = a->property("focused").toBool() || m_item->hasActiveFocus();
    st.disabled = !m_item->isEnabled();
    QQuickWindow *w = m_item->window();
    st.invisible = !w || !w->isVisible() || !m_item->isVisible() || qFuzzyIsNull(m_item->opacity());
    return st;
}

void *AccessibleControl::interface_cast(QAccessible::InterfaceType type)
{
    if (type == QAccessible::ActionInterface)
        return static_cast<QAccessibleActionInterface *>(this);
    return nullptr;
}

QStringList AccessibleControl::actionNames() const
{
    if (!m_item || !m_item->isEnabled())
        return {};
    QStringList names{pressAction()};
    if (state().checkable)
        names << toggleAction();
    return names;
}

void AccessibleControl::doAction(const QString &actionName)
{
    QObject *a = attached();
    if (!m_item || !a || !m_item->isEnabled())
        return;
    const bool press = actionName == pressAction();
    if (!press && actionName != toggleAction())
        return;
    if (!m_item->inherits("QQuickAbstractButton") && !m_item->inherits("QQuickComboBox")) {
        // Another item in the role of a button handles the action in its
        // view (Accessible.onPressAction).
        QMetaObject::invokeMethod(a, press ? "pressAction" : "toggleAction");
        return;
    }
    if (!press && !state().checkable)
        return;
    // A button is pressed the way its own keyboard press works: the space
    // key goes down and up on it. That is the button's whole course of a
    // tap (pressed, toggled where it toggles, released, clicked, its action
    // triggered, a menu item's menu closed; a drop-down's list opened),
    // which Qt 6.4's controls offer no call for. Sent to the control itself,
    // it needs neither the focus nor a free spot in the window.
    QPointer<QQuickItem> control = m_item;
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    QCoreApplication::sendEvent(control, &down);
    if (!control)
        return;
    QKeyEvent up(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    QCoreApplication::sendEvent(control, &up);
}

AccessibleButtonRow::AccessibleButtonRow(QQuickItem *item) : QAccessibleObject(item), m_item(item) {}

bool AccessibleButtonRow::isValid() const { return m_item && attachedOf(m_item); }

QWindow *AccessibleButtonRow::window() const { return m_item ? m_item->window() : nullptr; }

QAccessibleInterface *AccessibleButtonRow::parent() const { return m_item ? accessibleParentOf(m_item) : nullptr; }

QList<QQuickItem *> AccessibleButtonRow::members() const
{
    QList<QQuickItem *> out;
    if (!m_item)
        return out;
    // Depth first, in order: an accessible item is a member (what it holds
    // is its own); one the view keeps out of the tree is left out whole.
    QList<QQuickItem *> todo = m_item->childItems();
    while (!todo.isEmpty()) {
        QQuickItem *i = todo.takeFirst();
        if (QObject *a = attachedOf(i)) {
            if (!a->property("ignored").toBool())
                out << i;
            continue;
        }
        todo = i->childItems() + todo;
    }
    return out;
}

QAccessibleInterface *AccessibleButtonRow::child(int index) const
{
    const QList<QQuickItem *> all = members();
    return index >= 0 && index < all.size() ? QAccessible::queryAccessibleInterface(all.at(index)) : nullptr;
}

int AccessibleButtonRow::childCount() const { return int(members().size()); }

int AccessibleButtonRow::indexOfChild(const QAccessibleInterface *child) const
{
    if (!child)
        return -1;
    return int(members().indexOf(qobject_cast<QQuickItem *>(child->object())));
}

QAccessibleInterface *AccessibleButtonRow::childAt(int x, int y) const
{
    for (QQuickItem *i : members()) {
        if (globalRect(i).contains(x, y))
            return QAccessible::queryAccessibleInterface(i);
    }
    return nullptr;
}

// Only what the view calls it: not after the first of its buttons.
QString AccessibleButtonRow::text(QAccessible::Text t) const
{
    return declaredText(m_item ? attachedOf(m_item) : nullptr, t);
}

QRect AccessibleButtonRow::rect() const { return globalRect(m_item); }

QAccessible::State AccessibleButtonRow::state() const
{
    QAccessible::State st;
    st.invisible = !m_item || !shownInWindow(m_item);
    return st;
}

}  // namespace velquarin
