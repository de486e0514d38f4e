#pragma once
#include <QAccessible>
// Drives the app's QML like a user: finds items by objectName, clicks them
// with the mouse and types with the keyboard. Header-only so that any test
// program can use it.
#include "support/await.h"

#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSet>
#include <QTest>
#include <QtQuickTest/quicktest.h>

#include <gtest/gtest.h>

#include <functional>
#include <source_location>

namespace velquarin::test {

// Searches the visual tree (popups sit under the window's overlay, which is
// part of it). A visible match wins over a hidden one.
inline QQuickItem *findItem(QQuickWindow *window, const QString &objectName)
{
    if (!window)
        return nullptr;
    QQuickItem *hidden = nullptr;
    QList<QQuickItem *> todo{window->contentItem()};
    while (!todo.isEmpty()) {
        QQuickItem *item = todo.takeFirst();
        if (item->objectName() == objectName) {
            if (item->isVisible())
                return item;
            if (!hidden)
                hidden = item;
        }
        todo << item->childItems();
    }
    return hidden;
}

// An item that is visible on screen (it and all its parents).
inline bool isShown(QQuickItem *item)
{
    for (QQuickItem *i = item; i; i = i->parentItem()) {
        if (!i->isVisible() || i->opacity() <= 0.0)
            return false;
    }
    return item != nullptr;
}

// A layout places its children only when the window polishes before the
// next frame; until then a row's or column's children can all lie at its
// start. An item is found once the window has laid out what it shows, where
// it will be drawn.
inline QQuickItem *waitForItem(QQuickWindow *window, const QString &objectName,
                               std::chrono::milliseconds limit = kWaitLimit)
{
    QQuickItem *found = nullptr;
    waitUntil(
        [&] {
            found = findItem(window, objectName);
            return found && isShown(found) && found->width() > 0 && !QQuickTest::qIsPolishScheduled(window);
        },
        limit);
    return found && isShown(found) ? found : nullptr;
}

// The item and every item up from it at full opacity and scale. A transition
// may end on the value of its last frame rather than its end value: on a
// busy machine the scan sheet's grow from 0.9 (220 ms) stopped on its frame
// at 219 ms, scale 0.99999999999980593, and stayed there. That is full size.
inline bool isFullyIn(QQuickItem *item)
{
    for (QQuickItem *i = item; i; i = i->parentItem()) {
        if (!qFuzzyCompare(i->opacity(), 1.0) || !qFuzzyCompare(i->scale(), 1.0))
            return false;
    }
    return item != nullptr;
}

// `objectName` once the page or sheet holding it has finished coming in:
// every item up from it at full opacity and scale, the window laid out. A
// tap during a fade-in can land before the page takes it.
inline QQuickItem *waitForSettledItem(QQuickWindow *window, const QString &objectName,
                                      std::chrono::milliseconds limit = kWaitLimit)
{
    QPointer<QQuickItem> found = waitForItem(window, objectName, limit);
    const bool settled =
        found && waitUntil([&] { return isFullyIn(found) && !QQuickTest::qIsPolishScheduled(window); }, limit);
    return settled ? found.data() : nullptr;
}

// No page of the window moves: every StackView has ended its transition (a
// page coming in or fading out), every SwipeView stands on its current page
// (a tab's slide has ended) and the window is laid out...
inline bool pagesStand(QQuickWindow *window)
{
    QList<QQuickItem *> todo{window->contentItem()};
    while (!todo.isEmpty()) {
        QQuickItem *item = todo.takeFirst();
        if (item->inherits("QQuickStackView") && item->property("busy").toBool())
            return false;
        if (item->inherits("QQuickSwipeView")) {
            auto *list = item->property("contentItem").value<QQuickItem *>();
            auto *current = item->property("currentItem").value<QQuickItem *>();
            if (list && current && qAbs(list->property("contentX").toReal() - current->x()) > 0.5)
                return false;
        }
        todo << item->childItems();
    }
    return !QQuickTest::qIsPolishScheduled(window);
}

// The first object of the window's tree, items and the objects hanging
// off them (popups are no items), for which `match` holds.
inline QObject *findInTree(QQuickWindow *window, const std::function<bool(QObject *)> &match)
{
    QList<QObject *> todo{window->contentItem()};
    QSet<QObject *> seen;
    while (!todo.isEmpty()) {
        QObject *object = todo.takeFirst();
        if (seen.contains(object))
            continue;
        seen.insert(object);
        if (match(object))
            return object;
        todo << object->children();
        if (auto *item = qobject_cast<QQuickItem *>(object)) {
            for (QQuickItem *child : item->childItems())
                todo << child;
        }
    }
    return nullptr;
}

// ...and every popup (dialog, drawer, sheet, menu) is either open with its
// enter transition ended or hidden with its exit transition ended.
inline bool popupsStill(QQuickWindow *window)
{
    return !findInTree(window, [](QObject *object) {
        return object->inherits("QQuickPopup") && object->property("visible").toBool() &&
               !object->property("opened").toBool();
    });
}

inline bool waitUntilPagesStand(QQuickWindow *window, std::chrono::milliseconds limit = kWaitLimit)
{
    return waitUntil([&] { return pagesStand(window); }, limit);
}

// Until nothing of the window moves (pages and popups): what a test reads or
// taps then is where the waiter sees it.
inline bool waitUntilStill(QQuickWindow *window, std::chrono::milliseconds limit = kWaitLimit)
{
    // What was just asked for (a resize, a tap) reaches the window first.
    QCoreApplication::processEvents();
    return waitUntil([&] { return pagesStand(window) && popupsStill(window); }, limit);
}

// The shown item named `objectName` that `match` picks (one delegate among
// many of the same name).
template <typename Match>
QQuickItem *findShownItem(QQuickWindow *window, const QString &objectName, Match match)
{
    QList<QQuickItem *> todo{window->contentItem()};
    while (!todo.isEmpty()) {
        QQuickItem *item = todo.takeFirst();
        if (item->objectName() == objectName && isShown(item) && match(item))
            return item;
        todo << item->childItems();
    }
    return nullptr;
}

// Waits until no item named `objectName` is visible. A closing popup fades
// out first and takes every tap until it is hidden.
inline bool waitUntilGone(QQuickWindow *window, const QString &objectName, std::chrono::milliseconds limit = kWaitLimit)
{
    return waitUntil(
        [&] {
            QQuickItem *item = findItem(window, objectName);
            return !item || !item->isVisible();
        },
        limit);
}

// Property `name` of what a search or a wait supplied. Nothing found fails
// the test at the caller's line and reads as no value, where a dereference
// would end the whole test program.
inline QVariant propertyOf(const QObject *found, const char *name,
                           std::source_location where = std::source_location::current())
{
    if (!found) {
        ADD_FAILURE_AT(where.file_name(), int(where.line())) << "nothing found to read \"" << name << "\" from";
        return {};
    }
    return found->property(name);
}

// The first child of type T (named `name` where given) of the item named
// `objectName`; null when either is missing.
template <typename T>
T *childOf(QQuickWindow *window, const QString &objectName, const QString &name = {})
{
    QQuickItem *holder = findItem(window, objectName);
    return holder ? holder->findChild<T *>(name) : nullptr;
}

// The popup (Popup, Dialog, Drawer, Menu) named `objectName`. A popup is no
// item: it hangs as an object off the item that declares it, wherever that
// item sits in the visual tree.
inline QObject *findPopup(QQuickWindow *window, const QString &objectName)
{
    if (!window)
        return nullptr;
    return findInTree(window, [&](QObject *object) {
        return object->objectName() == objectName && object->inherits("QQuickPopup");
    });
}

// A popup has opened when its enter transition has ended (taps during it can
// land on the page below or on controls not yet in place)...
inline bool waitUntilOpened(QQuickWindow *window, const QString &objectName,
                            std::chrono::milliseconds limit = kWaitLimit)
{
    return waitUntil(
        [&] {
            QObject *popup = findPopup(window, objectName);
            return popup && popup->property("opened").toBool() && !QQuickTest::qIsPolishScheduled(window);
        },
        limit);
}

// ...and has closed when its exit transition has ended and it is hidden: until
// then it still takes every tap meant for what lies below.
inline bool waitUntilClosed(QQuickWindow *window, const QString &objectName,
                            std::chrono::milliseconds limit = kWaitLimit)
{
    return waitUntil(
        [&] {
            QObject *popup = findPopup(window, objectName);
            return !popup || !popup->property("visible").toBool();
        },
        limit);
}

inline void click(QQuickWindow *window, QQuickItem *item)
{
    ASSERT_TRUE(item);
    // A StackView drops taps while a page moves in or out (it is "busy"); a
    // waiter taps the page that has settled, so the tap waits for that too.
    for (QQuickItem *i = item; i; i = i->parentItem()) {
        if (i->inherits("QQuickStackView"))
            waitUntil([i] { return !i->property("busy").toBool(); });
    }
    // A waiter taps what was drawn: the tap waits for the layouts too (a
    // row's buttons not yet placed lie at its start, the last one on top).
    waitUntil([window] { return !QQuickTest::qIsPolishScheduled(window); });
    const QPointF center = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, center.toPoint());
}

