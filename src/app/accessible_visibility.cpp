#include "accessible_visibility.h"

#include <QAccessible>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>

#include <algorithm>

namespace velquarin {

namespace {

// The item's attached "Accessible" object (it is created with the item as
// its parent); null when the item never became accessible.
QObject *accessibleOf(QQuickItem *item)
{
    for (QObject *child : item->children()) {
        if (child->inherits("QQuickAccessibleAttached"))
            return child;
    }
    return nullptr;
}

bool shown(QQuickItem *item)
{
    for (QQuickItem *i = item; i; i = i->parentItem()) {
        if (!i->isVisible() || i->opacity() <= 0.0)
            return false;
    }
    return true;
}

}  // namespace

AccessibleVisibility::AccessibleVisibility(QQuickWindow *window)
    : QObject(window), m_window(window), m_active(QAccessible::isActive())
{
    QAccessible::installActivationObserver(this);
    connect(window, &QQuickWindow::afterAnimating, this, &AccessibleVisibility::update);
}

AccessibleVisibility::~AccessibleVisibility() { QAccessible::removeActivationObserver(this); }

void AccessibleVisibility::accessibilityActiveChanged(bool active)
{
    m_active = active;
    // After the items have made themselves accessible (they are told too).
    if (active)
        QTimer::singleShot(0, this, &AccessibleVisibility::update);
}

void AccessibleVisibility::update()
{
    // Nothing to keep out while no screen reader or automation asks.
    if (!m_window || !m_active)
        return;
    // What shows again is given back first.
    for (auto it = m_ignored.begin(); it != m_ignored.end();) {
        QObject *attached = *it;
        auto *item = attached ? qobject_cast<QQuickItem *>(attached->parent()) : nullptr;
        if (!item) {
            it = m_ignored.erase(it);
        } else if (shown(item)) {
            attached->setProperty("ignored", false);
            it = m_ignored.erase(it);
        } else {
            ++it;
        }
    }
    walk(m_window->contentItem());
}

void AccessibleVisibility::walk(QQuickItem *item)
{
    if (!item->isVisible() || item->opacity() <= 0.0) {
        hideBranch(item);
        return;
    }
    for (QQuickItem *child : item->childItems())
        walk(child);
}

void AccessibleVisibility::hideBranch(QQuickItem *item)
{
    QObject *attached = accessibleOf(item);
    if (attached && !attached->property("ignored").toBool()) {
        attached->setProperty("ignored", true);
        m_ignored.emplace_back(attached);
    }
    for (QQuickItem *child : item->childItems())
        hideBranch(child);
}

}  // namespace velquarin
