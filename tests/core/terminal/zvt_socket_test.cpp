// The link itself: framing of the received stream, what is acknowledged,
// how each dialogue ends, and garbage from the wire.
#include "services/terminal/zvt_socket.h"

#include "network/api_error.h"
#include "support/await.h"
#include "support/qt_printers.h"
#include "support/tcp_peers.h"

#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

using namespace velquarin;
using namespace std::chrono_literals;

namespace {

// Checks ZvtSocket over loopback TCP against small scripted peers, comparing raw bytes in both
// directions. A peer gets its answer as hex text, the socket connects and sends a command through
// runTransactionFull or exchange, and the test then checks the parsed outcome and the bytes the
// peer received. Connecting has to come first, as both calls throw ZvtStateError without a link.
// Acknowledgements are checked by appending 80 00 00 to the command's own encoding as often as
// they are due. The last test sends random and truncated data and samples the receive buffer while
// the run goes on.
QByteArray hex(const char *text) { return QByteArray::fromHex(QByteArray(text).replace(' ', "")); }

// A terminal that answers the first bytes it receives with a fixed byte
// string (in one write, or in the given pieces) and records what it gets.
class ScriptedTerminal {
public:
    // Listening starts in the constructor, so port() can be used at once. The handlers run in the
    // event loop, which means the peer answers only while the test waits in await, waitUntil or
    // spin. They capture this, so the object has to stay in place while a link is open.
    explicit ScriptedTerminal(QList<QByteArray> pieces) : m_pieces(std::move(pieces))
    {
        m_server.listen(QHostAddress::LocalHost);
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            QTcpSocket *s = m_server.nextPendingConnection();
            QObject::connect(s, &QTcpSocket::readyRead, s, [this, s] {
                m_received += s->readAll();
                // Only the first bytes received set off the script. Without the flag, the socket's
                // acknowledgements would each bring the whole answer again.
                if (!m_answered) {
                    m_answered = true;
                    for (const QByteArray &piece : std::as_const(m_pieces)) {
                        s->write(piece);
                        // Hands each piece to the system by itself instead of letting Qt collect
                        // them into one write. TCP may still join pieces on the way.
                        s->flush();
                    }
                }
            });
        });
    }
    quint16 port() const { return m_server.serverPort(); }
    QByteArray received() const { return m_received; }

private:
    QTcpServer m_server;
    QList<QByteArray> m_pieces;
    QByteArray m_received;
    // Held for the terminal, not for a connection: a second link to the same object would get no
    // answer.
    bool m_answered = false;
};

// Aimed at the exchange limit: short, against a peer that never answers.
ZvtSocket::Limits quickLimits() { return {2000ms, 800ms, 150ms, 1000ms}; }

const QByteArray kAck = hex("80 00 00");

