/*
 * Turns messages into signals for the view that draws them and keeps two first-in, first-out
 * queues, one of kept warnings and one of action notices. Plain toasts and error snack bars pass
 * straight through without being stored. The head of each queue is the entry shown, so a queue's
 * change signal goes out only when its head changes, and an empty map from warning() or notice()
 * means there is nothing to show.
 */
#include "toast/toasts.h"

#include "error/error_handler.h"

#include <algorithm>

namespace velquarin {

namespace {
constexpr QRgb kRed700 = 0xFFD32F2F;
constexpr QRgb kOrange700 = 0xFFF57C00;
constexpr QRgb kGreen700 = 0xFF388E3C;
}  // namespace

// The 392 is the 360 px card plus 16 px on each side: a width of 1000 gives 624, 393 gives 17, and
// 392 or less gives 16.
int Toasts::leftMargin(int windowWidth) { return windowWidth > 392 ? windowWidth - 360 - 16 : 16; }

QColor Toasts::background(MessageKind kind)
{
    switch (kind) {
    case MessageKind::Success:
        return QColor::fromRgba(kGreen700);
    case MessageKind::Error:
        return QColor::fromRgba(kRed700);
    case MessageKind::Warning:
        return QColor::fromRgba(kOrange700);
    case MessageKind::Info:
        break;
    }
    return QColor::fromRgba(0xDD000000);
}

QString Toasts::icon(MessageKind kind)
{
    switch (kind) {
    case MessageKind::Success:
        return QStringLiteral("check_circle");
    case MessageKind::Error:
        return QStringLiteral("error_outline");
    case MessageKind::Warning:
        return QStringLiteral("warning_amber");
    case MessageKind::Info:
        break;
    }
    return QStringLiteral("info_outline");
}

QString Toasts::shownText(const QString &text)
{
    const auto pictograph = [](char32_t c) {
        return (c >= 0x2600 && c <= 0x27BF) || (c >= 0x1F000 && c <= 0x1FAFF) || c == 0xFE0F || c == 0x200D;
    };
    // Works on code points rather than UTF-16 units, since those from 0x1F000 up take two units
    // and would not match the ranges one by one.
    const QList<uint> chars = text.toUcs4();
    qsizetype start = 0;
    while (start < chars.size() && pictograph(chars[start]))
        ++start;
    // Leading spaces are dropped only after a pictograph: U+2705 followed by " Bon" becomes "Bon",
    // while " Bon" alone comes back unchanged.
    if (start == 0)
        return text;
    while (start < chars.size() && QChar::isSpace(chars[start]))
        ++start;
    return QString::fromUcs4(reinterpret_cast<const char32_t *>(chars.constData() + start), chars.size() - start);
}

void Toasts::show(const QString &text, MessageKind kind, std::chrono::milliseconds duration)
{
    emit toastRequested(kind, text, static_cast<int>(duration.count()));
}

void Toasts::showAppToast(const QString &message, MessageKind kind) { show(message, kind, std::chrono::seconds(2)); }

void Toasts::showKeptWarning(const QString &text, MessageKind kind, const QString &key, const QString &action)
{
    if (!key.isEmpty()) {
        // Named already: one warning per key, in the words of its latest
        // state (a named ticket's print that failed says so in its place).
        const auto it = std::find_if(m_warnings.begin(), m_warnings.end(), [&key](const KeptWarning &w) { return w.key == key; });
        if (it != m_warnings.end()) {
            if (it->text == text && it->kind == kind && it->action == action)
                return;
            // The entry is rewritten where it stands, so it keeps its turn in the queue;
            // keptWarningAdded is not sent, as nothing joined.
            it->text = text;
            it->kind = kind;
            it->action = action;
            if (it == m_warnings.begin())
                emit warningChanged();
            return;
        }
    }
    m_warnings.append({text, kind, key, action});
    // A size of 1 means the new warning is the one shown; a later one waits and leaves warning()
    // as it was.
    if (m_warnings.size() == 1)
        emit warningChanged();
    emit keptWarningAdded(kind, text);
}

void Toasts::withdrawWarning(const QString &key)
{
    // Warnings without a key may stand in the queue side by side and cannot be told apart here, so
    // only dismissWarning() ends them.
    if (key.isEmpty())
        return;
    const auto it =
        std::find_if(m_warnings.cbegin(), m_warnings.cend(), [&key](const KeptWarning &w) { return w.key == key; });
    if (it == m_warnings.cend())
        return;
    // Compared before the erase, which invalidates the iterator. Taking back a waiting warning
    // does not touch the shown one.
    const bool shown = it == m_warnings.cbegin();
    m_warnings.erase(it);
    if (shown)
        emit warningChanged();
}

QVariantMap Toasts::warning() const
{
    if (m_warnings.isEmpty())
        return {};
    const KeptWarning &shown = m_warnings.first();
    return {{QStringLiteral("text"), shown.text},
            {QStringLiteral("kind"), static_cast<int>(shown.kind)},
            {QStringLiteral("action"), shown.action.isEmpty() ? QStringLiteral("OK") : shown.action}};
}

void Toasts::dismissWarning()
{
    if (m_warnings.isEmpty())
        return;
    // The entry leaves the queue before either signal, so a handler already reads the next
    // warning; its key is kept for the second signal.
    const QString key = m_warnings.takeFirst().key;
    emit warningChanged();
    if (!key.isEmpty())
        emit warningDismissed(key);
}

void Toasts::showActionNotice(const ActionNotice &notice)
{
    m_notices.append(notice);
    if (m_notices.size() == 1)
        emit noticeChanged();
}

QVariantMap Toasts::notice() const
{
    if (m_notices.isEmpty())
        return {};
    const ActionNotice &n = m_notices.first();
    return {{QStringLiteral("title"), n.title},
            {QStringLiteral("subtitle"), n.subtitle},
            {QStringLiteral("actionLabel"), n.actionLabel}};
}

void Toasts::takeNoticeAction()
{
    if (m_notices.isEmpty())
        return;
    // The route is moved out with the entry, so it outlives the removal, and a handler of either
    // signal already sees the next notice.
    const QString route = m_notices.takeFirst().route;
    emit noticeChanged();
    emit noticeRouteRequested(route);
}

void Toasts::dismissNotice()
{
    if (m_notices.isEmpty())
        return;
    m_notices.removeFirst();
    emit noticeChanged();
}

QVariantMap describeError(std::exception_ptr error)
{
    const ErrorInfo info = ErrorHandler::handleError(error);
    return {{QStringLiteral("title"), info.title},
            {QStringLiteral("message"), info.message},
            {QStringLiteral("icon"), info.icon},
            {QStringLiteral("color"), info.color},
            {QStringLiteral("canRetry"), info.canRetry}};
}

void Toasts::showErrorSnackBar(std::exception_ptr error) { emit errorSnackBarRequested(describeError(error)); }

}  // namespace velquarin
