#include "accessible_control.h"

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

QAccessibleInterface *factory(const QString &, QObject *object)
{
    auto *item = qobject_cast<QQuickItem *>(object);
    if (!item)
        return nullptr;
    QObject *attached = attachedOf(item);
    if (!attached)
        return nullptr;
    // A button is asked for as soon as its Accessible object exists, which
    // can be before the control has set its role.
    if (!item->inherits("QQuickAbstractButton") && !isLeafControl(attached->property("role").toInt()))
        return nullptr;
    return new AccessibleControl(item);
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
    if (!m_item)
        return nullptr;
    QQuickWindow *w = m_item->window();
    // The nearest accessible item above, else the window.
    for (QQuickItem *p = m_item->parentItem(); p; p = p->parentItem()) {
        if (w && p == w->contentItem())
            break;
        if (attachedOf(p)) {
            if (QAccessibleInterface *a = QAccessible::queryAccessibleInterface(p))
                return a;
        }
    }
    return w ? QAccessible::queryAccessibleInterface(w) : nullptr;
}

QString AccessibleControl::text(QAccessible::Text t) const
{
    QObject *a = attached();
    if (!a)
        return {};
    switch (t) {
    case QAccessible::Name:
        return a->property("name").toString();
    case QAccessible::Description:
        return a->property("description").toString();
    default:
        return {};
    }
}

QRect AccessibleControl::rect() const
{
    if (!m_item || !m_item->window())
        return {};
    const QRectF scene = m_item->mapRectToScene(QRectF(0, 0, m_item->width(), m_item->height()));
    return QRect(m_item->window()->mapToGlobal(scene.topLeft().toPoint()), scene.size().toSize());
}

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
        {"QQuickItemDelegate", QAccessible::ListItem},   {"QQuickAbstractButton", QAccessible::Button}};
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
    // A button clicks or toggles as on a tap; any other item handles the
    // action in its view (Accessible.onPressAction).
    const char *method = press ? "click" : "toggle";
    if (m_item->inherits("QQuickAbstractButton") &&
        m_item->metaObject()->indexOfMethod(QByteArray(method) + "()") >= 0)
        QMetaObject::invokeMethod(m_item, method);
    else
        QMetaObject::invokeMethod(a, press ? "pressAction" : "toggleAction");
}

}  // namespace velquarin
