/*
 * Runs the whole sequence as one coroutine. Each wait can outlast the app scope or the host
 * screen, so both are held through QPointer and tested again before anything is shown or opened.
 */
#include "admin/presentation/admin_access.h"

#include "models/routes.h"
#include "admin/presentation/admin_pin_dialog.h"
#include "screen/app_scope.h"
#include "screen/screen_state.h"

namespace velquarin {

QCoro::Task<void> openAdminArea(AppScope &scope, QPointer<ScreenState> host)
{
    QPointer<AppScope> alive(&scope);
    try {
        const auto company = co_await scope.companySettings().future();
        if (!alive)
            co_return;
        if (!company) {
            scope.toasts().showAppToast(
                QStringLiteral("Administration nicht verfügbar: Firmeneinstellungen konnten nicht geladen werden"),
                MessageKind::Error);
            co_return;
        }
        // A PIN that is missing or consists of blanks trims to empty and counts as none set, which
        // skips the dialog.
        const QString pin = company->posAdminPin.value_or(QString()).trimmed();
        if (!pin.isEmpty() && !co_await AdminPinDialog::show(scope, pin))
            co_return;
        if (alive && ScreenState::alive(host))
            scope.router().push(routes::adminWebView());
    } catch (...) {
        if (alive)
            scope.toasts().showErrorSnackBar(std::current_exception());
    }
}

void installAdminArea(AppScope &scope) { scope.setAdminAreaOpener(openAdminArea); }

}  // namespace velquarin
