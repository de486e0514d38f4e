#include "toast/toasts.h"

#include "error/error_handler.h"

namespace velquarin {

namespace {
constexpr QRgb kRed700 = 0xFFD32F2F;
constexpr QRgb kOrange700 = 0xFFF57C00;
constexpr QRgb kGreen700 = 0xFF388E3C;
}  // namespace

Toasts::ToastType Toasts::typeFromColor(const std::optional<SnackColor> &color)
{
    using S = SnackColor::Swatch;
    if (!color)
        return Info;
    const QRgb v = color->color.rgba();
    if (color->swatch == S::Red || v == kRed700)
        return Error;
    if (color->swatch == S::Orange || v == kOrange700)
        return Warning;
    if (color->swatch == S::Green || v == kGreen700)
        return Success;
    return Info;
}

int Toasts::leftMargin(int windowWidth) { return windowWidth > 392 ? windowWidth - 360 - 16 : 16; }

QColor Toasts::background(ToastType type)
{
    switch (type) {
    case Success:
        return QColor::fromRgba(kGreen700);
    case Error:
        return QColor::fromRgba(kRed700);
    case Warning:
        return QColor::fromRgba(kOrange700);
    case Info:
        break;
    }
    return QColor::fromRgba(0xDD000000);
}

QString Toasts::icon(ToastType type)
{
    switch (type) {
    case Success:
        return QStringLiteral("check_circle");
    case Error:
        return QStringLiteral("error_outline");
    case Warning:
        return QStringLiteral("warning_amber");
    case Info:
        break;
    }
    return QStringLiteral("info_outline");
}

void Toasts::showAppToast(const QString &message, ToastType type) { emit toastRequested(type, message, 2000); }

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

void Toasts::showFromSnackBar(const SnackBar &snackBar)
{
    emit toastRequested(typeFromColor(snackBar.background), snackBar.content,
                        static_cast<int>(snackBar.duration.count()));
}

void Toasts::showFromSnackBar(const QVariantMap &snackBar)
{
    SnackBar s;
    s.content = snackBar.value(QStringLiteral("content"));
    const QVariant bg = snackBar.value(QStringLiteral("background"));
    if (bg.metaType().id() == QMetaType::QString) {
        const QString name = bg.toString();
        if (name == u"red")
            s.background = SnackColor::red();
        else if (name == u"orange")
            s.background = SnackColor::orange();
        else if (name == u"green")
            s.background = SnackColor::green();
        else if (!name.isEmpty())
            s.background = SnackColor::plain(QColor(name));
    } else if (bg.metaType().id() == QMetaType::QColor) {
        s.background = SnackColor::plain(bg.value<QColor>());
    }
    if (snackBar.contains(QStringLiteral("duration")))
        s.duration = std::chrono::milliseconds(snackBar.value(QStringLiteral("duration")).toInt());
    showFromSnackBar(s);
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
