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
#include <QFontDatabase>
#include <QFontMetrics>
#include <QQmlContext>
#include <QtQml/qqml.h>
#include <QHash>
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

// The backdrops that dim the window under a modal dialog but draw it
// lighter instead ("<where>: backdrop #rrggbb over #rrggbb").
inline QStringList lighteningBackdrops(const QString &where, QQuickWindow *window)
{
    QStringList out;
    for (QList<QQuickItem *> all{window->contentItem()}; !all.isEmpty();) {
        QQuickItem *item = all.takeFirst();
        all << item->childItems();
        if (!item->inherits("QQuickOverlay"))
            continue;
        for (QQuickItem *dim : item->childItems()) {
            const QColor fill = detail::fillOf(dim);
            if (!fill.isValid() || !isShown(dim))
                continue;
            const QColor page = window->color();
            const QColor drawn = blend(fill, fill.alphaF(), page);
            if (relativeLuminance(drawn) > relativeLuminance(page) + 0.001)
                out << QStringLiteral("%1: backdrop %2 over %3").arg(where, drawn.name(), page.name());
        }
    }
    return out;
}

// Whether any installed font draws `c` (as fontconfig falls back to any).
inline bool someFontDraws(char32_t c)
{
    static QHash<char32_t, bool> known;
    if (const auto it = known.constFind(c); it != known.cend())
        return *it;
    bool drawn = false;
    for (const QString &family : QFontDatabase::families()) {
        if (QFontMetrics(QFont(family)).inFontUcs4(c)) {
            drawn = true;
            break;
        }
    }
    known.insert(c, drawn);
    return drawn;
}

// The shown texts under `root` with characters no installed font draws,
// which show as empty boxes (an emoji without an emoji font):
// "<where>: '<text>' U+2705 in <file>" each.
inline QStringList undrawableTexts(const QString &where, QQuickItem *root)
{
    QStringList out;
    for (QList<QQuickItem *> all{root}; !all.isEmpty();) {
        QQuickItem *item = all.takeFirst();
        if (!item->isVisible() || item->opacity() <= 0.0)
            continue;
        all << item->childItems();
        if (!item->inherits("QQuickText") ||
            item->property("font").value<QFont>().family() == QLatin1String("Material Icons"))
            continue;
        const QString text = item->property("text").toString();
        for (const char32_t c : text.toUcs4()) {
            // Marks that draw nothing themselves (variation selectors, joiners).
            if (c < 0x80 || (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0x200B && c <= 0x200F) || someFontDraws(c))
                continue;
            const QQmlContext *context = qmlContext(item);
            out << QStringLiteral("%1: '%2' U+%3 in %4")
                       .arg(where, text.left(30))
                       .arg(uint(c), 4, 16, QLatin1Char('0'))
                       .arg(context ? context->baseUrl().fileName() : QStringLiteral("?"));
            break;
        }
    }
    return out;
}

// The modal dialogs and sheets whose surface does not stand apart from
// the page their backdrop dims (contrast under 1.3:1), unless an edge of
// 3:1 draws their outline: "<where>: '<name>' #121212 on #131313" each.
inline QStringList dialogsLostOnBackdrop(const QString &where, QQuickWindow *window)
{
    QStringList out;
    QQuickItem *content = window->contentItem();
    for (QList<QQuickItem *> all{content}; !all.isEmpty();) {
        QQuickItem *overlay = all.takeFirst();
        all << overlay->childItems();
        if (!overlay->inherits("QQuickOverlay"))
            continue;
        // The backdrop of a modal popup: a fill of the overlay beside the popups.
        QColor dim;
        for (QQuickItem *child : overlay->childItems()) {
            if (!child->inherits("QQuickPopupItem") && isShown(child) && detail::fillOf(child).isValid())
                dim = detail::fillOf(child);
        }
        if (!dim.isValid())
            continue;
        for (QQuickItem *popupItem : overlay->childItems()) {
            if (!popupItem->inherits("QQuickPopupItem") || !isShown(popupItem) || !popupItem->parent())
                continue;
            auto *background = popupItem->parent()->property("background").value<QQuickItem *>();
            const QColor surface = detail::fillOf(background);
            if (!surface.isValid())
                continue;
            // The page under the dialog's centre, dimmed.
            const QPointF centre = popupItem->mapToScene(QPointF(popupItem->width() / 2, popupItem->height() / 2));
            QColor page = window->color();
            const QList<QQuickItem *> layers = detail::inPaintOrder(content);
            for (auto it = layers.crbegin(); it != layers.crend(); ++it) {
                if ((*it)->inherits("QQuickOverlay"))
                    continue;
                if (const QColor c = detail::fillAt(*it, centre); c.isValid()) {
                    page = blend(c, c.alphaF(), page);
                    break;
                }
            }
            const QColor dimmed = blend(dim, dim.alphaF(), page);
            const QColor drawn = blend(surface, surface.alphaF(), dimmed);
            auto *border = background->property("border").value<QObject *>();
            const bool edged = border && border->property("width").toReal() > 0 &&
                               contrastRatio(border->property("color").value<QColor>(), dimmed) >= 3.0;
            if (!edged && contrastRatio(drawn, dimmed) < 1.3) {
                QAccessibleInterface *a = QAccessible::queryAccessibleInterface(popupItem);
                out << QStringLiteral("%1: '%2' %3 on %4")
                           .arg(where, a ? a->text(QAccessible::Name) : popupItem->parent()->objectName(),
                                drawn.name(), dimmed.name());
            }
        }
    }
    return out;
}

