/*
 * Wraps PinEntry: builds one with the admin PIN and its texts, then suspends until PinEntry::ask
 * delivers the result.
 */
#include "admin/presentation/admin_pin_dialog.h"

#include "screen/app_scope.h"

namespace velquarin {

QCoro::Task<bool> AdminPinDialog::show(AppScope &scope, QString adminPin)
{
    auto *entry = new PinEntry(adminPin, QStringLiteral("Admin-Zugang"),
                               QStringLiteral("Bitte geben Sie die Admin-PIN ein"), scope.haptics(), &scope);
    co_return co_await PinEntry::ask(scope, entry);
}

}  // namespace velquarin
