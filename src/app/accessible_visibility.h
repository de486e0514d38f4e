#pragma once
#include <QAccessible>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QSet>

#include <array>

class QQuickItem;
class QQuickWindow;

namespace velquarin {

// Keeps what the window does not show out of its accessibility tree. Qt
// Quick lists every accessible item under its parent whether it is shown or
// not (a hidden error text, the toast that has gone, the entries of a closed
// drawer), and screen readers and UI automation walk that tree by name.
// While accessibility is active, the accessible items of hidden or
// transparent branches, of items scrolled wholly out of view and of items
// that an opaque page or panel drawn after them covers whole, and of all
// that lies under an open modal dialog or sheet (toasts excepted), are marked
// ignored, and given back once they show again: at once when an item's
// visibility changes, and on every frame for what moved or appeared. Items
// a view ignores itself are left alone.
class AccessibleVisibility : public QObject, public QAccessible::ActivationObserver {
public:
    explicit AccessibleVisibility(QQuickWindow *window);
    ~AccessibleVisibility() override;

    void accessibilityActiveChanged(bool active) override;

    // One pass over the window's items (run on every frame).
    void update();

private:
    void walk(QQuickItem *item, bool hidden, const QRectF &view);
    // Marks or gives back one item as its branch is hidden or shown.
    void follow(QQuickItem *item, bool hidden);
    // Names a control or an alert (a toast) the view left unnamed by the
    // text it shows, and a dialog by its title or heading, as screen
    // readers name them; a drop-down's list is named as its box, and a
    // named drop-down tells its choice.
    void name(QQuickItem *item, QObject *attached);
    // Tells a drop-down's chosen entry as selected (Qt tells none).
    void tellKind(QQuickItem *item, QObject *attached);

    QPointer<QQuickWindow> m_window;
    bool m_active = false;
    QSet<QQuickItem *> m_watched;  // accessible items whose visibility is followed
    QSet<QQuickItem *> m_ignored;  // the ones this class marked ignored
    QSet<QQuickItem *> m_named;    // the ones this class named
    QSet<QQuickItem *> m_described;  // drop-downs whose choice this class tells
    QList<std::array<QRectF, 2>> m_covers;  // opaque fills met on this pass
    bool m_underModal = false;  // this pass is below an open modal popup
};

}  // namespace velquarin
