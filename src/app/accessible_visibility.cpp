#include "accessible_visibility.h"

#include <QAccessible>
#include <QFont>
#include <QQuickItem>
#include <QQuickWindow>
#include <QQmlContext>
#include <QTimer>
#include <QtQml/qqml.h>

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

// The words a text item shows; none for other items and for the glyphs
// of the icon font.
QString wordsOf(QQuickItem *item)
{
    if (!item->inherits("QQuickText") ||
        item->property("font").value<QFont>().family() == QLatin1String("Material Icons"))
        return {};
    return item->property("text").toString().simplified();
}

// The texts a control shows, in order: its name when the view gives none,
// as a screen reader names a button by its label.
QString shownText(QQuickItem *item)
{
    QStringList parts;
    for (QQuickItem *child : item->childItems()) {
        if (!child->isVisible() || child->opacity() <= 0.0)
            continue;
        const QString words = child->inherits("QQuickText") ? wordsOf(child) : shownText(child);
        if (!words.isEmpty())
            parts << words;
    }
    return parts.join(u' ');
}

// The first words shown under `root`, nearest first.
QString firstWords(QQuickItem *root)
{
    QList<QQuickItem *> todo{root};
    while (!todo.isEmpty()) {
        QQuickItem *i = todo.takeFirst();
        if (!i || !i->isVisible())
            continue;
        if (const QString words = wordsOf(i); !words.isEmpty())
            return words;
        todo << i->childItems();
    }
    return {};
}

// What a dialog is called: its title, else the first text of its header
// (the heading), else of its content, else any text it shows; not a
// figure of its footer (a running total) that happens to be met first.
QString dialogTitle(QQuickItem *popupItem)
{
    QObject *popup = popupItem->parent();
    if (popup) {
        if (const QString title = popup->property("title").toString(); !title.isEmpty())
            return title;
    }
    for (const char *part : {"header", "contentItem"}) {
        if (!popup)
            break;
        if (const QString words = firstWords(popup->property(part).value<QQuickItem *>()); !words.isEmpty())
            return words;
    }
    return firstWords(popupItem);
}

// The drop-down a popup item belongs to (its list of choices); null for
// any other popup.
QQuickItem *comboBoxOf(QQuickItem *popupItem)
{
    if (!popupItem->inherits("QQuickPopupItem") || !popupItem->parent())
        return nullptr;
    // The box is the popup's parent item (the popup is declared in it).
    QObject *popup = popupItem->parent();
    for (QQuickItem *owner : {popup->property("parent").value<QQuickItem *>(), qobject_cast<QQuickItem *>(popup->parent())}) {
        if (owner && owner->inherits("QQuickComboBox"))
            return owner;
    }
    return nullptr;
}

QRectF sceneRect(QQuickItem *item) { return item->mapRectToScene(QRectF(0, 0, item->width(), item->height())); }

// The children of `item` from the one drawn last to the one drawn first.
QList<QQuickItem *> topmostFirst(QQuickItem *item)
{
    QList<QQuickItem *> children = item->childItems();
    std::stable_sort(children.begin(), children.end(), [](QQuickItem *a, QQuickItem *b) { return a->z() < b->z(); });
    std::reverse(children.begin(), children.end());
    return children;
}

bool shown(QQuickItem *item)
{
    for (QQuickItem *i = item; i; i = i->parentItem()) {
        if (!i->isVisible() || i->opacity() <= 0.0)
            return false;
    }
    return true;
}

// An open popup that blocks the page below: a modal dialog, sheet or drawer.
bool isModalPopup(QQuickItem *item)
{
    if (!item->inherits("QQuickPopupItem") || !item->parent() || !item->isVisible())
        return false;
    return item->parent()->property("modal").toBool();
}

// A toast or notice the view tells as an alert.
bool isAlert(QQuickItem *item)
{
    QObject *attached = accessibleOf(item);
    return attached && attached->property("role").toInt() == QAccessible::AlertMessage;
}

// The index of a drop-down's entry (the delegate's model index); -1 when
// it tells none.
int delegateIndex(QQuickItem *item)
{
    if (const QVariant own = item->property("index"); own.isValid())
        return own.toInt();
    if (QQmlContext *context = qmlContext(item)) {
        if (const QVariant index = context->contextProperty(QStringLiteral("index")); index.isValid())
            return index.toInt();
    }
    return -1;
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
    m_covers.clear();
    m_underModal = false;
    walk(m_window->contentItem(), false, QRectF(QPointF(0, 0), QSizeF(m_window->size())));
}

