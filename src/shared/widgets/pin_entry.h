#pragma once
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

#include <chrono>
#include <optional>

namespace velquarin {

class AppScope;
class Haptics;

// The four-digit PIN keypad behind the PIN dialogs. It compares the entered
// digits with the whole expected PIN as text, so an expected PIN of any
// other length (or with blanks around it) never matches. A wrong PIN shows
// "Falsche PIN" and keeps the four digits for the clear delay, then empties;
// meanwhile digit keys do nothing. It knows nothing of who asks: the caller
// gives the texts, the dialog only draws it. It never logs the digits.
class PinEntry : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString prompt READ prompt CONSTANT)
    Q_PROPERTY(int digitCount READ digitCount NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
public:
    static constexpr int kLength = 4;
    static constexpr std::chrono::milliseconds kClearDelay{500};

    PinEntry(QString expectedPin, QString title, QString prompt, Haptics &haptics, QObject *parent = nullptr);

    QString title() const { return m_title; }
    QString prompt() const { return m_prompt; }
    int digitCount() const { return static_cast<int>(m_digits.size()); }
    QString errorText() const { return m_error; }
    bool isFinished() const { return m_result.has_value(); }
    std::optional<bool> result() const { return m_result; }

    // The keys "0" to "9".
    Q_INVOKABLE void addDigit(const QString &digit);
    // The backspace key.
    Q_INVOKABLE void removeDigit();
    // "Abbrechen", the back action, or any other way the dialog closes.
    Q_INVOKABLE void cancel();

    void setClearDelay(std::chrono::milliseconds delay) { m_clearTimer.setInterval(delay); }

    // Shows the entry through the app scope's PIN dialog and waits for its
    // answer: true once the expected PIN was entered, false otherwise. The
    // entry is deleted afterwards.
    static QCoro::Task<bool> ask(AppScope &scope, PinEntry *entry);

signals:
    void changed();
    void finished(bool accepted);

private:
    void validate();
    void clear();
    void finish(bool accepted);

    QString m_expected;
    QString m_title;
    QString m_prompt;
    Haptics &m_haptics;
    QStringList m_digits;
    QString m_error;
    std::optional<bool> m_result;
    QTimer m_clearTimer;
};

}  // namespace velquarin
