// Entry of every test program: a GUI application object (offscreen unless a
// platform is chosen) so that QML, images and the event loop are available.
#include "support/browser_stub.h"
#include "utils/logging.h"

#include <QGuiApplication>
#include <QStandardPaths>

#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QStandardPaths::setTestModeEnabled(true);
    velquarin::installLogFormat();
    QGuiApplication app(argc, argv);
    velquarin::test::BrowserStub::instance().accept();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