// Walks from the item drawn last to the one drawn first, so that the opaque
// fills met so far are those drawn over what comes next. `view` is the part
// of the window the parents' clipping leaves.
void AccessibleVisibility::walk(QQuickItem *item, bool hidden, const QRectF &view)
{
    hidden = hidden || !item->isVisible() || item->opacity() <= 0.0;
    const QRectF box = sceneRect(item);
    const QRectF part = box & view;
    bool away = false;
    if (!hidden) {
        // Scrolled or placed wholly out of view (a point: where it lies)...
        away = box.width() * box.height() > 0.5 ? part.width() * part.height() < 0.5 : !view.contains(box.topLeft());
        // ... or under a page or panel drawn over it.
        for (qsizetype k = 0; !away && k < m_covers.size(); ++k) {
            for (const QRectF &area : m_covers[k])
                away = away || area.adjusted(-0.5, -0.5, 0.5, 0.5).contains(part);
        }
    }
    // What lies under an open modal dialog or sheet takes no input and is
    // dimmed: it is out of the tree until the dialog closes. A toast stays
    // (an error the dialog caused is told while it is open).
    const bool alert = isAlert(item);
    const bool underModal = m_underModal && !alert;
    follow(item, hidden || away || underModal);
    const QRectF inner = item->clip() ? view & box : view;
    if (alert) {
        const bool before = m_underModal;
        m_underModal = false;
        for (QQuickItem *child : topmostFirst(item))
            walk(child, hidden, inner);
        m_underModal = before;
    } else {
        for (QQuickItem *child : topmostFirst(item))
            walk(child, hidden, inner);
    }
    // Everything drawn before an open modal popup lies under it.
    if (!hidden && isModalPopup(item))
        m_underModal = true;
    // Its own fill lies under its children and over what was drawn before.
    if (!hidden && item->inherits("QQuickRectangle") && !part.isEmpty()) {
        const QColor fill = item->property("color").value<QColor>();
        double alpha = fill.alphaF();
        for (QQuickItem *i = item; i; i = i->parentItem())
            alpha *= i->opacity();
        if (alpha >= 0.99) {
            // A rounded fill covers the cross its corners leave.
            const qreal r = std::min(item->property("radius").toReal(), std::min(part.width(), part.height()) / 2);
            m_covers.append(std::array<QRectF, 2>{part.adjusted(r, 0, -r, 0), part.adjusted(0, r, 0, -r)});
        }
    }
}

void AccessibleVisibility::follow(QQuickItem *item, bool hidden)
{
    QObject *attached = accessibleOf(item);
    // A drop-down's list has no Accessible object of its own (Qt then
    // names it by its first entry): it gets one of the kind its box has,
    // to be named as the box.
    if (QQuickItem *box = attached ? nullptr : comboBoxOf(item)) {
        if (QObject *boxAttached = accessibleOf(box))
            attached = qmlAttachedPropertiesObject(item, qmlAttachedPropertiesFunction(item, boxAttached->metaObject()));
    }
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
            m_named.remove(item);
            m_described.remove(item);
        });
    }
    if (!hidden)
        name(item, attached);
    tellKind(item, attached);
    if (hidden && !m_ignored.contains(item) && !attached->property("ignored").toBool()) {
        attached->setProperty("ignored", true);
        m_ignored.insert(item);
    } else if (!hidden && m_ignored.contains(item)) {
        attached->setProperty("ignored", false);
        m_ignored.remove(item);
    }
}

void AccessibleVisibility::name(QQuickItem *item, QObject *attached)
{
    // The role a screen reader is told (a control's own where the view set none).
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(item);
    const int role = iface ? int(iface->role()) : attached->property("role").toInt();
    const bool control = role == QAccessible::Button || role == QAccessible::CheckBox ||
                         role == QAccessible::RadioButton || role == QAccessible::PageTab;
    const bool alert = role == QAccessible::AlertMessage;
    // A drop-down's list is called as its box is, not after its first
    // entry (Qt 6.4 keeps telling it as a dialog whatever role it is given).
    if (QQuickItem *box = comboBoxOf(item)) {
        QAccessibleInterface *boxIface = QAccessible::queryAccessibleInterface(box);
        const QString boxName = boxIface ? boxIface->text(QAccessible::Name) : QString();
        if (!boxName.isEmpty() && attached->property("name").toString() != boxName)
            attached->setProperty("name", boxName);
        return;
    }
    // A drop-down the view named ("Zahlungsart, Zahlung 1") tells the
    // choice it shows as its description, unless the view gave one.
    if (role == QAccessible::ComboBox) {
        const QString shown = item->property("displayText").toString();
        // An unnamed box is already called by its choice.
        const QString told = attached->property("name").toString() == shown ? QString() : shown;
        const QString current = attached->property("description").toString();
        if ((current.isEmpty() || m_described.contains(item)) && current != told) {
            attached->setProperty("description", told);
            m_described.insert(item);
        }
        return;
    }
    if (!control && !alert && role != QAccessible::Dialog)
        return;
    const QString current = attached->property("name").toString();
    // Only a name the view left empty, and the one given here once, follow what is shown.
    if (!current.isEmpty() && !m_named.contains(item))
        return;
    const QString shown = control || alert ? shownText(item) : dialogTitle(item);
    if (shown.isEmpty())
        return;
    m_named.insert(item);
    if (shown != current)
        attached->setProperty("name", shown);
}

void AccessibleVisibility::tellKind(QQuickItem *item, QObject *attached)
{
    // The entry a drop-down shows is its chosen one.
    if (!item->inherits("QQuickMenuItem") && !item->inherits("QQuickItemDelegate"))
        return;
    QQuickItem *popupItem = item->parentItem();
    while (popupItem && !popupItem->inherits("QQuickPopupItem"))
        popupItem = popupItem->parentItem();
    QQuickItem *box = popupItem ? comboBoxOf(popupItem) : nullptr;
    if (!box)
        return;
    const int index = delegateIndex(item);
    const bool chosen = index >= 0 && index == box->property("currentIndex").toInt();
    if (!attached->property("selectable").toBool())
        attached->setProperty("selectable", true);
    if (attached->property("selected").toBool() != chosen)
        attached->setProperty("selected", chosen);
}

}  // namespace velquarin
