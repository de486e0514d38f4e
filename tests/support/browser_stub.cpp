#include "support/browser_stub.h"

#include <QDesktopServices>

namespace velquarin::test {

BrowserStub &BrowserStub::instance()
{
    static BrowserStub stub;
    return stub;
}

void BrowserStub::accept()
{
    for (const char *scheme : {"http", "https"})
        QDesktopServices::setUrlHandler(QLatin1String(scheme), this, "open");
}

void BrowserStub::refuse()
{
    // A handler whose method does not exist makes openUrl answer false.
    for (const char *scheme : {"http", "https"})
        QDesktopServices::setUrlHandler(QLatin1String(scheme), this, "refuseToOpen");
}

}  // namespace velquarin::test
