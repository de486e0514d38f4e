#pragma once
#include <QColor>
#include <QObject>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <exception>
#include <optional>

namespace velquarin {

// A snack bar's background as its callers give it: one of the palette's
// swatches (red, orange, green — the kind of message is read from these) or
// a plain colour. A plain colour with a swatch's value is not the swatch.
struct SnackColor {
    enum class Swatch { None, Red, Orange, Green };
    QColor color;
    Swatch swatch = Swatch::None;

    static SnackColor red() { return {QColor(0xF4, 0x43, 0x36), Swatch::Red}; }
    static SnackColor orange() { return {QColor(0xFF, 0x98, 0x00), Swatch::Orange}; }
    static SnackColor green() { return {QColor(0x4C, 0xAF, 0x50), Swatch::Green}; }
    static SnackColor plain(QColor c) { return {c, Swatch::None}; }
};

// A snack-bar description handed to showFromSnackBar: only its content,
// background and display time are read.
struct SnackBar {
    QVariant content;  // a text, or (from QML) a Component to show as it is
    std::optional<SnackColor> background;
    std::chrono::milliseconds duration{4000};
};

// A notice with an action: it stays until the action is taken or it is
// dismissed, and the notices after it wait their turn in order.
struct ActionNotice {
    QString title;        // bold first line
    QString subtitle;     // second line
    QString actionLabel;  // e.g. "Anzeigen"
    QString route;        // where the action goes (replacing the current page)
};

// ErrorHandler's description of a failure as the error views read it:
// {title, message, icon, color, canRetry}.
QVariantMap describeError(std::exception_ptr error);

// The app's one style of short message: a small card at the bottom right.
// At most one toast is visible; a new one (and any error snack bar) clears
// what is shown. The QML host (ToastHost) draws what this object requests.
class Toasts : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Toasts belong to the app scope")
    // {title, subtitle, actionLabel} of the notice shown; empty when none waits.
    Q_PROPERTY(QVariantMap notice READ notice NOTIFY noticeChanged)
public:
    enum ToastType { Success, Error, Info, Warning };
    Q_ENUM(ToastType)

    using QObject::QObject;

    // A toast of `type` with `message` for 2 s.
    Q_INVOKABLE void showAppToast(const QString &message, velquarin::Toasts::ToastType type);
    void showFromSnackBar(const SnackBar &snackBar);
    // From QML: {content: text or Component, background: "red" | "orange" |
    // "green" (the swatches) or a colour, duration: ms}.
    Q_INVOKABLE void showFromSnackBar(const QVariantMap &snackBar);

    // The floating error snack bar of a failure (title, message, icon in the
    // failure's colour; stays until "OK" when retrying makes no sense).
    void showErrorSnackBar(std::exception_ptr error);

    void showActionNotice(const ActionNotice &notice);
    QVariantMap notice() const;
    int waitingNotices() const { return int(m_notices.size()); }
    // The shown notice's action: asks for its route and shows the next one.
    Q_INVOKABLE void takeNoticeAction();
    Q_INVOKABLE void dismissNotice();

    static ToastType typeFromColor(const std::optional<SnackColor> &color);
    // Left margin of the card: 360 px wide at the right edge of windows
    // wider than 392 px, otherwise the window less 16 px on each side.
    Q_INVOKABLE static int leftMargin(int windowWidth);
    Q_INVOKABLE static QColor background(velquarin::Toasts::ToastType type);
    Q_INVOKABLE static QString icon(velquarin::Toasts::ToastType type);

signals:
    // content: the message text, or a Component for a custom view.
    void toastRequested(velquarin::Toasts::ToastType type, const QVariant &content, int durationMs);
    // {title, message, icon, color, canRetry}
    void errorSnackBarRequested(const QVariantMap &info);
    void noticeChanged();
    // The action of a notice was taken: go to `route`, replacing the page.
    void noticeRouteRequested(const QString &route);

private:
    QList<ActionNotice> m_notices;
};

}  // namespace velquarin
