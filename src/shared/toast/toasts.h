#pragma once
#include "models/message_kind.h"

#include <QColor>
#include <QObject>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <exception>

namespace velquarin {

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
    // {title, subtitle, actionLabel} of the notice shown; empty when none waits.
    Q_PROPERTY(QVariantMap notice READ notice NOTIFY noticeChanged)
    // {text, kind} of the kept warning shown; empty when none waits.
    Q_PROPERTY(QVariantMap warning READ warning NOTIFY warningChanged)
public:
    using QObject::QObject;

    // A toast of `kind` with `text` for `duration`.
    void show(const QString &text, MessageKind kind, std::chrono::milliseconds duration = std::chrono::seconds(4));
    // A toast of `kind` with `message` for 2 s.
    Q_INVOKABLE void showAppToast(const QString &message, velquarin::MessageKind kind);

    // The floating error snack bar of a failure (title, message, icon in the
    // failure's colour; stays until "OK" when retrying makes no sense).
    void showErrorSnackBar(std::exception_ptr error);

    // A warning the waiter must read (a ticket that may have printed twice,
    // one cut short by the last quit): it stays until tapped away, and the
    // toasts that come meanwhile (the success of the same action) show above
    // it instead of replacing it. Later warnings wait their turn in order.
    // With a `key`, a state that can end by itself (a voucher's use still on
    // its way to the server): one warning per key, taken back by
    // withdrawWarning once it no longer holds, unless tapped away before.
    // `action` names its button ("OK" when empty): a warning the waiter
    // marks as seen ("Gesehen") tells its key's owner through
    // warningDismissed.
    void showKeptWarning(const QString &text, MessageKind kind = MessageKind::Error, const QString &key = QString(),
                         const QString &action = QString());
    void withdrawWarning(const QString &key);
    QVariantMap warning() const;
    int waitingWarnings() const { return int(m_warnings.size()); }
    // "OK" on the shown warning: the next one, if any, takes its place.
    Q_INVOKABLE void dismissWarning();

    void showActionNotice(const ActionNotice &notice);
    QVariantMap notice() const;
    int waitingNotices() const { return int(m_notices.size()); }
    // The shown notice's action: asks for its route and shows the next one.
    Q_INVOKABLE void takeNoticeAction();
    Q_INVOKABLE void dismissNotice();

    // Left margin of the card: 360 px wide at the right edge of windows
    // wider than 392 px, otherwise the window less 16 px on each side.
    Q_INVOKABLE static int leftMargin(int windowWidth);
    // The one place a kind becomes a colour and an icon.
    Q_INVOKABLE static QColor background(velquarin::MessageKind kind);
    Q_INVOKABLE static QString icon(velquarin::MessageKind kind);
    // `text` as the card shows it beside its kind's icon: without the
    // pictograph it may begin with ("✅ Bon wurde gedruckt"), which the
    // icon stands for and which the till's fonts draw as an empty box.
    Q_INVOKABLE static QString shownText(const QString &text);

signals:
    // content: the message text.
    void toastRequested(velquarin::MessageKind kind, const QVariant &content, int durationMs);
    // {title, message, icon, color, canRetry}
    void errorSnackBarRequested(const QVariantMap &info);
    void noticeChanged();
    void warningChanged();
    // A kept warning joined the queue (shown now or after the ones before it).
    void keptWarningAdded(velquarin::MessageKind kind, const QString &text);
    // The waiter tapped away the shown warning of `key` (never sent for a
    // warning withdrawn by its owner).
    void warningDismissed(const QString &key);
    // The action of a notice was taken: go to `route`, replacing the page.
    void noticeRouteRequested(const QString &route);

private:
    struct KeptWarning {
        QString text;
        MessageKind kind;
        QString key;  // empty: only "OK" ends it
        QString action;
    };
    QList<ActionNotice> m_notices;
    QList<KeptWarning> m_warnings;
};

}  // namespace velquarin
