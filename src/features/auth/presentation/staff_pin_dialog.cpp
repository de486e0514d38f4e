/*
 * Wraps PinEntry: titles the keypad with the staff member's name and suspends until PinEntry::ask
 * delivers the result.
 */
#include "auth/presentation/staff_pin_dialog.h"

#include "screen/app_scope.h"

namespace velquarin {

QCoro::Task<bool> StaffPinDialog::show(AppScope &scope, QString expectedPin, QString staffName)
{
    auto *entry = new PinEntry(expectedPin, staffName, QStringLiteral("Bitte PIN eingeben"),
                               scope.haptics(), &scope);
    co_return co_await PinEntry::ask(scope, entry);
}

}  // namespace velquarin
