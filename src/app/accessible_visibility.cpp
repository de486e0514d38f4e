#include "accessible_visibility.h"

#include <QAccessible>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>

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
    if (m_window && m_active)
        walk(m_window->contentItem(), false);
}

void AccessibleVisibility::walk(QQuickItem *item, bool hidden)
{
    hidden = hidden || !item->isVisible() || item->opacity() <= 0.0;
    follow(item, hidden);
    for (QQuickItem *child : item->childItems())
        walk(child, hidden);
}

void AccessibleVisibility::follow(QQuickItem *item, bool hidden)
{
    QObject *attached = accessibleOf(item);
    if (!attached)
        return;
    if (!m_watched.contains(item)) {
        // A hide between two frames (a toast that goes) is followed at once.
        m_watched.insert(item);
        connect(item, &QQuickItem::visibleChanged, this, [this, item] {
            if (m_active)
                follow(item, !shown(item));
        });
        connect(item, &QObject::destroyed, this, [this, item] {
            m_watched.remove(item);
            m_ignored.remove(item);
        });
    }
    if (hidden && !m_ignored.contains(item) && !attached->property("ignored").toBool()) {
        attached->setProperty("ignored", true);
        m_ignored.insert(item);
    } else if (!hidden && m_ignored.contains(item)) {
        attached->setProperty("ignored", false);
        m_ignored.remove(item);
    }
}

}  // namespace velquarin