// Clicks into the field (a PlatformTextField) and types `text`.
inline void typeInto(QQuickWindow *window, QQuickItem *field, const QString &text)
{
    ASSERT_TRUE(field);
    auto *input = field->property("field").value<QQuickItem *>();
    QQuickItem *target = input ? input : field;
    click(window, target);
    ASSERT_TRUE(waitUntil([&] { return target->hasActiveFocus(); }));
    for (const QChar c : text)
        QTest::keyClick(window, c.toLatin1());
}

// One key-down and its release as the window gets them from the keyboard,
// with the keyboard's own time stamp (a scanner's burst, a fast typist, keys
// the UI thread handles late). "\n" is Enter.
inline void sendKeyAt(QWindow *window, QChar c, quint64 timestamp)
{
    const int key = c == u'\n' ? int(Qt::Key_Return) : int(c.toUpper().unicode());
    const QString text = c == u'\n' ? QStringLiteral("\r") : QString(c);
    QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier, text);
    down.setTimestamp(timestamp);
    QCoreApplication::sendEvent(window, &down);
    QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier, text);
    up.setTimestamp(timestamp);
    QCoreApplication::sendEvent(window, &up);
}

// The visible controls under `root` that a screen reader would announce
// without a name ("<file>: <type> <objectName>" each).
inline QStringList unnamedControls(const QString &file, QQuickItem *root)
{
    QStringList out;
    const QList<QQuickItem *> items = root->findChildren<QQuickItem *>();
    for (QQuickItem *item : items) {
        if (!item->isVisible())
            continue;
        QAccessibleInterface *a = QAccessible::queryAccessibleInterface(item);
        if (!a) {
            // A text field a screen reader cannot even find (a combo box's
            // inner field that takes no input is the box's).
            const bool editable = (item->inherits("QQuickTextInput") || item->inherits("QQuickTextEdit")) &&
                                  item->isEnabled() && !item->property("readOnly").toBool();
            if (editable)
                out << file + QStringLiteral(": ") + QString::fromLatin1(item->metaObject()->className()) + u' ' +
                           item->objectName() + QStringLiteral(" not in the accessibility tree");
            continue;
        }
        switch (a->role()) {
        case QAccessible::Button:
        case QAccessible::CheckBox:
        case QAccessible::RadioButton:
        case QAccessible::ComboBox:
        case QAccessible::EditableText:
        case QAccessible::PageTab:
        case QAccessible::MenuItem:
            if (a->text(QAccessible::Name).trimmed().isEmpty())
                out << file + QStringLiteral(": ") + QString::fromLatin1(item->metaObject()->className()) +
                           u' ' + item->objectName() + QStringLiteral(" role %1").arg(int(a->role()));
            break;
        default:
            break;
        }
    }
    return out;
}

}  // namespace velquarin::test
