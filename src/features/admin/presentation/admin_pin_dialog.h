#pragma once
#include <QString>

#include <QCoro/QCoroTask>

namespace velquarin {

class AppScope;

// The company's admin PIN on the same four-digit keypad as the staff PIN.
struct AdminPinDialog {
    // True once the four entered digits equal `adminPin`; false otherwise.
    static QCoro::Task<bool> show(AppScope &scope, QString adminPin);
};

}  // namespace velquarin
