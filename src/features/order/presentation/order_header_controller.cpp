/*
 * Supplies the order header with cart figures, the other staff on the seat and the name of the
 * signed-in user. It keeps no data: each getter reads the session when called and has a fallback
 * for when there is none, while the session's signals are passed on under the same names.
 */
#include "order/presentation/order_header_controller.h"

#include "auth/auth_notifier.h"
#include "utils/money.h"

namespace velquarin {

void OrderHeaderController::connectSession(OrderSession &session)
{
    connect(&session, &OrderSession::seatChanged, this, &OrderHeaderController::seatChanged);
    connect(&session, &OrderSession::settingsChanged, this, &OrderHeaderController::settingsChanged);
    connect(&session, &OrderSession::linesChanged, this, &OrderHeaderController::linesChanged);
    connect(&session, &OrderSession::otherClientsChanged, this, &OrderHeaderController::otherClientsChanged);
}

// Announces all four groups at once, so that values read from an earlier session, or from none,
// are read again.
void OrderHeaderController::refresh()
{
    emit seatChanged();
    emit settingsChanged();
    emit linesChanged();
    emit otherClientsChanged();
}

int OrderHeaderController::cartItemCount() const { return session() ? session()->cartItemCount() : 0; }

QString OrderHeaderController::cartTotalText() const
{
    // Without a session this is a formatted zero, not an empty text.
    return formatCurrency(session() ? session()->core().cartTotal() : 0.0);
}

QVariantList OrderHeaderController::otherClients() const
{
    QVariantList out;
    if (!session())
        return out;
    for (const auto &c : session()->presence().otherClients())
        out.append(QVariantMap{{QStringLiteral("clientId"), c.clientId}, {QStringLiteral("staffName"), c.staffName}});
    return out;
}

QString OrderHeaderController::otherClientNames() const
{
    QStringList names;
    if (session()) {
        for (const auto &c : session()->presence().otherClients())
            names << c.staffName;
    }
    // Two clients give "A, B"; with nobody else, or no session, the text is empty.
    return names.join(QStringLiteral(", "));
}

QString OrderHeaderController::currentStaffName() const
{
    if (!session())
        return {};
    const AuthNotifier &auth = session()->uses().authNotifier;
    // A user is used only once the sign-in state has finished loading; until then the general
    // label below is returned.
    if (!auth.isLoading() && auth.state().user)
        return auth.state().user->firstName + u' ' + auth.state().user->lastName;
    return QStringLiteral("Aktueller Benutzer");
}

}  // namespace velquarin
