#pragma once
// Checks that hold on every screen. Readability:  the colour of each text a
// visible, enabled button shows against the colour drawn behind it (the
// button's own background, else what its parents draw, else the window),
// as the WCAG contrast ratio. Read from the items' properties, so it works
// on the offscreen platform too, where Material paints no backgrounds.
#include "support/qml_driver.h"

#include <QAccessible>
#include <QColor>
#include <QFont>
#include <QQmlContext>
#include <QtQml/qqml.h>
#include <QSet>
#include <QQuickItem>
#include <QQuickWindow>

#include <algorithm>
#include <cmath>

namespace velquarin::test {

inline double relativeLuminance(const QColor &c)
{
    const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

inline double contrastRatio(const QColor &a, const QColor &b)
{
    const double la = relativeLuminance(a), lb = relativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// `top` with its alpha laid over the opaque `below`.
inline QColor blend(const QColor &top, double alpha, const QColor &below)
{
    return QColor::fromRgbF(float(top.redF() * alpha + below.redF() * (1 - alpha)),
                            float(top.greenF() * alpha + below.greenF() * (1 - alpha)),
                            float(top.blueF() * alpha + below.blueF() * (1 - alpha)));
}

namespace detail {

// The fill an item draws itself, with its alpha times the opacity it is
// drawn with; invalid when it draws none (only rectangles fill an area).
inline QColor fillOf(QQuickItem *item)
{
    if (!item || !item->isVisible() || !item->inherits("QQuickRectangle"))
        return {};
    QColor c = item->property("color").value<QColor>();
    double alpha = c.alphaF();
    for (QQuickItem *i = item; i; i = i->parentItem())
        alpha *= i->opacity();
    if (alpha <= 0.01)
        return {};
    c.setAlphaF(float(std::min(alpha, 1.0)));
    return c;
}

// The children of `parent` in the order they are drawn (by z, then as listed).
inline QList<QQuickItem *> inPaintOrder(QQuickItem *parent)
{
    QList<QQuickItem *> children = parent->childItems();
    std::stable_sort(children.begin(), children.end(), [](QQuickItem *a, QQuickItem *b) { return a->z() < b->z(); });
    return children;
}

// The last fill drawn at `point` (scene) by `item` and what it holds.
inline QColor fillAt(QQuickItem *item, const QPointF &point)
{
    if (!item->isVisible() || item->opacity() <= 0.0)
        return {};
    const QList<QQuickItem *> children = inPaintOrder(item);
    for (auto it = children.crbegin(); it != children.crend(); ++it) {
        if (const QColor c = fillAt(*it, point); c.isValid())
            return c;
    }
    if (!item->mapRectToScene(QRectF(0, 0, item->width(), item->height())).contains(point))
        return {};
    return fillOf(item);
}

// The colour behind `text`: going out from it, what each parent draws
// before it under the text's centre (a card's background, a control's
// background item) and the parent's own fill, from the nearest down to the
// first opaque one, laid over each other; the window's colour below all.
inline QColor colourBehind(QQuickItem *text, QQuickWindow *window)
{
    const QPointF centre = text->mapToScene(QPointF(text->width() / 2, text->height() / 2));
    QList<QColor> layers;  // nearest first
    bool opaque = false;
    const auto add = [&](const QColor &c) {
        if (c.isValid()) {
            layers << c;
            opaque = c.alphaF() >= 0.99;
        }
    };
    // A label's own background is drawn right under its text.
    add(fillOf(text->property("background").value<QQuickItem *>()));
    for (QQuickItem *node = text, *parent = text->parentItem(); parent && !opaque;
         node = parent, parent = parent->parentItem()) {
        const QList<QQuickItem *> siblings = inPaintOrder(parent);
        for (qsizetype k = siblings.indexOf(node) - 1; k >= 0 && !opaque; --k)
            add(fillAt(siblings[k], centre));
        if (!opaque)
            add(fillOf(parent));
    }
    QColor result = window->color();
    for (auto it = layers.crbegin(); it != layers.crend(); ++it)
        result = blend(*it, it->alphaF(), result);
    return result;
}

}  // namespace detail

// The visible, enabled buttons under `root` whose text reads below
// `minimum` (an icon glyph below 3:1) against what is behind it: "<where>: '<text>' 2.1 (#ffffff on #e0e0e0)" each.
inline QStringList lowContrastButtons(const QString &where, QQuickItem *root, QQuickWindow *window,
                                      double minimum = 4.5)
{
    QStringList out;
    QList<QQuickItem *> buttons;
    for (QList<QQuickItem *> all{root}; !all.isEmpty();) {
        QQuickItem *item = all.takeFirst();
        if (!item->isVisible() || item->opacity() <= 0.0)
            continue;
        if (item->inherits("QQuickAbstractButton") && item->isEnabled() && item->width() > 0)
            buttons << item;
        all << item->childItems();
    }
    for (QQuickItem *button : buttons) {
        QList<QQuickItem *> texts;
        QList<QQuickItem *> todo{button->property("contentItem").value<QQuickItem *>()};
        while (!todo.isEmpty()) {
            QQuickItem *i = todo.takeFirst();
            if (!i || !i->isVisible() || i->opacity() <= 0.0)
                continue;
            // Text items and the icon label of Qt Quick Controls.
            if ((i->inherits("QQuickText") || i->inherits("QQuickIconLabel")) &&
                !i->property("text").toString().trimmed().isEmpty())
                texts << i;
            else
                todo << i->childItems();
        }
        for (QQuickItem *text : texts) {
            const QColor behind = detail::colourBehind(text, window);
            QColor ink = text->property("color").value<QColor>();
            double alpha = ink.alphaF();
            for (QQuickItem *i = text; i && i != button->parentItem(); i = i->parentItem())
                alpha *= i->opacity();
            ink = blend(ink, alpha, behind);
            const double ratio = contrastRatio(ink, behind);
            // An icon glyph is a graphic: 3:1 is its readable contrast.
            const bool icon = text->property("font").value<QFont>().family() == QLatin1String("Material Icons");
            if (ratio < (icon ? std::min(minimum, 3.0) : minimum)) {
                // The view that sets the colour: the text's own file.
                const QQmlContext *context = qmlContext(text);
                out << QStringLiteral("%1: '%2' %3 (%4 on %5) in %6")
                           .arg(where, text->property("text").toString())
                           .arg(ratio, 0, 'f', 2)
                           .arg(ink.name(), behind.name(),
                                context ? context->baseUrl().fileName() : QStringLiteral("?"));
            }
        }
    }
    return out;
}

// Every button of the window: the page and whatever sits in the overlay
// (dialogs, drawers, popups).
inline QStringList lowContrastButtons(const QString &where, QQuickWindow *window)
{
    return lowContrastButtons(where, window->contentItem(), window);
}

// The visible buttons of the window's dialogs and sheets that stick out of
// the box drawn around them ("<where>: '<text or objectName>'" each).
inline QStringList buttonsOutsideTheirPopup(const QString &where, QQuickWindow *window)
{
    QStringList out;
    for (QList<QQuickItem *> all{window->contentItem()}; !all.isEmpty();) {
        QQuickItem *item = all.takeFirst();
        if (!item->isVisible() || item->opacity() <= 0.0)
            continue;
        all << item->childItems();
        if (!item->inherits("QQuickAbstractButton") || item->width() <= 0)
            continue;
        QQuickItem *popup = item->parentItem();
        while (popup && !popup->inherits("QQuickPopupItem"))
            popup = popup->parentItem();
        if (!popup)
            continue;
        const QRectF box = popup->mapRectToScene(QRectF(0, 0, popup->width(), popup->height()));
        // The part drawn: a list in the dialog clips what is scrolled away.
        QRectF r = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        for (QQuickItem *i = item->parentItem(); i != popup; i = i->parentItem()) {
            if (i->clip())
                r &= i->mapRectToScene(QRectF(0, 0, i->width(), i->height()));
        }
        if (!r.isEmpty() && !box.adjusted(-0.5, -0.5, 0.5, 0.5).contains(r)) {
            const QString text = item->property("text").toString();
            out << QStringLiteral("%1: '%2' outside its dialog").arg(where, text.isEmpty() ? item->objectName() : text);
        }
    }
    return out;
}


// What the window's accessibility tree offers that the screen does not show:
// nodes of hidden or fully transparent items ("<where>: <role> '<name>'"
// each), found by walking the tree from the window as a screen reader does.
inline QStringList hiddenInAccessibilityTree(const QString &where, QQuickWindow *window)
{
    QStringList out;
    QAccessibleInterface *root = QAccessible::queryAccessibleInterface(window);
    if (!root)
        return out;
    QList<QAccessibleInterface *> todo{root};
    QSet<QAccessibleInterface *> seen;
    while (!todo.isEmpty()) {
        QAccessibleInterface *a = todo.takeFirst();
        if (!a || seen.contains(a))
            continue;
        seen.insert(a);
        if (auto *item = qobject_cast<QQuickItem *>(a->object()); item && !isShown(item)) {
            // One line per hidden branch: what lies under it is hidden too.
            out << QStringLiteral("%1: %2 '%3' (%4)")
                       .arg(where)
                       .arg(int(a->role()))
                       .arg(a->text(QAccessible::Name).left(40), item->objectName());
            continue;
        }
        for (int i = 0; i < a->childCount(); ++i)
            todo << a->child(i);
    }
    return out;
}


}  // namespace velquarin::test
