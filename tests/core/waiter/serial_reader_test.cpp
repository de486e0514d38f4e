/*
 * Checks the serial reader on its own, with a pseudo-terminal as the device. Each open() takes one
 * callback for bytes and one for errors; the tests then wait on what these callbacks collect. A
 * loss after opening goes to the error callback, a failed opening to the result alone.
 */
#include "services/waiter/serial/serial_reader.h"

#include "support/pty_pair.h"
#include "support/await.h"

#include <gtest/gtest.h>

namespace velquarin {
namespace {

using namespace std::chrono_literals;
using test::await;
using test::waitUntil;

TEST(SerialReader, ReadsWhatThePseudoTerminalSends)
{
    test::PtyPair device;
    ASSERT_TRUE(device.isValid());
    SerialReaderImpl reader;
    QByteArray received;
    QStringList errors;
    ASSERT_TRUE(await(reader.open(device.slavePath(), 9600, [&](const QByteArray &b) { received += b; },
                                  [&](const QString &e) { errors << e; })));
    ASSERT_TRUE(device.send("1234OUT"));
    ASSERT_TRUE(waitUntil([&] { return received == "1234OUT"; }));
    // The literal is written in two parts because "\xff5" would be read as one hex escape. The
    // byte must arrive unchanged, since decoding is not the reader's work.
    ASSERT_TRUE(device.send("\xff" "5"));
    ASSERT_TRUE(waitUntil([&] { return received == "1234OUT\xff" "5"; }));
    EXPECT_TRUE(errors.isEmpty());
}

TEST(SerialReader, UnpluggedDeviceIsReportedOnceAndAReturningOneOpens)
{
    SerialReaderImpl reader;
    QStringList errors;
    QByteArray received;
    {
        // The inner block ends the first terminal before a second one is opened on the same
        // reader.
        test::PtyPair device;
        ASSERT_TRUE(await(reader.open(device.slavePath(), 9600, [&](const QByteArray &b) { received += b; },
                                      [&](const QString &e) { errors << e; })));
        device.closeOwnSlave();
        device.closeMaster();
        ASSERT_TRUE(waitUntil([&] { return !errors.isEmpty(); }));
        // The poll goes on without reporting the same loss on every tick.
        test::spin(300ms);  // shows that no second report comes
        EXPECT_EQ(errors.size(), 1) << errors.join(u'|').toStdString();
        // The reader still counts as open after the loss, so the open() below also has to replace
        // a port that was never closed.
        EXPECT_TRUE(reader.isOpen());
    }
    test::PtyPair back;
    ASSERT_TRUE(await(reader.open(back.slavePath(), 9600, [&](const QByteArray &b) { received += b; },
                                  [&](const QString &e) { errors << e; })));
    ASSERT_TRUE(back.send("77OUT"));
    ASSERT_TRUE(waitUntil([&] { return received == "77OUT"; }));
    // Still the one report from the first device: neither opening again nor reading adds another.
    EXPECT_EQ(errors.size(), 1);
}

TEST(SerialReader, LibSerialPortPathListsPortsAndRefusesAMissingOne)
{
    const QStringList ports = SerialReaderImpl::availablePorts();  // answers, whatever the machine has
    EXPECT_FALSE(ports.contains(QStringLiteral("/dev/ttyVQ-none")));
    SerialReaderImpl reader;
    bool errorCalled = false;
    EXPECT_FALSE(await(reader.open(QStringLiteral("/dev/ttyVQ-none"), 9600, [](const QByteArray &) {},
                                   [&](const QString &) { errorCalled = true; })));
    // The caller already learns of the failure from the result; a call here would report it twice.
    EXPECT_FALSE(errorCalled);
    EXPECT_FALSE(reader.isOpen());
    // A file that is no terminal is no serial port either.
    EXPECT_FALSE(await(reader.open(QStringLiteral("/dev/null"), 9600, [](const QByteArray &) {},
                                   [&](const QString &) { errorCalled = true; })));
    EXPECT_FALSE(errorCalled);
}

}  // namespace
}  // namespace velquarin
