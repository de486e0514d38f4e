/*
 * Supplies the band at the top of the order screen from the session, without a copy of its own.
 * Session signals are forwarded one to one and serve as the notify signals of the properties, so
 * QML calls the getters again after each; the getters fall back to zero, empty or a general label.
 */
#include "order/presentation/order_header_part.h"

#include "auth/auth_notifier.h"
#include "utils/money.h"

namespace velquarin {

// A property is refreshed only through the signal it names, so a new one needs its session signal
// connected here and emitted in refresh.
void OrderHeaderPart::connectSession(OrderSession &session)
{
    connect(&session, &OrderSession::seatChanged, this, &OrderHeaderPart::seatChanged);
    connect(&session, &OrderSession::settingsChanged, this, &OrderHeaderPart::settingsChanged);
    connect(&session, &OrderSession::linesChanged, this, &OrderHeaderPart::linesChanged);
    connect(&session, &OrderSession::otherClientsChanged, this, &OrderHeaderPart::otherClientsChanged);
}

void OrderHeaderPart::refresh()
{
    emit seatChanged();
    emit settingsChanged();
    emit linesChanged();
    emit otherClientsChanged();
}

int OrderHeaderPart::cartItemCount() const { return session() ? session()->cartItemCount() : 0; }

QString OrderHeaderPart::cartTotalText() const
{
    return formatCurrency(session() ? session()->core().cartTotal() : 0.0);
}

QVariantList OrderHeaderPart::otherClients() const
{
    QVariantList out;
    if (!session())
        return out;
    // Each client becomes a map, whose keys clientId and staffName are what QML reads; renaming
    // one breaks the delegates silently.
    for (const auto &c : session()->presence().otherClients())
        out.append(QVariantMap{{QStringLiteral("clientId"), c.clientId}, {QStringLiteral("staffName"), c.staffName}});
    return out;
}

QString OrderHeaderPart::otherClientNames() const
{
    QStringList names;
    if (session()) {
        for (const auto &c : session()->presence().otherClients())
            names << c.staffName;
    }
    return names.join(QStringLiteral(", "));
}

QString OrderHeaderPart::currentStaffName() const
{
    if (!session())
        return {};
    const AuthNotifier &auth = session()->uses().authNotifier;
    // Loading is tested first, so a user still held during a reload is not shown.
    if (!auth.isLoading() && auth.state().user)
        return auth.state().user->firstName + u' ' + auth.state().user->lastName;
    return QStringLiteral("Aktueller Benutzer");
}

}  // namespace velquarin
