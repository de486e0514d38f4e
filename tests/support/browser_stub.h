#pragma once
#include <QObject>
#include <QUrl>

namespace velquarin::test {

// Stands in for the system browser in every test program: QDesktopServices
// hands http and https addresses to it instead of starting a browser.
class BrowserStub : public QObject {
    Q_OBJECT
public:
    static BrowserStub &instance();

    // Takes every address (the default).
    void accept();
    // openUrl answers false, as when no browser can be started.
    void refuse();

    QList<QUrl> opened;

public slots:
    void open(const QUrl &url) { opened << url; }
};

}  // namespace velquarin::test
