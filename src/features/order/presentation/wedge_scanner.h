#pragma once
// Keyboard-wedge scanners type a code as a burst of key presses ended by
// Enter (or Tab). The detector tells such a burst from typing by the time
// between key-downs, taken from the key events themselves, so a busy UI
// thread that handles the keys late does not split a code; the filter
// applies it to every key of the application before the focused control
// sees it.
//
// Nothing typed is ever lost: every character reaches the focused field as
// it comes. Only once a burst is known to be a scan (at least four code
// characters, every gap within the limit, begun after a pause, ended by
// Enter or Tab) is its Enter kept back and its characters taken out of the
// field again; text that was there before the burst stays.
#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <optional>

class QKeyEvent;
class QQuickItem;

namespace velquarin {

class WedgeScanDetector {
public:
    // Longer gaps between two key-downs start a new burst.
    static constexpr std::chrono::milliseconds kMaxGap{60};
    // Codes shorter than this are typing, never a scan.
    static constexpr int kMinLength = 4;
    // A burst is a scan only when the key before it lies at least this far
    // back: a person typing fast types on into it.
    static constexpr std::chrono::milliseconds kQuietBefore{150};

    enum class Key { Character, Enter, Tab, Other };
    struct Outcome {
        bool consumed = false;
        // This key begins a burst: the focused field as it is before the key
        // is what a scan leaves behind.
        bool burstStarts = false;
        // A finished scan; its characters reached the focused field.
        std::optional<QString> code;
    };

    // One key-down at `atMs`, the event's own time stamp. `text` is the
    // event's character for Key::Character. Keys without a character
    // (modifiers, arrows) count for the gap and may begin a burst (a
    // scanner's Shift); a character outside the code alphabet ends the
    // burst as "not a scan".
    Outcome keyDown(Key key, const QString &text, qint64 atMs);
    QString buffer() const { return m_buffer; }

    // Digits, ASCII letters and the hyphen.
    static bool isCodeCharacter(const QString &text);

private:
    QString m_buffer;
    bool m_spoiled = false;
    std::optional<qint64> m_lastKeyAt;
};

// Installed on the application while a screen takes scans. Sees each key
// event once (as the window receives it); a consumed key reaches no item.
class WedgeScanFilter : public QObject {
    Q_OBJECT
public:
    explicit WedgeScanFilter(QObject *parent = nullptr);
    ~WedgeScanFilter() override;

    // While suspended (a sheet with its own code field is open) keys pass.
    void setSuspended(bool suspended) { m_suspended = suspended; }
    void install();
    void remove();

    // The decision for one key event, `focus` being the item that will
    // receive it; true when it is consumed.
    bool handleKey(const QKeyEvent &event, QQuickItem *focus = nullptr);

    // The item sits in a dialog, sheet or other popup.
    static bool isInPopup(const QQuickItem *item);

signals:
    void scanned(const QString &code);
    // A scan while a dialog had the focus: it was taken back out of the
    // dialog's field and booked nowhere.
    void scanIgnored();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // A text field as it was when the burst began.
    struct FieldState {
        QPointer<QQuickItem> item;
        QString text;
        int cursorPosition = 0;
    };
    void restore(QQuickItem *focus, const QString &code);

    WedgeScanDetector m_detector;
    std::optional<FieldState> m_beforeBurst;
    bool m_installed = false;
    bool m_suspended = false;
};

}  // namespace velquarin
