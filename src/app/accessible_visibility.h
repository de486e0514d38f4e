#pragma once
#include <QAccessible>
#include <QObject>
#include <QPointer>

#include <vector>

class QQuickItem;
class QQuickWindow;

namespace velquarin {

// Keeps what the window does not show out of its accessibility tree. Qt
// Quick lists every accessible item under its parent whether it is shown or
// not (a hidden error text, the toast that has gone, the entries of a closed
// drawer), and screen readers and UI automation walk that tree by name.
// While accessibility is active, each frame marks the accessible items of
// hidden or transparent branches as ignored, and gives back the items it
// marked once they show again. Items a view ignores itself are left alone.
class AccessibleVisibility : public QObject, public QAccessible::ActivationObserver {
public:
    explicit AccessibleVisibility(QQuickWindow *window);
    ~AccessibleVisibility() override;

    void accessibilityActiveChanged(bool active) override;

    // One pass over the window's items (run on every frame).
    void update();

private:
    void hideBranch(QQuickItem *item);
    void walk(QQuickItem *item);

    QPointer<QQuickWindow> m_window;
    bool m_active = false;
    // The attached "Accessible" objects this class set to ignored.
    std::vector<QPointer<QObject>> m_ignored;
};

}  // namespace velquarin
