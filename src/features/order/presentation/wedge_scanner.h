#pragma once
// Keyboard-wedge scanners type a code as a burst of key presses ended by
// Enter. The detector tells such a burst from typing by the time between
// key-downs; the filter applies it to every key of the application before
// the focused control sees it, so scanner characters stay out of text fields.
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

class QKeyEvent;

namespace velquarin {

class WedgeScanDetector {
public:
    // Longer gaps between two key-downs start a new code.
    static constexpr std::chrono::milliseconds kMaxGap{60};
    // Codes shorter than this are typing, never a scan.
    static constexpr int kMinLength = 4;

    enum class Key { Character, Enter, Tab, Other };
    struct Outcome {
        bool consumed = false;
        // The buffer just reached kMinLength: the characters that went on to
        // the focused field before are scanner input and must be removed.
        bool clearField = false;
        std::optional<QString> code;  // a finished scan
    };

    // One key-down at `atMs` (a monotonic clock). `text` is the event's
    // character for Key::Character.
    Outcome keyDown(Key key, const QString &text, qint64 atMs);
    QString buffer() const { return m_buffer; }

    // Digits, ASCII letters and the hyphen.
    static bool isCodeCharacter(const QString &text);

private:
    QString m_buffer;
    std::optional<qint64> m_lastKeyAt;
};

// Installed on the application while a screen takes scans. Sees each key
// event once (as the window receives it); a consumed key reaches no item.
class WedgeScanFilter : public QObject {
    Q_OBJECT
public:
    explicit WedgeScanFilter(QObject *parent = nullptr);
    ~WedgeScanFilter() override;

    void setClock(std::function<qint64()> nowMs) { m_now = std::move(nowMs); }
    // While suspended (a sheet with its own code field is open) keys pass.
    void setSuspended(bool suspended) { m_suspended = suspended; }
    bool isSuspended() const { return m_suspended; }
    void install();
    void remove();

    // The decision for one key event; true when it is consumed.
    bool handleKey(const QKeyEvent &event);

signals:
    void clearFieldRequested();
    void scanned(const QString &code);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    WedgeScanDetector m_detector;
    std::function<qint64()> m_now;
    bool m_installed = false;
    bool m_suspended = false;
};

}  // namespace velquarin