TEST(ZvtSocketTransaction, EveryFrameIsAcknowledgedAndTheRunEndsWhereItShould)
{
    struct Case {
        const char *name;
        const char *answer;
        // Empty where no closing frame comes and the 600 ms limit has to end the run.
        std::optional<const char *> finalFrame;
        // In a transaction the terminal's own 80 00 00 is acknowledged as well, unlike in
        // exchange. The first row's four frames (80 00 00, 04 0F, 06 D1, 06 0F) therefore bring
        // four acknowledgements. A refusal starting with 84 brings none.
        int acks;
        QStringList lines;
    };
    // The third byte of a frame is the length of what follows. In 06 D1 03 00 41 42 the three
    // bytes are 00, which adds no text, and 41 42, which read as AB. In the abort row the text
    // sits nested behind 06 05 07 03, and 45 55 52 read as EUR.
    const Case cases[] = {
        {"ack, status, line, completion", "80 00 00 04 0F 02 27 00 06 D1 03 00 41 42 06 0F 00", "06 0F 00", 4, {"AB"}},
        {"an acknowledgement alone ends nothing", "80 00 00", std::nullopt, 1, {}},
        {"an acknowledgement after data ends the run", "80 00 00 04 0F 02 27 00 80 00 00", "80 00 00", 3, {}},
        {"abort after a print block", "80 00 00 06 D3 07 06 05 07 03 45 55 52 06 1E 01 6C", "06 1E 01 6C", 3, {"EUR"}},
        {"refusal, not acknowledged", "84 9C 00", "84 9C 00", 0, {}},
        {"frames behind the end are ignored", "06 0F 00 04 0F 02 27 05", "06 0F 00", 1, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedTerminal terminal({hex(c.answer)});
        auto socket = std::make_shared<ZvtSocket>("127.0.0.1", terminal.port());
        test::await(socket->connect());
        const ZvtFrame command = buildEndOfDay("000000");
        const ZvtTransactionOutcome outcome = test::await(socket->runTransactionFull(command, 600ms));
        ASSERT_EQ(outcome.finalFrame.has_value(), c.finalFrame.has_value());
        if (c.finalFrame)
            EXPECT_EQ(outcome.finalFrame->encode().toHex(' '), hex(*c.finalFrame).toHex(' '));
        EXPECT_EQ(outcome.receiptLines, c.lines);
        EXPECT_FALSE(outcome.linkLost);
        const QByteArray expected = command.encode() + kAck.repeated(c.acks);
        // The outcome can be ready before the peer has read the last acknowledgement, so the bytes
        // are waited for instead of compared at once.
        EXPECT_TRUE(test::waitUntil([&] { return terminal.received().size() >= expected.size(); }));
        test::spin(50ms);  // shows that no more bytes come
        EXPECT_EQ(terminal.received().toHex(' '), expected.toHex(' '));
    }
}

TEST(ZvtSocketTransaction, TheEndOfTheLinkEndsTheRunAndTellsWhetherTheApprovalWasAcknowledged)
{
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    QObject::connect(&server, &QTcpServer::newConnection, &server, [&server] {
        QTcpSocket *s = server.nextPendingConnection();
        QObject::connect(s, &QTcpSocket::readyRead, s, [s] {
            const QByteArray got = s->readAll();
            // The length 05 covers 27 00 and 87 00 42: result code 00 and receipt number 42, with
            // two decimal digits packed into each byte.
            if (got.startsWith(hex("06 01")))
                s->write(hex("80 00 00 04 0F 05 27 00 87 00 42"));
            else if (got.contains(kAck))  // the approval is acknowledged: hang up
                s->disconnectFromHost();
        });
    });
    auto socket = std::make_shared<ZvtSocket>("127.0.0.1", server.serverPort());
    test::await(socket->connect());
    // The limit is set far off so that the hang-up, not a time-out, is what ends the run.
    const ZvtTransactionOutcome outcome = test::await(socket->runTransactionFull(buildAuthorisationSale(100), 60s));
    EXPECT_FALSE(outcome.finalFrame);
    EXPECT_TRUE(outcome.linkLost);
    EXPECT_TRUE(outcome.statusInformationAcknowledged);
    EXPECT_EQ(outcome.statusInformation->receiptNumber, 42);
    EXPECT_FALSE(socket->isConnected());
    // A link lost during a run is reported in the outcome, but starting a run on a link already
    // gone throws.
    EXPECT_THROW(test::await(socket->runTransactionFull(buildAck(), 1s)), ZvtStateError);
}

TEST(ZvtSocketExchange, AnAcknowledgementIsNotAcknowledgedAndWhatFollowsIsDrained)
{
    struct Case {
        const char *name;
        QList<QByteArray> pieces;
        const char *first;
        // Counts only the frames left for drainPendingFrames; the one exchange returned is not
        // among them.
        int drained;
        int acks;
    };
    // In the third row exchange returns 80 00 00, which earns no acknowledgement, and 06 0F 00 is
    // left to the drain and is acknowledged: one drained, one acknowledged. The last row sends
    // that completion in single bytes, so the drain must cope with a frame that is still
    // incomplete.
    const Case cases[] = {
        {"ack", {hex("80 00 00")}, "80 00 00", 0, 0},
        {"completion", {hex("06 0F 00")}, "06 0F 00", 0, 1},
        {"ack and completion in one write", {hex("80 00 00 06 0F 00")}, "80 00 00", 1, 1},
        {"ack, then completion byte by byte", {hex("80 00 00"), hex("06"), hex("0F"), hex("00")}, "80 00 00", 1, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedTerminal terminal(c.pieces);
        auto socket = std::make_shared<ZvtSocket>("127.0.0.1", terminal.port());
        test::await(socket->connect());
        const ZvtFrame registration = buildRegistration("000000");
        const std::optional<ZvtFrame> first = test::await(socket->exchange(registration));
        ASSERT_TRUE(first);
        EXPECT_EQ(first->encode(), hex(c.first));
        EXPECT_EQ(test::await(socket->drainPendingFrames()).size(), c.drained);
        EXPECT_TRUE(test::waitUntil([&] { return terminal.received().size() >= registration.encode().size() + 3 * c.acks; }));
        test::spin(50ms);  // shows that no more bytes come
        EXPECT_EQ(terminal.received(), registration.encode() + kAck.repeated(c.acks));
    }

    // Nobody answers: nothing within the exchange limit.
    test::SilentPeer silent;
    auto socket = std::make_shared<ZvtSocket>("127.0.0.1", silent.port(), quickLimits());
    test::await(socket->connect());
    // Silence gives an empty optional and no exception, and draining afterwards still works
    // because the link is up.
    EXPECT_FALSE(test::await(socket->exchange(buildRegistration("000000"))));
    EXPECT_TRUE(test::await(socket->drainPendingFrames()).isEmpty());
}

TEST(ZvtSocketLink, RefusedConnectAndUseWithoutALinkFail)
{
    auto socket = std::make_shared<ZvtSocket>("127.0.0.1", test::closedPort(), quickLimits());
    // The two error types keep a failed connection apart from a call made without a link.
    EXPECT_THROW(test::await(socket->connect()), SocketError);
    EXPECT_THROW(test::await(socket->exchange(buildAck())), ZvtStateError);
    // EXPECT_THROW checks only the type, so the error is caught by hand to compare its text as
    // well.
    try {
        test::await(socket->runTransactionFull(buildAck(), 1s));
        ADD_FAILURE() << "no error";
    } catch (const ZvtStateError &e) {
        EXPECT_STREQ(e.what(), "ZvtSocket not connected");
    }
}

// Garbage and corrupted frames from the wire: the run ends at its limit,
// nothing crashes, and the receive buffer never holds more than one frame.
TEST(ZvtSocketFuzz, GarbageOnTheWireNeverGrowsTheBuffer)
{
    // The fixed seed gives the same garbage on every run, so a failure can be repeated.
    QRandomGenerator random(3401);
    QList<QList<QByteArray>> streams;
    for (int i = 0; i < 6; ++i) {
        QList<QByteArray> pieces;
        for (int p = 0; p < 20; ++p) {
            // The upper bound is exclusive: a piece has 1 to 2999 bytes and is never empty.
            QByteArray piece(int(random.bounded(1, 3000)), Qt::Uninitialized);
            for (char &ch : piece)
                ch = char(random.bounded(256));
            pieces.append(piece);
        }
        streams.append(pieces);
    }
    // A frame that announces the longest length and then brings it, more after it.
    streams.append({hex("04 0F FF FF FF"), QByteArray(0xFFFF, '\x27'), hex("04 0F FF FF FF"), QByteArray(0x8000, 'x')});
    // Truncated frames of every kind, then silence.
    streams.append({hex("04 0F 0A 27 00 04 00"), hex("06 D3 FF 10"), hex("06")});

    for (const auto &pieces : streams) {
        ScriptedTerminal terminal(pieces);
        auto socket = std::make_shared<ZvtSocket>("127.0.0.1", terminal.port());
        test::await(socket->connect());
        qsizetype most = 0;
        QTimer watch;
        // The lambda refers to most and socket on the stack. The timer is declared after both and
        // so destroyed before them, which stops the ticks in time.
        QObject::connect(&watch, &QTimer::timeout, [&] { most = qMax(most, socket->bufferedBytes()); });
        watch.start(1);
        const ZvtTransactionOutcome outcome = test::await(socket->runTransactionFull(buildEndOfDay("000000"), 400ms));
        Q_UNUSED(outcome);
        // Takes one more sample after the run, since bytes may have come in after the last tick.
        most = qMax(most, socket->bufferedBytes());
        // During the run one full frame plus 65536 bytes of read-ahead is tolerated. Once the run
        // has ended, less than one full frame may be left.
        EXPECT_LT(most, kZvtMaxFrameBytes + 64 * 1024);
        EXPECT_LT(socket->bufferedBytes(), kZvtMaxFrameBytes);
    }
}

}  // namespace
