// The till as the system runs it: its own program on an X display (xvfb),
// ended by another client destroying its window without a close request.
#include "support/await.h"

#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace velquarin {
namespace {

using namespace std::chrono_literals;

// Runs under xvfb (ctest WedgeScanUnderXvfb); skipped when the program is
// started on another platform by hand.
TEST(XdotoolWindowTest, AWindowDestroyedWithoutACloseRequestEndsTheTillAsACloseDoes)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs an X display (ctest runs it under xvfb-run)";
    ASSERT_FALSE(QStandardPaths::findExecutable("xdotool").isEmpty()) << "xdotool is not installed";
    QTemporaryDir device;
    QProcess till;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_CONFIG_HOME", device.path());
    env.insert("QT_QPA_PLATFORM", "xcb");
    till.setProcessEnvironment(env);
    till.setProcessChannelMode(QProcess::MergedChannels);
    till.start(QStringLiteral(VQ_TILL_APP));
    QByteArray output;
    const auto read = [&] {
        till.waitForReadyRead(50);
        output += till.readAll();
    };
    ASSERT_TRUE(test::waitUntil([&] { read(); return output.contains("First frame after"); }, 60s)) << output.toStdString();

    QProcess xdotool;
    xdotool.start("xdotool", {"search", "--onlyvisible", "--pid", QString::number(till.processId())});
    ASSERT_TRUE(xdotool.waitForFinished(15000));
    const QStringList windows = QString::fromLatin1(xdotool.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(windows.size(), 1) << output.toStdString();
    xdotool.start("xdotool", {"windowclose", windows.first()});
    ASSERT_TRUE(xdotool.waitForFinished(15000));

    // The till ends by itself, the way a closed window ends it.
    const bool ended = test::waitUntil([&] { read(); return till.state() == QProcess::NotRunning; }, 30s);
    if (!ended) {
        till.kill();
        till.waitForFinished(5000);
    }
    ASSERT_TRUE(ended) << "the till runs on without a window\n" << output.toStdString();
    EXPECT_EQ(till.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(till.exitCode(), 0);
}

}  // namespace
}  // namespace velquarin