// The shown texts under `root` (labels, badges, figures) that read below
// 4.5 against what is drawn behind them, large text (24 px, or bold from
// 18.7 px) below 3; the text of a disabled control is exempt, as it is
// meant to recede. "<where>: '<text>' 2.1 (#ffffff on #e0e0e0) in <file>" each.
inline QStringList lowContrastTexts(const QString &where, QQuickItem *root, QQuickWindow *window)
{
    QStringList out;
    for (QList<QQuickItem *> all{root}; !all.isEmpty();) {
        QQuickItem *item = all.takeFirst();
        if (!item->isVisible() || item->opacity() <= 0.0 || !item->isEnabled())
            continue;
        // A toast keeps the fixed colour of its kind (green, red, orange 700)
        // under its white text.
        if (item->objectName() == QLatin1String("toast"))
            continue;
        all << item->childItems();
        if (!item->inherits("QQuickText") || item->width() <= 0 ||
            item->property("text").toString().trimmed().isEmpty())
            continue;
        // A field's placeholder (drawn in the field) is the field's hint, not its text.
        if (item->inherits("QQuickPlaceholderText") || (item->parentItem() && item->parentItem()->inherits("QQuickTextInput")))
            continue;
        const QFont font = item->property("font").value<QFont>();
        if (font.family() == QLatin1String("Material Icons"))
            continue;
        const QColor behind = detail::colourBehind(item, window);
        QColor ink = item->property("color").value<QColor>();
        double alpha = ink.alphaF();
        for (QQuickItem *i = item; i; i = i->parentItem())
            alpha *= i->opacity();
        ink = blend(ink, alpha, behind);
        const double ratio = contrastRatio(ink, behind);
        const qreal px = font.pixelSize() > 0 ? font.pixelSize() : font.pointSizeF() * 4 / 3;
        const bool large = px >= 24 || (font.bold() && px >= 18.66);
        if (ratio < (large ? 3.0 : 4.5)) {
            const QQmlContext *context = qmlContext(item);
            out << QStringLiteral("%1: '%2' %3 (%4 on %5) in %6")
                       .arg(where, item->property("text").toString().left(30))
                       .arg(ratio, 0, 'f', 2)
                       .arg(ink.name(), behind.name(), context ? context->baseUrl().fileName() : QStringLiteral("?"));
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


namespace detail {

inline QRectF sceneRect(QQuickItem *item) { return item->mapRectToScene(QRectF(0, 0, item->width(), item->height())); }

// The part of `item` the window shows: its box cut by the window and by
// every parent that clips (a list scrolls its rows out of that).
inline QRectF visiblePart(QQuickItem *item, QQuickWindow *window)
{
    QRectF r = sceneRect(item) & QRectF(QPointF(0, 0), QSizeF(window->size()));
    for (QQuickItem *i = item->parentItem(); i && !r.isEmpty(); i = i->parentItem()) {
        if (i->clip())
            r &= sceneRect(i);
    }
    return r;
}

// What hides an accessible item from the eye although it is visible: it
// lies wholly outside the window or what clips it, or an opaque fill drawn
// after it (a page over a page, a drawer) covers it whole.
class Occlusion {
public:
    explicit Occlusion(QQuickWindow *window) : m_window(window) { add(window->contentItem()); }

    QString whyHidden(QQuickItem *item) const
    {
        const QRectF box = sceneRect(item);
        const QRectF part = visiblePart(item, m_window);
        // A box with no area (a point) is out of view where the point is.
        const bool out = box.width() * box.height() > 0.5
                             ? part.width() * part.height() < 0.5
                             : !QRectF(QPointF(0, 0), QSizeF(m_window->size())).contains(box.topLeft());
        if (out)
            return QStringLiteral("out of view");
        const qsizetype at = m_order.value(item, -1);
        for (const Cover &cover : m_covers) {
            if (cover.order <= at || isAncestor(item, cover.item))
                continue;
            for (const QRectF &area : cover.areas) {
                if (area.adjusted(-0.5, -0.5, 0.5, 0.5).contains(part))
                    return QStringLiteral("covered by ") + (cover.item->objectName().isEmpty()
                                                              ? QString::fromLatin1(cover.item->metaObject()->className())
                                                              : cover.item->objectName());
            }
        }
        return {};
    }

private:
    struct Cover {
        QQuickItem *item;
        qsizetype order;
        QList<QRectF> areas;  // a rounded fill covers a cross of two boxes
    };

    static bool isAncestor(QQuickItem *ancestor, QQuickItem *item)
    {
        for (QQuickItem *i = item; i; i = i->parentItem()) {
            if (i == ancestor)
                return true;
        }
        return false;
    }

    // Walks the shown items in the order they are drawn: the children under
    // z 0 before their parent, the others after it.
    void add(QQuickItem *item)
    {
        if (!item->isVisible() || item->opacity() <= 0.0)
            return;
        const QList<QQuickItem *> children = inPaintOrder(item);
        qsizetype k = 0;
        for (; k < children.size() && children[k]->z() < 0; ++k)
            add(children[k]);
        m_order.insert(item, m_order.size());
        if (const QColor fill = fillOf(item); fill.isValid() && fill.alphaF() >= 0.99) {
            const QRectF part = visiblePart(item, m_window);
            const qreal r = std::min(item->property("radius").toReal(), std::min(part.width(), part.height()) / 2);
            if (!part.isEmpty())
                m_covers << Cover{item, m_order.size() - 1, {part.adjusted(r, 0, -r, 0), part.adjusted(0, r, 0, -r)}};
        }
        for (; k < children.size(); ++k)
            add(children[k]);
    }

    QQuickWindow *m_window;
    QHash<QQuickItem *, qsizetype> m_order;
    QList<Cover> m_covers;
};

// Walks the window's accessibility tree as a screen reader does and calls
// `visit(interface, item)` for each node of an item; a node it answers false
// for is not entered.
template <typename Visit>
void walkAccessibilityTree(QQuickWindow *window, Visit visit)
{
    QAccessibleInterface *root = QAccessible::queryAccessibleInterface(window);
    if (!root)
        return;
    QList<QAccessibleInterface *> todo{root};
    QSet<QAccessibleInterface *> seen;
    while (!todo.isEmpty()) {
        QAccessibleInterface *a = todo.takeFirst();
        if (!a || seen.contains(a))
            continue;
        seen.insert(a);
        if (auto *item = qobject_cast<QQuickItem *>(a->object()); item && !visit(a, item))
            continue;
        for (int i = 0; i < a->childCount(); ++i)
            todo << a->child(i);
    }
}

inline QString describe(const QString &where, QAccessibleInterface *a, QQuickItem *item)
{
    return QStringLiteral("%1: %2 '%3' (%4)")
        .arg(where)
        .arg(int(a->role()))
        .arg(a->text(QAccessible::Name).left(40), item->objectName());
}

}  // namespace detail

// What does not fit on screen under `root` ("<where>: '<text or
// objectName>' <what>"): a control outside the window, cut by the list or
// panel it lies in (scrolled away included: it should fit without), or
// sticking out of the card drawn around it, and two controls, or a control
// and a text beside it, drawn over each other. Controls of one layer are
// compared (the page, or one dialog); what an opaque page covers is not.
inline QStringList layoutFaults(const QString &where, QQuickItem *root, QQuickWindow *window)
{
    struct Shown {
        QQuickItem *item;
        QRectF box;
        QQuickItem *layer;
        bool control;
    };
    const detail::Occlusion occlusion(window);
    const QRectF screen(QPointF(0, 0), QSizeF(window->size()));
    const auto label = [](QQuickItem *item) {
        const QString text = item->property("text").toString();
        return text.isEmpty() ? item->objectName() : text;
    };
    const auto insideOf = [](QQuickItem *item, QQuickItem *ancestor) {
        for (QQuickItem *i = item; i; i = i->parentItem()) {
            if (i == ancestor)
                return true;
        }
        return false;
    };
    QStringList out;
    QList<Shown> shown;
    for (QList<QQuickItem *> all{root}; !all.isEmpty();) {
        QQuickItem *item = all.takeFirst();
        if (!item->isVisible() || item->opacity() <= 0.0)
            continue;
        const bool control = item->inherits("QQuickAbstractButton");
        const bool text = !control && item->inherits("QQuickText") && !item->property("text").toString().trimmed().isEmpty();
        if (!control)
            all << item->childItems();
        if ((!control && !text) || item->width() <= 0 || item->height() <= 0 ||
            occlusion.whyHidden(item).startsWith(QLatin1String("covered")))
            continue;
        const QRectF box = detail::sceneRect(item);
        QQuickItem *layer = item->parentItem();
        while (layer && !layer->inherits("QQuickPopupItem"))
            layer = layer->parentItem();
        shown << Shown{item, box, layer, control};
        if (!control)
            continue;
        if (!screen.adjusted(-0.5, -0.5, 0.5, 0.5).contains(box)) {
            out << QStringLiteral("%1: '%2' outside the window").arg(where, label(item));
            continue;
        }
        if (detail::visiblePart(item, window).size() != box.size()) {
            out << QStringLiteral("%1: '%2' cut off").arg(where, label(item));
            continue;
        }
        // The card around it: the nearest parent that draws a box.
        for (QQuickItem *p = item->parentItem(); p; p = p->parentItem()) {
            if (!p->inherits("QQuickRectangle") || !p->isVisible())
                continue;
            const bool fill = p->property("color").value<QColor>().alpha() > 0;
            const bool border = p->property("border").value<QObject *>() &&
                                p->property("border").value<QObject *>()->property("width").toReal() > 0 &&
                                p->property("border").value<QObject *>()->property("color").value<QColor>().alpha() > 0;
            if (!fill && !border)
                continue;
            if (!detail::sceneRect(p).adjusted(-0.5, -0.5, 0.5, 0.5).contains(box))
                out << QStringLiteral("%1: '%2' sticks out of its card").arg(where, label(item));
            break;
        }
    }
    for (qsizetype i = 0; i < shown.size(); ++i) {
        for (qsizetype k = i + 1; k < shown.size(); ++k) {
            const Shown &a = shown[i], &b = shown[k];
            if ((!a.control && !b.control) || a.layer != b.layer || insideOf(a.item, b.item) || insideOf(b.item, a.item))
                continue;
            const QRectF both = detail::visiblePart(a.item, window) & detail::visiblePart(b.item, window);
            if (both.width() > 1 && both.height() > 1)
                out << QStringLiteral("%1: '%2' and '%3' overlap").arg(where, label(a.item), label(b.item));
        }
    }
    return out;
}

// The texts of `wanted` that do not show whole under `root` without
// scrolling (none shown, or cut by the box they scroll in or the window):
// "<where>: '<text>' <why>" each.
inline QStringList textsOutOfView(const QString &where, QQuickItem *root, QQuickWindow *window,
                                  const QStringList &wanted)
{
    QStringList out;
    for (const QString &text : wanted) {
        QQuickItem *found = nullptr;
        for (QList<QQuickItem *> all{root}; !all.isEmpty() && !found;) {
            QQuickItem *item = all.takeFirst();
            if (!item->isVisible() || item->opacity() <= 0.0)
                continue;
            all << item->childItems();
            if (item->inherits("QQuickText") && item->property("text").toString() == text)
                found = item;
        }
        if (!found)
            out << QStringLiteral("%1: '%2' not shown").arg(where, text);
        else if (detail::visiblePart(found, window).size() != detail::sceneRect(found).size())
            out << QStringLiteral("%1: '%2' scrolled or cut out of view").arg(where, text);
    }
    return out;
}

// What the window's accessibility tree offers that the screen does not show
// ("<where>: <role> '<name>' (<objectName>) <why>" each): nodes of hidden or
// fully transparent items, of items scrolled wholly out of view, and of
// items a page or panel drawn over them covers.
inline QStringList hiddenInAccessibilityTree(const QString &where, QQuickWindow *window)
{
    QStringList out;
    const detail::Occlusion occlusion(window);
    detail::walkAccessibilityTree(window, [&](QAccessibleInterface *a, QQuickItem *item) {
        QString why = isShown(item) ? occlusion.whyHidden(item) : QStringLiteral("hidden");
        if (why.isEmpty())
            return true;
        // One line per hidden branch: what lies under it is hidden too.
        out << detail::describe(where, a, item) + u' ' + why;
        return false;
    });
    return out;
}

// What the tree tells wrong of the controls it holds: one drawn disabled
// (the item is not enabled) that a screen reader would offer as usable, and
// a control without a name ("<where>: <role> '<name>' (<objectName>) <what>").
inline QStringList misreportedInAccessibilityTree(const QString &where, QQuickWindow *window)
{
    QStringList out;
    detail::walkAccessibilityTree(window, [&](QAccessibleInterface *a, QQuickItem *item) {
        // A combo box's inner field is the box's own display.
        if (a->role() == QAccessible::EditableText && a->parent() && a->parent()->role() == QAccessible::ComboBox)
            return true;
        switch (a->role()) {
        case QAccessible::Button:
        case QAccessible::CheckBox:
        case QAccessible::RadioButton:
        case QAccessible::ComboBox:
        case QAccessible::EditableText:
        case QAccessible::PageTab:
        case QAccessible::MenuItem:
        case QAccessible::Dialog:
            if (a->text(QAccessible::Name).trimmed().isEmpty())
                out << detail::describe(where, a, item) + QStringLiteral(" without a name");
            break;
        default:
            break;
        }
        switch (a->role()) {
        case QAccessible::Button:
        case QAccessible::CheckBox:
        case QAccessible::RadioButton:
        case QAccessible::PageTab:
            if (!item->isEnabled() && !a->state().disabled)
                out << detail::describe(where, a, item) + QStringLiteral(" drawn disabled, told enabled");
            // A box, switch or toggle is heard as ticked exactly when it is drawn so.
            if (item->inherits("QQuickAbstractButton") && item->property("checkable").toBool()) {
                const bool drawn = item->property("checked").toBool();
                if (!a->state().checkable)
                    out << detail::describe(where, a, item) + QStringLiteral(" not told checkable");
                else if (a->state().checked != drawn)
                    out << detail::describe(where, a, item) +
                               (drawn ? QStringLiteral(" drawn checked, told unchecked")
                                      : QStringLiteral(" drawn unchecked, told checked"));
            }
            break;
        default:
            break;
        }
        // A drop-down tells what it shows.
        if (a->role() == QAccessible::ComboBox) {
            const QString shown = item->property("displayText").toString();
            if (!shown.isEmpty() && !a->text(QAccessible::Name).contains(shown) &&
                a->text(QAccessible::Value) != shown && !a->text(QAccessible::Description).contains(shown))
                out << detail::describe(where, a, item) + QStringLiteral(" does not tell '%1'").arg(shown);
        }
        return true;
    });
    return out;
}

// The dialogs, sheets and drop-down lists the window's tree holds, as
// "<role> '<name>'" each (role by number): a screen reader announces them
// so when they open.
inline QStringList popupsInAccessibilityTree(QQuickWindow *window)
{
    QStringList out;
    detail::walkAccessibilityTree(window, [&](QAccessibleInterface *a, QQuickItem *item) {
        if (item->inherits("QQuickPopupItem") && isShown(item) && !a->state().invisible)
            out << QStringLiteral("%1 '%2'").arg(int(a->role())).arg(a->text(QAccessible::Name));
        return true;
    });
    return out;
}

}  // namespace velquarin::test
