/*
 * Presents the top-up and redeem choices of the attached card screen and passes edits and the
 * button press back to it. Labels and the credit preview are derived from the screen on each call,
 * and its changed signal is forwarded so that they are read again.
 */
#include "card_top_up/presentation/card_top_up_action.h"

#include "models/payment_method.h"

namespace velquarin {

void CardTopUpAction::setScreen(CardTopUpScreenState *screen)
{
    if (!setHost(screen))
        return;
    if (screen)
        connect(screen, &CardTopUpScreenState::changed, this, &CardTopUpAction::changed);
    emit screenChanged();
    emit changed();
}

bool CardTopUpAction::shown() const
{
    // A running lookup hides the section even if a card is already there.
    return screen() && screen()->hasCard() && !screen()->blocked() && !screen()->lookingUp();
}

QString CardTopUpAction::action() const { return redeeming() ? QStringLiteral("redeem") : QStringLiteral("topUp"); }

void CardTopUpAction::setAction(const QString &action)
{
    if (screen())
        screen()->setAction(action);
}

QString CardTopUpAction::guestType() const
{
    // Without a screen this falls back to "standard".
    return screen() && screen()->internalGuest() ? QStringLiteral("internal") : QStringLiteral("standard");
}

void CardTopUpAction::setGuestType(const QString &type)
{
    if (screen())
        screen()->setGuestType(type);
}

QString CardTopUpAction::internalGuestLabel() const
{
    if (!screen())
        return {};
    return screen()->internalLabel() + QStringLiteral(" +") + screen()->bonusPercentText() + u'%';
}

void CardTopUpAction::setAmountInput(const QString &text)
{
    if (screen())
        screen()->setAmountInput(text);
}

QString CardTopUpAction::amountLabel() const
{
    return redeeming() ? QStringLiteral("Einloesebetrag (EUR)") : QStringLiteral("Aufladebetrag (EUR)");
}

QString CardTopUpAction::creditPreview() const
{
    // The preview matters only where a bonus is added, so redeeming and standard guests get none.
    if (!screen() || redeeming() || !screen()->internalGuest())
        return {};
    const double amount = screen()->typedAmount().value_or(0);
    // Missing input counts as 0. Written as a negation, the test rejects NaN as well.
    if (!(amount > 0))
        return {};
    // The bonus is a percentage on top of the paid amount: 50 at 20 percent gives 50 * 1.2 = 60
    // credited and 50 paid.
    return QStringLiteral("Gutschrift: ") + CardTopUpScreenState::eur(amount * (1 + screen()->bonusPercent() / 100)) +
           QStringLiteral("  (bezahlt: ") + CardTopUpScreenState::eur(amount) + u')';
}

QStringList CardTopUpAction::paymentMethodNames() const
{
    QStringList names;
    if (screen()) {
        // Keeps the screen's order, so that a position in this list can serve as the method index.
        for (const PaymentMethod &m : screen()->paymentMethods())
            names << m.name;
    }
    return names;
}

void CardTopUpAction::setSelectedMethodIndex(int index)
{
    if (screen())
        screen()->setSelectedMethodIndex(index);
}

QString CardTopUpAction::buttonText() const
{
    // Busy takes precedence over the action, so both actions share the waiting text.
    if (screen() && screen()->busy())
        return QStringLiteral("Bitte warten ...");
    return redeeming() ? QStringLiteral("Code in Checkout uebernehmen") : QStringLiteral("Jetzt aufladen");
}

void CardTopUpAction::run()
{
    if (screen())
        screen()->runAction();
}

}  // namespace velquarin
