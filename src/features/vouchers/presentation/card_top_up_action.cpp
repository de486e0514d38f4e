/*
 * Serves the top-up and redeem part of the card sheet by deriving its texts from the attached
 * screen state and handing edits and the button press back to it. The screen's changed signal is
 * repeated as this object's own, which makes the view read the derived texts again. Setters and
 * run() do nothing while no screen is attached.
 */
#include "vouchers/presentation/card_top_up_action.h"

#include "models/payment_method.h"
#include "screen/screen_part.h"

namespace velquarin {

void CardTopUpAction::setScreen(CardTopUpScreenState *screen)
{
    if (!attachScreenPart(m_screen, screen, this, &CardTopUpAction::changed))
        return;
    if (screen)
        connect(screen, &CardTopUpScreenState::changed, this, &CardTopUpAction::changed);
    emit screenChanged();
    emit changed();
}

bool CardTopUpAction::shown() const
{
    // The part appears only for a card that is present, not blocked and not being looked up again.
    return m_screen && m_screen->hasCard() && !m_screen->blocked() && !m_screen->lookingUp();
}

QString CardTopUpAction::action() const { return redeeming() ? QStringLiteral("redeem") : QStringLiteral("topUp"); }

void CardTopUpAction::setAction(const QString &action)
{
    if (m_screen)
        m_screen->setAction(action);
}

QString CardTopUpAction::guestType() const
{
    return m_screen && m_screen->internalGuest() ? QStringLiteral("internal") : QStringLiteral("standard");
}

void CardTopUpAction::setGuestType(const QString &type)
{
    if (m_screen)
        m_screen->setGuestType(type);
}

QString CardTopUpAction::internalGuestLabel() const
{
    if (!m_screen)
        return {};
    return m_screen->internalLabel() + QStringLiteral(" +") + m_screen->bonusPercentText() + u'%';
}

void CardTopUpAction::setAmountInput(const QString &text)
{
    if (m_screen)
        m_screen->setAmountInput(text);
}

QString CardTopUpAction::amountLabel() const
{
    return redeeming() ? QStringLiteral("Einloesebetrag (EUR)") : QStringLiteral("Aufladebetrag (EUR)");
}

QString CardTopUpAction::creditPreview() const
{
    if (!m_screen || redeeming() || !m_screen->internalGuest())
        return {};
    // An unreadable amount counts as 0 and so gives no preview. The negated comparison below would
    // also turn away a NaN, which "amount <= 0" would let through.
    const double amount = m_screen->typedAmount().value_or(0);
    if (!(amount > 0))
        return {};
    // The bonus is a percentage on top of what is paid: 50 euros with 20 percent gives 50 * 1.2, a
    // credit of 60, with 50 shown as paid.
    return QStringLiteral("Gutschrift: ") + CardTopUpScreenState::eur(amount * (1 + m_screen->bonusPercent() / 100)) +
           QStringLiteral("  (bezahlt: ") + CardTopUpScreenState::eur(amount) + u')';
}

QStringList CardTopUpAction::paymentMethodNames() const
{
    QStringList names;
    if (m_screen) {
        // Names keep the order of the screen's payment methods, because setSelectedMethodIndex()
        // passes on a bare position.
        for (const PaymentMethod &m : m_screen->paymentMethods())
            names << m.name;
    }
    return names;
}

void CardTopUpAction::setSelectedMethodIndex(int index)
{
    if (m_screen)
        m_screen->setSelectedMethodIndex(index);
}

QString CardTopUpAction::buttonText() const
{
    // The waiting text takes precedence over both action texts.
    if (m_screen && m_screen->busy())
        return QStringLiteral("Bitte warten ...");
    return redeeming() ? QStringLiteral("Code in Checkout uebernehmen") : QStringLiteral("Jetzt aufladen");
}

void CardTopUpAction::run()
{
    if (m_screen)
        m_screen->runAction();
}

}  // namespace velquarin
