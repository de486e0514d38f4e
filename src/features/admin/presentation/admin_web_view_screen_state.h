#pragma once
#include "screen/screen_state.h"

#include <QUrl>

namespace velquarin {

// "/admin-webview": opens the company's administration (a web application
// at the server URL) in the system browser once, when the page is created,
// and tells the user so. A browser that cannot be opened is reported in red
// with the address to open elsewhere, kept until tapped away, and the page
// closes.
class AdminWebViewScreenState : public velquarin::ScreenState {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool browserOpened READ isBrowserOpened NOTIFY browserOpenedChanged)
public:
    explicit AdminWebViewScreenState(QObject *parent = nullptr);

    bool isBrowserOpened() const { return m_browserOpened; }

    // The address opened: the server URL, "http://" put in front when it has
    // no scheme.
    static QUrl adminUrl(const QString &baseUrl);

    // "Schließen" of the confirmation, or the close button: leave the page.
    Q_INVOKABLE void close();

signals:
    void browserOpenedChanged();

protected:
    void onAttached() override;

private:
    void openBrowser();

    bool m_browserOpened = false;
};

}  // namespace velquarin
