// Entry of every test program: the application object the app itself uses
// (offscreen unless a platform is chosen) so that QML, images, the event
// loop and QtTest's input helpers (which reach it as a QApplication) work.
#include "support/browser_stub.h"
#include "utils/logging.h"

#include <QApplication>
#include <QStandardPaths>

#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QStandardPaths::setTestModeEnabled(true);
    velquarin::installLogFormat();
    QApplication app(argc, argv);
    velquarin::test::BrowserStub::instance().accept();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
