#pragma once
// A part of a screen: one concern (a panel, a card, a list) with the state
// its view shows and the actions it offers, over the screen's shell. The
// page declares the part beside the shell and wires it by property
// (`screen: cardState`), so each sub-view gets only its own part; a test
// points a part built alone at the screen it opened. Without a screen the
// part shows nothing and does nothing.
#include <QObject>
#include <QPointer>

namespace velquarin {

// Points a part at its screen, or at none: the old screen's connections to
// the part go, and a screen that is destroyed first redraws the part empty
// (the page's objects go in no set order). False when it already was.
template <typename Screen, typename Part>
bool attachScreenPart(QPointer<Screen> &slot, Screen *screen, Part *part, void (Part::*changed)())
{
    if (slot == screen)
        return false;
    if (slot)
        QObject::disconnect(slot, nullptr, part, nullptr);
    slot = screen;
    if (screen)
        QObject::connect(screen, &QObject::destroyed, part, changed);
    return true;
}

}  // namespace velquarin
