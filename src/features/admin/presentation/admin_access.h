#pragma once
#include <QPointer>

#include <QCoro/QCoroTask>

namespace velquarin {

class AppScope;
class ScreenState;

// Opens the admin area for the drawer's "admin" entry: waits for the company
// settings (loading them when needed), asks for the admin PIN when the
// company has one, and then opens "/admin-webview" on top of `host` while
// that screen is still shown. Without company settings the admin page stays
// closed and a toast says why; any failure goes to the error snack bar.
QCoro::Task<void> openAdminArea(AppScope &scope, QPointer<ScreenState> host);

// Lets the app scope's drawer entry open the admin area this way.
void installAdminArea(AppScope &scope);

}  // namespace velquarin
