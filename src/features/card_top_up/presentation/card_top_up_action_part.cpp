/*
 * Presents the top-up and redeem choices of the attached card screen and passes edits and the
 * button press back to it. Nothing is stored here: labels, the credit preview and the terminal
 * note are derived from the screen on each call, and its changed signal is forwarded so that
 * bindings read them again.
 */
#include "card_top_up/presentation/card_top_up_action_part.h"

#include "models/payment_method.h"

namespace velquarin {

void CardTopUpActionPart::setScreen(CardTopUpScreenState *screen)
{
    if (!setHost(screen))
        return;
    if (screen)
        connect(screen, &CardTopUpScreenState::changed, this, &CardTopUpActionPart::changed);
    // Also sent when the screen is set to null, so the properties go back to their values without
    // a screen.
    emit screenChanged();
    emit changed();
}

bool CardTopUpActionPart::shown() const
{
    // Without a screen the section stays hidden; a lookup in progress hides it even over an
    // existing card.
    return screen() && screen()->hasCard() && !screen()->blocked() && !screen()->lookingUp();
}

QString CardTopUpActionPart::action() const { return redeeming() ? QStringLiteral("redeem") : QStringLiteral("topUp"); }

void CardTopUpActionPart::setAction(const QString &action)
{
    if (screen())
        screen()->setAction(action);
}

QString CardTopUpActionPart::guestType() const
{
    return screen() && screen()->internalGuest() ? QStringLiteral("internal") : QStringLiteral("standard");
}

void CardTopUpActionPart::setGuestType(const QString &type)
{
    if (screen())
        screen()->setGuestType(type);
}

QString CardTopUpActionPart::internalGuestLabel() const
{
    if (!screen())
        return {};
    return screen()->internalLabel() + QStringLiteral(" +") + screen()->bonusPercentText() + u'%';
}

void CardTopUpActionPart::setAmountInput(const QString &text)
{
    if (screen())
        screen()->setAmountInput(text);
}

QString CardTopUpActionPart::amountLabel() const
{
    return redeeming() ? QStringLiteral("Einlösebetrag (EUR)") : QStringLiteral("Aufladebetrag (EUR)");
}

QString CardTopUpActionPart::creditPreview() const
{
    if (!screen() || redeeming() || !screen()->internalGuest())
        return {};
    // An amount that can't be read counts as 0 and so gives no preview.
    const double amount = screen()->typedAmount().value_or(0);
    // The negated form also turns away NaN, which a plain "amount <= 0" would let through.
    if (!(amount > 0))
        return {};
    // The bonus percentage is added to what is paid: 20 at 10 percent shows 22 credited and 20
    // paid.
    return QStringLiteral("Gutschrift: ") + CardTopUpScreenState::eur(amount * (1 + screen()->bonusPercent() / 100)) +
           QStringLiteral("  (bezahlt: ") + CardTopUpScreenState::eur(amount) + u')';
}

QStringList CardTopUpActionPart::paymentMethodNames() const
{
    QStringList names;
    if (screen()) {
        // The names follow the order of paymentMethods(), the list that cardNote() indexes with
        // the selected method.
        for (const PaymentMethod &m : screen()->paymentMethods())
            names << m.name;
    }
    return names;
}

void CardTopUpActionPart::setSelectedMethodIndex(int index)
{
    if (screen())
        screen()->setSelectedMethodIndex(index);
}

QString CardTopUpActionPart::buttonText() const
{
    if (screen() && screen()->busy())
        return QStringLiteral("Bitte warten ...");
    return redeeming() ? QStringLiteral("Code in Checkout übernehmen") : QStringLiteral("Jetzt aufladen");
}

QString CardTopUpActionPart::cardNote() const
{
    // The note concerns top-ups only, so redeeming shows none.
    if (!screen() || redeeming())
        return {};
    const int index = screen()->selectedMethodIndex();
    const std::vector<PaymentMethod> &methods = screen()->paymentMethods();
    // The index is tested against the current list, which may be empty while no method is
    // selected. The cast to size_t below relies on negative values being gone.
    if (index < 0 || index >= int(methods.size()))
        return {};
    const PaymentMethod &method = methods[size_t(index)];
    // Either sign is enough: a method marked as card, or one with a terminal provider. Only a
    // method with neither, such as one without a terminal, gets no note.
    if (!method.isCard && !method.resolvedTerminalProvider())
        return {};
    return QStringLiteral("Am Kartenterminal von Hand kassieren – die Aufladung startet kein Terminal.");
}

void CardTopUpActionPart::run()
{
    // The screen carries out the action, so this part needs no branch between top-up and redeem.
    if (screen())
        screen()->runAction();
}

}  // namespace velquarin
