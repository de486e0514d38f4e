#include "admin/presentation/admin_web_view_screen_state.h"

#include "config/api_config.h"
#include "models/routes.h"
#include "routing/router.h"
#include "toast/toasts.h"
#include "utils/logging.h"

#include <QDesktopServices>
#include <QTimer>

VQ_LOGGER(lcAdmin, "AdminWebView")

namespace velquarin {

AdminWebViewScreenState::AdminWebViewScreenState(QObject *parent) : ScreenState(parent) {}

QUrl AdminWebViewScreenState::adminUrl(const QString &baseUrl)
{
    const bool hasScheme = baseUrl.startsWith(QLatin1String("http://")) || baseUrl.startsWith(QLatin1String("https://"));
    return QUrl(hasScheme ? baseUrl : QStringLiteral("http://") + baseUrl);
}

void AdminWebViewScreenState::onAttached()
{
    // After the page has been built: the browser may take the focus at once.
    QTimer::singleShot(0, this, [this] {
        if (isShown())
            openBrowser();
    });
}

void AdminWebViewScreenState::openBrowser()
{
    QUrl url;
    try {
        url = adminUrl(ApiConfig::baseUrl());
        qCInfo(lcAdmin).noquote() << "Opening in external browser:" << url.toString();
        // False when nothing can open an address: no browser, no xdg-open.
        if (!QDesktopServices::openUrl(url))
            throw std::runtime_error("Kein Browser gefunden");
        m_browserOpened = true;
        emit browserOpenedChanged();
    } catch (const std::exception &e) {
        const QString error = QString::fromUtf8(e.what());
        qCInfo(lcAdmin).noquote() << "Error opening browser:" << error;
        // Kept until tapped away, so the address can be copied into a
        // browser elsewhere.
        toasts().showKeptWarning(QStringLiteral("Fehler beim Öffnen des Browsers: %1. Adresse der Administration zum "
                                                "Kopieren: %2")
                                     .arg(error, url.toString()),
                                 MessageKind::Error);
        close();
    }
}

void AdminWebViewScreenState::close()
{
    if (isShown() && router().canPop() && router().location() == routes::adminWebView())
        router().pop();
}

}  // namespace velquarin
