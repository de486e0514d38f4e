/*
 * Presents the card held by the attached screen and passes input and commands back to it. The part
 * stores no card data: its getters read the screen on each call, and the forwarded changed signal
 * makes bindings read again.
 */
#include "card_top_up/presentation/card_lookup_part.h"


namespace velquarin {

void CardLookupPart::setScreen(CardTopUpScreenState *screen)
{
    if (!setHost(screen))
        return;
    if (screen)
        connect(screen, &CardTopUpScreenState::changed, this, &CardLookupPart::changed);
    // Both signals are needed: the other properties notify through changed, not screenChanged.
    emit screenChanged();
    emit changed();
}

void CardLookupPart::setCardNumberInput(const QString &text)
{
    if (screen())
        screen()->setCardNumberInput(text);
}

QString CardLookupPart::statusKind() const
{
    // Must come before known(), or a blocked card with a voucher would show as found. Without a
    // screen the result is "new".
    if (screen() && screen()->blocked())
        return QStringLiteral("blocked");
    return known() ? QStringLiteral("found") : QStringLiteral("new");
}

QString CardLookupPart::statusTitle() const
{
    if (screen() && screen()->blocked())
        return QStringLiteral("Karte gesperrt");
    return known() ? QStringLiteral("Karte gefunden") : QStringLiteral("Neue Karte — wird beim ersten Aufladen angelegt");
}

QString CardLookupPart::badgeText() const
{
    // internalGuest() is false without a screen, so the code below can use screen() directly.
    if (!internalGuest())
        return QStringLiteral("Normalgast");
    return screen()->internalLabel() + QStringLiteral(" (+") + screen()->bonusPercentText() + QStringLiteral("% Bonus)");
}

void CardLookupPart::scan()
{
    if (screen())
        screen()->scanNfc();
}

void CardLookupPart::lookup()
{
    if (screen())
        screen()->lookupManual();
}

}  // namespace velquarin
