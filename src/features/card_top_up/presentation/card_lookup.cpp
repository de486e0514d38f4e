/*
 * Gives a view the state of the card held by the attached screen and passes typed numbers, scans
 * and lookups back to it. The texts are worked out from the screen on each call, and its changed
 * signal is forwarded.
 */
#include "card_top_up/presentation/card_lookup.h"


namespace velquarin {

void CardLookup::setScreen(CardTopUpScreenState *screen)
{
    if (!setHost(screen))
        return;
    if (screen)
        connect(screen, &CardTopUpScreenState::changed, this, &CardLookup::changed);
    // Sent for a null screen too, since the values derived from the old one no longer hold.
    emit screenChanged();
    emit changed();
}

void CardLookup::setCardNumberInput(const QString &text)
{
    if (screen())
        screen()->setCardNumberInput(text);
}

QString CardLookup::statusKind() const
{
    // Blocked is tested first, so a known but blocked card reads "blocked"; statusTitle() keeps
    // the same order.
    if (screen() && screen()->blocked())
        return QStringLiteral("blocked");
    return known() ? QStringLiteral("found") : QStringLiteral("new");
}

QString CardLookup::statusTitle() const
{
    if (screen() && screen()->blocked())
        return QStringLiteral("Karte gesperrt");
    return known() ? QStringLiteral("Karte gefunden") : QStringLiteral("Neue Karte — wird beim ersten Aufladen angelegt");
}

QString CardLookup::badgeText() const
{
    if (!internalGuest())
        return QStringLiteral("Normalgast");
    return screen()->internalLabel() + QStringLiteral(" (+") + screen()->bonusPercentText() + QStringLiteral("% Bonus)");
}

void CardLookup::scan()
{
    if (screen())
        screen()->scanNfc();
}

void CardLookup::lookup()
{
    if (screen())
        screen()->lookupManual();
}

}  // namespace velquarin
