/*
 * Presents the card search and the state of the found card to the view, keeping no card data here.
 * Input and commands are passed to the attached screen state, whose changed signal is sent on as
 * this object's own so that the texts are read again. Without a screen, commands do nothing.
 */
#include "vouchers/presentation/card_lookup.h"

#include "screen/screen_part.h"

namespace velquarin {

void CardLookup::setScreen(CardTopUpScreenState *screen)
{
    // When the helper returns false, nothing is connected or announced.
    if (!attachScreenPart(m_screen, screen, this, &CardLookup::changed))
        return;
    if (screen)
        connect(screen, &CardTopUpScreenState::changed, this, &CardLookup::changed);
    emit screenChanged();
    emit changed();
}

void CardLookup::setCardNumberInput(const QString &text)
{
    if (m_screen)
        m_screen->setCardNumberInput(text);
}

QString CardLookup::statusKind() const
{
    // Blocked is tested before known, so a known card that is blocked reports "blocked".
    // statusTitle() keeps the same order.
    if (m_screen && m_screen->blocked())
        return QStringLiteral("blocked");
    return known() ? QStringLiteral("found") : QStringLiteral("new");
}

QString CardLookup::statusTitle() const
{
    if (m_screen && m_screen->blocked())
        return QStringLiteral("Karte gesperrt");
    return known() ? QStringLiteral("Karte gefunden") : QStringLiteral("Neue Karte — wird beim ersten Aufladen angelegt");
}

QString CardLookup::badgeText() const
{
    if (!internalGuest())
        return QStringLiteral("Normalgast");
    return m_screen->internalLabel() + QStringLiteral(" (+") + m_screen->bonusPercentText() + QStringLiteral("% Bonus)");
}

void CardLookup::scan()
{
    if (m_screen)
        m_screen->scanNfc();
}

void CardLookup::lookup()
{
    if (m_screen)
        m_screen->lookupManual();
}

}  // namespace velquarin
