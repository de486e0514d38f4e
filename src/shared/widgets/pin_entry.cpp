/*
 * Collects digits, checks them once the fourth arrives and reports a single result. A match ends
 * the entry at once; a mismatch starts a timer that empties it for another try. Both a match and
 * cancel() go through finish(), whose stored result blocks all later input, and ask() wraps this
 * into one awaitable answer.
 */
#include "widgets/pin_entry.h"

#include "platform/haptics.h"
#include "screen/app_scope.h"
#include "utils/async.h"

namespace velquarin {

PinEntry::PinEntry(QString expectedPin, QString title, QString prompt, Haptics &haptics, QObject *parent)
    : QObject(parent),
      m_expected(std::move(expectedPin)),
      m_title(std::move(title)),
      m_prompt(std::move(prompt)),
      m_haptics(haptics)
{
    m_clearTimer.setSingleShot(true);
    m_clearTimer.setInterval(kClearDelay);
    connect(&m_clearTimer, &QTimer::timeout, this, &PinEntry::clear);
}

void PinEntry::addDigit(const QString &digit)
{
    // The length check also blocks keys after a wrong PIN, because the four digits stay in the
    // list until the timer clears them.
    if (isFinished() || m_digits.size() >= kLength || digit.size() != 1 || !digit.front().isDigit())
        return;
    m_haptics.lightImpact();
    m_digits << digit;
    m_error.clear();
    emit changed();
    if (m_digits.size() == kLength)
        validate();
}

void PinEntry::removeDigit()
{
    if (isFinished() || m_digits.isEmpty())
        return;
    m_haptics.lightImpact();
    m_digits.removeLast();
    m_error.clear();
    emit changed();
}

void PinEntry::cancel() { finish(false); }

void PinEntry::validate()
{
    if (m_digits.join(QString()) == m_expected) {
        finish(true);
        return;
    }
    m_haptics.heavyImpact();
    m_error = QStringLiteral("Falsche PIN");
    emit changed();
    m_clearTimer.start();
}

void PinEntry::clear()
{
    if (isFinished())
        return;
    m_digits.clear();
    m_error.clear();
    emit changed();
}

void PinEntry::finish(bool accepted)
{
    if (isFinished())
        return;
    // The result is stored before the signal goes out, so listeners already see the entry as
    // finished. A second call returns above, so the first answer stands.
    m_clearTimer.stop();
    m_result = accepted;
    emit finished(accepted);
}

QCoro::Task<bool> PinEntry::ask(AppScope &scope, PinEntry *entry)
{
    QPointer<PinEntry> guard(entry);
    emit scope.pinEntryRequested(entry);
    // A listener may finish the entry during the emit; the signal would then be over and the wait
    // endless.
    if (guard && !guard->isFinished())
        co_await nextSignal(guard.data(), &PinEntry::finished, kWaitForever);
    // An entry deleted before it answered counts as refused.
    const bool accepted = guard && guard->result().value_or(false);
    if (guard)
        guard->deleteLater();
    co_return accepted;
}

}  // namespace velquarin
