#pragma once
#include <QString>

#include <QCoro/QCoroTask>

namespace velquarin {

class AppScope;

// A staff member proves who he is with his four-digit POS PIN before he
// takes the till (and before the cash office acts for him).
struct StaffPinDialog {
    // True when the member entered `expectedPin`; false when the dialog was
    // cancelled or closed in any other way.
    static QCoro::Task<bool> show(AppScope &scope, QString expectedPin, QString staffName);
};

}  // namespace velquarin
