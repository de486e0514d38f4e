#pragma once
// Answers the app scope's PIN dialogs in a screen test: every dialog gets
// `keys` typed in ('c' cancels), and the dialogs asked are counted.
#include "screen/app_scope.h"
#include "widgets/pin_entry.h"

namespace velquarin::test {

class PinAnswers {
public:
    explicit PinAnswers(AppScope &scope) : m_scope(scope) {}
    ~PinAnswers() { QObject::disconnect(m_connection); }

    void answerWith(const QString &keys)
    {
        QObject::disconnect(m_connection);
        m_connection = QObject::connect(&m_scope, &AppScope::pinEntryRequested, &m_scope, [this, keys](PinEntry *entry) {
            ++asked;
            for (const QChar k : keys) {
                if (k == u'c')
                    entry->cancel();
                else
                    entry->addDigit(QString(k));
            }
        });
    }

    int asked = 0;

private:
    AppScope &m_scope;
    QMetaObject::Connection m_connection;
};

}  // namespace velquarin::test
