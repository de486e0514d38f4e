/*
 * Plays the part of a ZVT card terminal on a TCP port so that a till can be run against chosen
 * good and bad outcomes. Bytes from the till are cut into APDUs, commands wait in a queue per
 * link, and each command becomes a script of steps that timers and the till's acknowledgements
 * drive forward on the Qt event loop. The simulator object holds what outlives a link: the queued
 * behaviours, the journal, the receipt and trace numbers and an approval held back. A second port
 * takes text lines that choose how the next commands turn out. With a journal path set, bookings
 * and numbers are also kept on disk and read again by the constructor.
 */
#include "zvt_simulator.h"

#include "config/build_config.h"

#include <QFile>
#include <QJsonDocument>
#include <QSaveFile>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <cstdio>

namespace velquarin::sim {

namespace {

// ---- the simulator's own APDU coding (kept apart from the till's) ----

QByteArray apdu(quint8 cls, quint8 instr, const QByteArray &data = {})
{
    // Up to 254 data bytes the length is a single byte. From 255 on, FF announces a two-byte
    // length with the low byte first, so 300 bytes (0x012C) give FF 2C 01. Two bytes hold at most
    // 65535, the limit parse() sets for raw status data.
    QByteArray out;
    out.append(char(cls));
    out.append(char(instr));
    if (data.size() < 255) {
        out.append(char(data.size()));
    } else {
        out.append(char(0xFF));
        out.append(char(data.size() & 0xFF));
        out.append(char(data.size() >> 8));
    }
    return out + data;
}

// One received frame: `data` is the payload alone, `wire` the exact bytes with the header, which
// onData() keeps in the simulator's list of received frames.
struct Apdu {
    quint8 cls = 0;
    quint8 instr = 0;
    QByteArray data;
    QByteArray wire;
};

// Takes one APDU off the front of `buffer` when it is complete.
std::optional<Apdu> takeApdu(QByteArray &buffer)
{
    // Nothing is removed from the buffer until a whole frame is there, so the caller can append
    // more bytes and ask again.
    if (buffer.size() < 3)
        return std::nullopt;
    int header = 3;
    // The cast matters: where char is signed, a byte FF would read as -1 and miss the test for the
    // long form.
    int length = quint8(buffer[2]);
    if (length == 0xFF) {
        if (buffer.size() < 5)
            return std::nullopt;
        length = quint8(buffer[3]) | (quint8(buffer[4]) << 8);
        header = 5;
    }
    // For 06 00 03 the frame is 6 bytes long, and with only two data bytes received this still
    // waits.
    if (buffer.size() < header + length)
        return std::nullopt;
    Apdu a{quint8(buffer[0]), quint8(buffer[1]), buffer.mid(header, length), buffer.left(header + length)};
    // Bytes behind the frame stay for the next call, which lets one read deliver several frames.
    buffer.remove(0, header + length);
    return a;
}

// `value` as `digits` decimal digits in packed BCD.
QByteArray bcd(qint64 value, int digits)
{
    // Padded on the left to the field width, and a longer number keeps only its last digits.
    // `digits` must be even, since the loop reads two characters for each byte: 1250 in 12 digits
    // becomes 00 00 00 00 12 50.
    const QByteArray text = QByteArray::number(value).rightJustified(digits, '0').right(digits);
    QByteArray out;
    for (int i = 0; i < digits; i += 2)
        out.append(char(((text[i] - '0') << 4) | (text[i + 1] - '0')));
    return out;
}

// Two digits per byte, so 12 50 reads as 1250. A half-byte above 9 gives nullopt, but empty input
// gives 0, which is why the callers check the size of the data themselves.
std::optional<qint64> fromBcd(const QByteArray &bytes)
{
    qint64 v = 0;
    for (const char c : bytes) {
        const int hi = quint8(c) >> 4, lo = quint8(c) & 0x0F;
        if (hi > 9 || lo > 9)
            return std::nullopt;
        v = v * 100 + hi * 10 + lo;
    }
    return v;
}

// Each digit of the length takes a byte of its own with F in the upper half: 11 bytes of value
// with a two-digit prefix start with F1 F1.
QByteArray llvar(const QByteArray &value, int prefixDigits)
{
    const QByteArray digits = QByteArray::number(value.size()).rightJustified(prefixDigits, '0');
    QByteArray out;
    for (const char d : digits)
        out.append(char(0xF0 | (d - '0')));
    return out + value;
}

// The cents are padded to two places, so 1205 becomes 12,05.
QString euros(qint64 cents)
{
    return QStringLiteral("%1,%2").arg(cents / 100).arg(cents % 100, 2, 10, QLatin1Char('0'));
}

// Fills up to a 32-column receipt line: "Beleg-Nr." and "0042" take 13 characters and get 19
// spaces between them. At least one space stays, so texts that are too long widen the line instead
// of running together.
QString padLine(const QString &left, const QString &right)
{
    return left + QString(qMax(1, 32 - int(left.size() + right.size())), u' ') + right;
}

// What the simulated card reports.
constexpr char kCardName[] = "Mastercard";
const QByteArray kMaskedPan = QByteArray::fromHex("679999EEEEEE1234");  // 679999******1234
const QByteArray kAid = QByteArray::fromHex("A000000004101000");
constexpr char kVuNumber[] = "VQSIM0000000001";

// What statusInformation() puts on the wire. The defaults describe an approved card payment;
// scriptFor() and repeatReceipt() change only what differs, and originalTrace is set just for a
// reversal.
struct StatusFields {
    int resultCode = 0;
    qint64 amountCents = 0;
    int receiptNumber = 0;
    int traceNumber = 0;
    std::optional<int> originalTrace;
    QString additionalText;
    bool card = true;
    bool receiptNumberField = true;
    qint64 terminalId = 52500123;
    ZvtSimBehaviour::ExtraField extraField = ZvtSimBehaviour::ExtraField::None;
    ZvtSimBehaviour::Broken broken = ZvtSimBehaviour::Broken::None;
};

// EF_Info (AF, LLL-variable): defined by ZVT, of no use to a till.
QByteArray extraField() { return QByteArray(1, '\xAF') + QByteArray::fromHex("F0F0F5") + QByteArray::fromHex("0102030405"); }

QByteArray statusInformation(const StatusFields &f)
{
    // The clock is read once so that the time and date fields belong to the same moment, even
    // around midnight.
    const QDateTime now = QDateTime::currentDateTime();
    QByteArray d;
    // The APDU length matches the four bytes really sent, so the frame itself arrives whole and
    // only the reading of its fields runs out of data.
    if (f.broken == ZvtSimBehaviour::Broken::CutInAmount)  // three of the amount's six bytes, then the end
        return apdu(0x04, 0x0F, QByteArray(1, '\x04') + bcd(f.amountCents, 12).left(3));
    // Placed in front of the other fields so that they fall inside the announced 240 bytes, while
    // the APDU's own length stays correct.
    if (f.broken == ZvtSimBehaviour::Broken::TlvLength)  // 240 bytes announced, fewer follow
        d += QByteArray::fromHex("0681F0");
    // Both variants stand ahead of field 27, so a reader has to get past them before it finds the
    // result code.
    if (f.extraField == ZvtSimBehaviour::ExtraField::BeforeResult)
        d += extraField();
    else if (f.extraField == ZvtSimBehaviour::ExtraField::UnknowableBeforeResult)
        d += QByteArray::fromHex("990102");
    // Zero means approved; scriptFor() puts another value here only for the two decline outcomes.
    d += QByteArray(1, '\x27') + char(f.resultCode);
    if (f.extraField == ZvtSimBehaviour::ExtraField::AfterResult)
        d += extraField();
    d += QByteArray(1, '\x04') + bcd(f.amountCents, 12);
    d += QByteArray(1, '\x0B') + bcd(f.traceNumber, 6);
    if (f.originalTrace)
        d += QByteArray(1, '\x37') + bcd(*f.originalTrace, 6);
    // Hours, minutes and seconds are joined into one decimal number before packing: 09:05:07
    // becomes 90507 and goes out as 09 05 07. The date below works the same way, with 24 December
    // as 12 24.
    d += QByteArray(1, '\x0C') + bcd(now.time().hour() * 10000 + now.time().minute() * 100 + now.time().second(), 6);
    d += QByteArray(1, '\x0D') + bcd(now.date().month() * 100 + now.date().day(), 4);
    if (f.card) {
        d += QByteArray::fromHex("0E2812");      // expiry 12/28
        d += QByteArray::fromHex("170001");      // card sequence number
        d += QByteArray::fromHex("1970");        // payment type
        d += QByteArray(1, '\x22') + llvar(kMaskedPan, 2);
    }
    d += QByteArray(1, '\x29') + bcd(f.terminalId, 8);
    // The field has no length prefix, so its width is fixed by the 15 characters of the constant.
    d += QByteArray(1, '\x2A') + QByteArray(kVuNumber);
    d += QByteArray(1, '\x49') + QByteArray::fromHex("0978");
    // Leaving the field out changes only the frame; the journal entry still carries the number.
    if (f.receiptNumberField)
        d += QByteArray(1, '\x87') + bcd(f.receiptNumber, 4);
    d += QByteArray(1, '\x88') + bcd(f.traceNumber, 6);
    if (f.card) {
        d += QByteArray::fromHex("8A06");
        // Terminals pad the card name with NUL.
        d += QByteArray(1, '\x8B') + llvar(QByteArray(kCardName) + '\0', 2);
        d += QByteArray(1, '\x3B') + kAid;
        d += QByteArray::fromHex("0604") + QByteArray::fromHex("1F100100");  // a TLV container the till skips
    }
    // Here the length prefix has three digits: the 15 characters of "Karte abgelehnt" are preceded
    // by F0 F1 F5.
    if (!f.additionalText.isEmpty())
        d += QByteArray(1, '\x3C') + llvar(f.additionalText.toLatin1(), 3);
    return apdu(0x04, 0x0F, d);
}

// Attribute 00 marks an ordinary line; the receipt is ended by a separate frame with attribute 81.
QByteArray printLine(const QString &text) { return apdu(0x06, 0xD1, QByteArray(1, '\0') + text.toLatin1()); }

// Tag and BER length of a TLV object.
QByteArray tlv(quint8 tag, const QByteArray &value)
{
    // Lengths below 128 take one byte, up to 255 they follow 81, and above that 82 with the high
    // byte first. 300 bytes give 82 01 2C, the opposite byte order to the long form in apdu().
    QByteArray out(1, char(tag));
    if (value.size() < 0x80) {
        out.append(char(value.size()));
    } else if (value.size() < 0x100) {
        out.append(char(0x81));
        out.append(char(value.size()));
    } else {
        out.append(char(0x82));
        out.append(char(value.size() >> 8));
        out.append(char(value.size() & 0xFF));
    }
    return out + value;
}

// Wraps each line in an object 07, all lines together in 25 and that in 06, so the whole receipt
// travels in a single frame that needs a single acknowledgement.
QByteArray printTextBlock(const QStringList &lines)
{
    QByteArray text;
    for (const QString &line : lines)
        text += tlv(0x07, line.toLatin1());
    return apdu(0x06, 0xD3, tlv(0x06, tlv(0x25, text)));
}

}  // namespace

// A code given in the text wins, zero included; a negative one means none was given, and the
// outcome chooses its own default. An abort without a code therefore sends 6C.
int ZvtSimBehaviour::effectiveCode() const
{
    if (code >= 0)
        return code;
    switch (outcome) {
    case Outcome::Abort: return 0x6C;
    case Outcome::Nack: return 0x83;
    default: return 0x05;
    }
}

std::optional<ZvtSimBehaviour> ZvtSimBehaviour::parse(const QString &text, QString *error)
{
    // Tokens are applied from left to right onto a default behaviour, so of two outcomes the later
    // one holds. Empty text is no error here and returns the defaults.
    ZvtSimBehaviour b;
    const QStringList tokens = text.split(QRegularExpression(QStringLiteral("[,\\s]+")), Qt::SkipEmptyParts);
    for (const QString &token : tokens) {
        // Only the name is lower-cased; the argument is everything behind the first equals sign,
        // exactly as typed.
        const QString name = token.section(u'=', 0, 0).toLower();
        const QString arg = token.section(u'=', 1);
        bool ok = true;
        // Without an argument this gives -1, which leaves the choice to effectiveCode(). Otherwise
        // the text is read as hexadecimal, "6c" giving 108, and a failure reaches the check at the
        // end of the loop through the captured `ok`.
        const auto code = [&](int base) { return arg.isEmpty() ? -1 : arg.toInt(&ok, base); };
        if (name == u"approve") {
            b.outcome = Outcome::Approve;
        } else if (name == u"decline") {
            b.outcome = Outcome::Decline;
            b.code = code(16);
        } else if (name == u"decline-complete") {
            b.outcome = Outcome::DeclineWithCompletion;
            b.code = code(16);
        } else if (name == u"abort") {
            b.outcome = Outcome::Abort;
            b.code = code(16);
        } else if (name == u"silent") {
            b.outcome = Outcome::Silent;
        } else if (name == u"close-before-status") {
            b.outcome = Outcome::CloseBeforeStatus;
        } else if (name == u"close-after-status") {
            b.outcome = Outcome::CloseAfterStatus;
        } else if (name == u"nack") {
            b.outcome = Outcome::Nack;
            b.code = code(16);
        } else if (name == u"late") {
            b.statusDelayMs = arg.toInt(&ok);
            ok = ok && b.statusDelayMs >= 0;
        } else if (name == u"hold") {
            b.holdAfterApprovalMs = arg.toInt(&ok);
            ok = ok && b.holdAfterApprovalMs >= 0;
        } else if (name == u"extra-field") {
            // An argument that matches none of the words, or a missing one, ends up as None and is
            // then refused.
            b.extraField = arg == u"before" ? ExtraField::BeforeResult
                           : arg == u"after"      ? ExtraField::AfterResult
                           : arg == u"unknowable" ? ExtraField::UnknowableBeforeResult
                                                  : ExtraField::None;
            ok = b.extraField != ExtraField::None;
        } else if (name == u"broken") {
            b.broken = arg == u"tlv"      ? Broken::TlvLength
                       : arg == u"amount" ? Broken::CutInAmount
                                          : Broken::None;
            ok = b.broken != Broken::None;
        } else if (name == u"split") {
            b.writes = Writes::SingleBytes;
        } else if (name == u"pairs") {
            b.writes = Writes::Pairs;
        } else if (name == u"long") {
            b.longFrames = true;
        } else if (name == u"amount") {
            // Twelve nines is the largest amount that fits the six BCD bytes of the status
            // information.
            b.reportedAmountCents = arg.toLongLong(&ok);
            ok = ok && b.reportedAmountCents >= 0 && b.reportedAmountCents <= 999'999'999'999LL;
        } else if (name == u"no-receipt") {
            b.noReceiptNumber = true;
        } else if (name == u"status") {
            // QByteArray::fromHex passes over characters that are not hex digits, so text without
            // any such digit comes out empty and is refused.
            b.statusData = QByteArray::fromHex(arg.toLatin1());
            ok = !b.statusData.isEmpty() && b.statusData.size() <= 0xFFFF;
        } else if (name == u"ack-lost") {
            b.approvalAckLost = true;
        } else if (name == u"ack-answer") {
            b.approvalAckAnswered = true;
        } else if (name == u"after-registration") {
            b.approveAfterNextRegistration = true;
        } else {
            ok = false;
        }
        // Checked after each token, so the error names the first one that fails and nothing of the
        // text takes effect. Codes above FF are refused because they travel in one byte.
        if (!ok || b.code > 0xFF) {
            if (error)
                *error = QStringLiteral("unbekanntes Verhalten: ") + token;
            return std::nullopt;
        }
    }
    return b;
}

QJsonObject ZvtJournalEntry::toJson() const
{
    QJsonObject o{{QStringLiteral("kind"), kind},
                  {QStringLiteral("amountCents"), amountCents},
                  {QStringLiteral("receiptNumber"), receiptNumber},
                  {QStringLiteral("traceNumber"), traceNumber},
                  {QStringLiteral("at"), at.toString(Qt::ISODateWithMs)}};
    // Written only where it is set, which lets fromJson() tell a reversal's link to its charge
    // from no link at all.
    if (reversedReceipt)
        o.insert(QStringLiteral("reversedReceipt"), *reversedReceipt);
    return o;
}

std::optional<ZvtJournalEntry> ZvtJournalEntry::fromJson(const QJsonObject &json)
{
    // A line that is not JSON arrives here as an empty object and is refused by this test. Kind
    // and a numeric receipt number are required; the other numbers fall back to 0.
    const QString kind = json.value(QStringLiteral("kind")).toString();
    if (kind.isEmpty() || !json.value(QStringLiteral("receiptNumber")).isDouble())
        return std::nullopt;
    ZvtJournalEntry e;
    e.kind = kind;
    e.amountCents = json.value(QStringLiteral("amountCents")).toInteger();
    e.receiptNumber = json.value(QStringLiteral("receiptNumber")).toInt();
    e.traceNumber = json.value(QStringLiteral("traceNumber")).toInt();
    if (json.value(QStringLiteral("reversedReceipt")).isDouble())
        e.reversedReceipt = json.value(QStringLiteral("reversedReceipt")).toInt();
    e.at = QDateTime::fromString(json.value(QStringLiteral("at")).toString(), Qt::ISODateWithMs);
    return e;
}

// One till link. A command turns into a script of steps (writes, pauses,
// journal entries, closing the link) that runs to its end, waiting for the
// till's acknowledgement after each frame that needs one.
class SimConnection : public QObject {
public:
    // The simulator owns the connection and the connection owns the socket, so either a lost link
    // or the end of the simulator clears up both.
    SimConnection(ZvtSimulator &sim, QTcpSocket *socket) : QObject(&sim), m_sim(sim), m_socket(socket)
    {
        socket->setParent(this);
        // Small writes must leave at once; otherwise the network stack may gather them, and bytes
        // written singly would reach the till together.
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        m_timer.setSingleShot(true);
        m_byteTimer.setInterval(1);
        connect(socket, &QTcpSocket::readyRead, this, &SimConnection::onData);
        // Nothing of the script may run on a dead link, so bookings still ahead in it are dropped.
        // The object is deleted later, not here, because this runs inside a signal of the socket
        // it owns.
        connect(socket, &QTcpSocket::disconnected, this, [this] {
            m_script.clear();
            m_timer.stop();
            m_byteTimer.stop();
            deleteLater();
        });
        connect(&m_timer, &QTimer::timeout, this, &SimConnection::onTimer);
        connect(&m_byteTimer, &QTimer::timeout, this, &SimConnection::writeNextByte);
    }

private:
    // Send uses `bytes`, `acks` and `acksLost`, Pause uses `ms`, and Commit uses `entry`. An
    // `acks` of 0 means the script goes on without waiting, and two joined frames carry 2.
    struct Step {
        enum Kind { Send, Pause, Close, Commit } kind;
        QByteArray bytes;
        int acks = 0;
        int ms = 0;
        ZvtJournalEntry entry;
        bool acksLost = false;  // the till's acknowledgements of this frame never arrive
    };
    // Only Idle lets a new command start, and only WaitingAcks lets an acknowledgement count.
    enum class State { Idle, Writing, WaitingAcks, Pausing };
    static constexpr int kAckLimitMs = 5000;

    static Step send(QByteArray frame, int acks = 1) { return {Step::Send, std::move(frame), acks, 0, {}}; }
    static Step pause(int ms) { return {Step::Pause, {}, 0, ms, {}}; }
    static Step close() { return {Step::Close, {}, 0, 0, {}}; }
    static Step commit(ZvtJournalEntry e) { return {Step::Commit, {}, 0, 0, std::move(e)}; }

    void onData()
    {
        // TCP keeps no frame borders: a read may end in the middle of an APDU or hold several, so
        // the rest stays in m_rx.
        m_rx.append(m_socket->readAll());
        while (auto a = takeApdu(m_rx)) {
            m_sim.m_received.append(a->wire);
            if (a->cls == 0x80 && a->instr == 0x00) {
                // Acknowledgements count only while a frame waits for one
                // (the till also acknowledges this terminal's own 80 00).
                if (m_acksLost)
                    continue;
                // The count is raised only in the waiting state, since the second test is skipped
                // otherwise. For a joined pair the first acknowledgement just counts, and the
                // second stops the limit and moves the script on.
                if (m_state == State::WaitingAcks && ++m_acksGot >= m_acksWanted) {
                    m_timer.stop();
                    runNext();
                }
                continue;
            }
            // Commands that arrive during a running script wait their turn and are answered in the
            // order they came.
            m_commands.push_back(*a);
        }
        // While a script runs nothing is started here; runNext() looks into the queue again once
        // the script is empty.
        if (m_state == State::Idle)
            startNextCommand();
    }

    void onTimer()
    {
        // The same timer ends a pause and limits the wait for acknowledgements. In the second case
        // the rest of the script is dropped, with any Commit in it, so an approval the till did
        // not acknowledge is not booked.
        if (m_state == State::WaitingAcks) {
            std::fprintf(stderr, "[ZvtSim] no acknowledgement from the till, transaction abandoned\n");
            m_script.clear();
        }
        runNext();
    }

    void startNextCommand()
    {
        // The script is built when the command's turn comes, not when it arrives, so behaviour and
        // numbers are taken at that moment. An empty script leaves the state Idle and the loop
        // goes straight to the next command.
        while (m_state == State::Idle && !m_commands.empty()) {
            const Apdu command = m_commands.front();
            m_commands.pop_front();
            m_script = scriptFor(command);
            runNext();
        }
    }

    void runNext()
    {
        // Idle is the starting point; the branches that wait for something set their own state.
        m_state = State::Idle;
        // The next command starts from the event loop, after the handler that finished this script
        // has returned.
        if (m_script.empty()) {
            QTimer::singleShot(0, this, &SimConnection::startNextCommand);
            return;
        }
        // Taken off the queue before it runs, because the step itself may clear the script or call
        // runNext() again.
        Step step = std::move(m_script.front());
        m_script.pop_front();
        switch (step.kind) {
        case Step::Send:
            if (m_socket->state() != QAbstractSocket::ConnectedState) {
                m_script.clear();
                return;
            }
            // Two frames joined into one write count with their common length.
            m_sim.m_longestFrame = qMax(m_sim.m_longestFrame, step.bytes.size());
            // Wanted and received counts are set before the write, so each frame starts counting
            // at zero.
            m_acksWanted = step.acks;
            m_acksGot = 0;
            m_acksLost = step.acksLost;
            // Only the byte-by-byte form needs the second timer. Pairs were already joined in
            // scriptFor() and go out in the ordinary single write.
            if (m_behaviour.writes == ZvtSimBehaviour::Writes::SingleBytes) {
                m_pendingBytes = step.bytes;
                m_state = State::Writing;
                m_byteTimer.start();
            } else {
                m_socket->write(step.bytes);
                // Hands the bytes to the system now, so that they are not gathered in Qt's buffer
                // with the next frame.
                m_socket->flush();
                afterWrite();
            }
            return;
        case Step::Pause:
            m_state = State::Pausing;
            m_timer.start(step.ms);
            return;
        case Step::Close:
            m_script.clear();
            m_socket->disconnectFromHost();
            return;
        // Booking takes no time and runs on at once. Standing behind the status frame, it is
        // reached only after the till has acknowledged that frame.
        case Step::Commit:
            m_sim.record(step.entry);
            runNext();
            return;
        }
    }

    void writeNextByte()
    {
        // When the link drops halfway, the timer stops and the remaining bytes are left; the
        // disconnected handler ends the connection.
        if (m_pendingBytes.isEmpty() || m_socket->state() != QAbstractSocket::ConnectedState) {
            m_byteTimer.stop();
            if (m_pendingBytes.isEmpty())
                afterWrite();
            return;
        }
        m_socket->write(m_pendingBytes.left(1));
        m_socket->flush();
        m_pendingBytes.remove(0, 1);
        if (m_pendingBytes.isEmpty()) {
            m_byteTimer.stop();
            afterWrite();  // before the till can acknowledge the last byte
        }
    }

    void afterWrite()
    {
        // True just for frames that wait for no acknowledgement. The next step goes through the
        // event loop instead of a direct call.
        if (m_acksWanted <= m_acksGot) {
            QTimer::singleShot(0, this, [this] { runNext(); });
            m_state = State::Pausing;  // nothing counts until the next step
            return;
        }
        m_state = State::WaitingAcks;
        m_timer.start(kAckLimitMs);
    }

    // Pairs: neighbouring frames that each wait for an acknowledgement
    // leave two in one write (paired from the end, so the last print line
    // and the completion travel together).
    static std::deque<Step> paired(std::deque<Step> steps)
    {
        // Of L1 L2 L3 C the result is (L1 L2)(L3 C); of L1 L2 C it is L1 (L2 C), since frontIsPair
        // stops a third frame from joining. Pauses, bookings and frames without acknowledgement
        // break the chain, so their order against the frames is kept.
        std::deque<Step> out;
        bool frontIsPair = false;
        for (auto it = steps.rbegin(); it != steps.rend(); ++it) {
            if (it->kind == Step::Send && it->acks > 0 && !out.empty() && out.front().kind == Step::Send &&
                out.front().acks > 0 && !frontIsPair) {
                // The earlier frame goes in front, and the sum of both counts makes the script
                // wait for two acknowledgements.
                out.front().bytes.prepend(it->bytes);
                out.front().acks += it->acks;
                frontIsPair = true;
                continue;
            }
            out.push_front(std::move(*it));
            frontIsPair = false;
        }
        return out;
    }

    // A refusal is the whole answer: no acknowledgement is awaited, and scriptFor() uses it before
    // numbers are taken, so nothing is counted.
    std::deque<Step> refuse(int code) { return {send(apdu(0x84, quint8(code)), 0)}; }

    bool passwordMatches(const QByteArray &data) const
    {
        // Both sides are compared as numbers, so a text of 123 matches the bytes 00 01 23. Fewer
        // than three bytes of data do not match.
        const QString expected = m_sim.m_options.password.isEmpty()
                                     ? QString::fromLatin1(build::kDefaultTerminalPassword)
                                     : m_sim.m_options.password;
        const auto given = fromBcd(data.left(3));
        return data.size() >= 3 && given && expected.toLongLong() == *given;
    }

    // Repeat receipt (06 20, pw(3)): the last transaction's status
    // information again, with the receipt number the terminal issued last,
    // and its slip; nothing is counted and no number is taken.
    std::deque<Step> repeatReceipt(const Apdu &c)
    {
        // Cleared because runNext() reads the write mode from here; a byte-by-byte setting of the
        // previous command would otherwise carry over.
        m_behaviour = {};
        if (m_sim.m_repeatReceipt == ZvtSimulator::RepeatReceiptAnswer::Silent)
            return {};
        if (m_sim.m_repeatReceipt == ZvtSimulator::RepeatReceiptAnswer::Close)
            return {close()};
        if (!passwordMatches(c.data))
            return refuse(0x83);
        // The counters start at 1 when first used, so 0 can only mean that no number exists. The
        // till gets an acknowledgement and then an abort.
        if (m_sim.m_receiptCounter == 0)  // nothing issued yet
            return {send(apdu(0x80, 0x00), 0), pause(20), send(apdu(0x06, 0x1E, QByteArray(1, char(0x83))))};
        StatusFields status;
        status.terminalId = m_sim.m_options.terminalId;
        status.card = false;
        status.receiptNumber = m_sim.m_receiptCounter;
        status.traceNumber = m_sim.m_traceCounter;
        // A declined or abandoned payment uses up a number but has no journal entry. With receipt
        // 7 booked and 8 declined, the answer names receipt 8 with amount 0, which keeps the
        // amount of 7 from appearing under the wrong number.
        if (!m_sim.m_journal.isEmpty() && m_sim.m_journal.last().receiptNumber == status.receiptNumber)
            status.amountCents = m_sim.m_journal.last().amountCents;
        std::deque<Step> s{send(apdu(0x80, 0x00), 0), pause(20), send(statusInformation(status))};
        for (const QString &line : {QStringLiteral("Belegwiederholung"),
                                    padLine(QStringLiteral("Beleg-Nr."),
                                            QStringLiteral("%1").arg(status.receiptNumber, 4, 10, QLatin1Char('0')))})
            s.push_back(send(printLine(line)));
        s.push_back(send(apdu(0x06, 0xD1, QByteArray(1, '\x81'))));
        s.push_back(send(apdu(0x06, 0x0F, QByteArray::fromHex("2700"))));
        return s;
    }

    std::deque<Step> scriptFor(const Apdu &c)
    {
        if (c.cls == 0x06 && c.instr == 0x00) {
            // Registration does not take a behaviour from the queue, so one set for the next
            // payment is still there when the payment comes.
            m_behaviour = {};
            if (m_sim.m_registration == ZvtSimulator::RegistrationAnswer::Silent)
                return {};
            if (m_sim.m_registration == ZvtSimulator::RegistrationAnswer::Nack || !passwordMatches(c.data))
                return refuse(0x00);
            std::deque<Step> s{send(apdu(0x80, 0x00), 0), pause(20), send(apdu(0x06, 0x0F))};
            // An approval held back earlier follows the completion unasked and is booked once
            // acknowledged. It is cleared while the script is built, so it is sent for one
            // registration only, whatever becomes of this link.
            if (m_sim.m_heldApproval) {
                s.push_back(pause(50));
                s.push_back(send(m_sim.m_heldApproval->first));
                s.push_back(commit(m_sim.m_heldApproval->second));
                m_sim.m_heldApproval.reset();
            }
            return s;
        }
        if (c.cls == 0x06 && c.instr == 0x20)  // a question, not a transaction: no behaviour of its own
            return repeatReceipt(c);
        // Taken before the command is examined, so a queued behaviour is used up even if the
        // command is then refused for its password or its data.
        m_behaviour = m_sim.takeBehaviour();
        const int code = m_behaviour.effectiveCode();
        if (m_behaviour.outcome == ZvtSimBehaviour::Outcome::Nack)
            return refuse(code);
        // Not even the acknowledgement is sent; the command simply gets no answer.
        if (m_behaviour.outcome == ZvtSimBehaviour::Outcome::Silent)
            return {};

        StatusFields status;
        status.terminalId = m_sim.m_options.terminalId;
        ZvtJournalEntry entry;
        QStringList lines;
        const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("dd.MM.yy  HH:mm"));
        // Commands of another class are mapped to FF, which has no case and so ends in the refusal
        // at the bottom.
        switch (c.cls == 0x06 ? c.instr : 0xFF) {
        case 0x01: {  // authorisation: 04 amount(6) 49 currency 19 type
            // The amount has to be the first field: 04 00 00 00 00 12 50 gives 1250 cents. The
            // size is tested first, since the tag may be read only if there is data.
            const auto amount = c.data.size() >= 7 && c.data[0] == '\x04' ? fromBcd(c.data.mid(1, 6)) : std::nullopt;
            if (!amount)
                return refuse(0x9A);
            // A behaviour may report another amount than the till asked for, and the journal entry
            // below takes the reported one.
            status.amountCents = m_behaviour.reportedAmountCents >= 0 ? m_behaviour.reportedAmountCents : *amount;
            entry.kind = QStringLiteral("charge");
            lines = {QStringLiteral("Kartenzahlung"), QStringLiteral("KUNDENBELEG")};
            break;
        }
        case 0x31: {  // refund: pw(3) 04 amount(6) 49 currency
            if (!passwordMatches(c.data))
                return refuse(0x83);
            // Ten bytes are three of password, the tag and six of amount.
            const auto amount = c.data.size() >= 10 && c.data[3] == '\x04' ? fromBcd(c.data.mid(4, 6)) : std::nullopt;
            if (!amount)
                return refuse(0x9A);
            status.amountCents = *amount;
            entry.kind = QStringLiteral("refund");
            lines = {QStringLiteral("Gutschrift"), QStringLiteral("KUNDENBELEG")};
            break;
        }
        case 0x30: {  // reversal: pw(3) 87 receipt(2)
            if (!passwordMatches(c.data))
                return refuse(0x83);
            const auto receipt = c.data.size() >= 6 && c.data[3] == '\x87' ? fromBcd(c.data.mid(4, 2)) : std::nullopt;
            if (!receipt)
                return refuse(0x9A);
            // Finds only a charge not yet reversed, so a second reversal of the same receipt takes
            // the abort path below without using up a number.
            const auto charge = m_sim.openCharge(int(*receipt));
            if (!charge)  // nothing to reverse under that number
                return {send(apdu(0x80, 0x00), 0), pause(150), send(apdu(0x06, 0x1E, QByteArray(1, char(0x83))))};
            status.amountCents = charge->amountCents;
            status.originalTrace = charge->traceNumber;
            entry.kind = QStringLiteral("reversal");
            // This link is what openCharge() later uses to see that the charge is gone.
            entry.reversedReceipt = charge->receiptNumber;
            lines = {QStringLiteral("Storno"), QStringLiteral("KUNDENBELEG"),
                     QStringLiteral("Storno Beleg-Nr. %1").arg(charge->receiptNumber, 4, 10, QLatin1Char('0'))};
            break;
        }
        case 0x50: {  // end of day: pw(3)
            if (!passwordMatches(c.data))
                return refuse(0x83);
            // Sums since the last end of day: charges add, other bookings subtract. Charges of
            // 1000 and 500 with the second one reversed give a total of 1000 and a count of 2,
            // because the count takes in reversed charges too.
            qint64 total = 0;
            int count = 0;
            for (const ZvtJournalEntry &e : std::as_const(m_sim.m_journal)) {
                if (e.kind == u"end-of-day") {
                    total = 0;
                    count = 0;
                } else if (e.kind == u"charge") {
                    total += e.amountCents;
                    ++count;
                } else {
                    total -= e.amountCents;
                }
            }
            status.amountCents = total;
            status.card = false;
            entry.kind = QStringLiteral("end-of-day");
            lines = {QStringLiteral("TAGESABSCHLUSS"), padLine(QStringLiteral("Umsätze"), QString::number(count))};
            break;
        }
        // Both leave entry.kind empty, so nothing is booked and the amount stays 0, though a trace
        // and a receipt number are still used.
        case 0x10:  // turnover totals: pw(3)
        case 0x09:  // prepaid top-up: pw(3)
            if (!passwordMatches(c.data))
                return refuse(0x83);
            status.card = false;
            lines = {c.instr == 0x10 ? QStringLiteral("ZWISCHENSUMME") : QStringLiteral("AUFLADUNG")};
            break;
        default:
            return refuse(0x83);
        }

        // Refusals have all returned by now. From here on the command uses up both numbers however
        // it ends, so a declined or cut-off payment leaves a gap in the journal.
        status.traceNumber = m_sim.nextTraceNumber();
        status.receiptNumber = m_sim.nextReceiptNumber();
        entry.amountCents = status.amountCents;
        entry.traceNumber = status.traceNumber;
        entry.receiptNumber = status.receiptNumber;
        entry.at = QDateTime::currentDateTime();

        const auto outcome = m_behaviour.outcome;
        // The common start: acknowledgement, a short wait, an intermediate status the till must
        // acknowledge, then the wait before the result. With late=3000 that last pause is 3100 ms.
        std::deque<Step> s{send(apdu(0x80, 0x00), 0), pause(150), send(apdu(0x04, 0xFF, QByteArray::fromHex("0A"))),
                           pause(100 + m_behaviour.statusDelayMs)};
        if (outcome == ZvtSimBehaviour::Outcome::Abort) {
            s.push_back(send(apdu(0x06, 0x1E, QByteArray(1, char(code)))));
            return m_behaviour.writes == ZvtSimBehaviour::Writes::Pairs ? paired(std::move(s)) : s;
        }
        // The till loses the link without having learned a result, and nothing is booked.
        if (outcome == ZvtSimBehaviour::Outcome::CloseBeforeStatus) {
            s.push_back(close());
            return s;
        }
        const bool declined = outcome == ZvtSimBehaviour::Outcome::Decline ||
                              outcome == ZvtSimBehaviour::Outcome::DeclineWithCompletion;
        if (declined) {
            status.resultCode = code;
            status.additionalText = QStringLiteral("Karte abgelehnt");
        }
        status.extraField = m_behaviour.extraField;
        status.broken = m_behaviour.broken;
        status.receiptNumberField = !m_behaviour.noReceiptNumber;
        // Raw data from the behaviour replaces the whole payload, so the settings for extra,
        // broken or missing fields have no effect then. The journal entry keeps the regular
        // values.
        const QByteArray statusFrame =
            m_behaviour.statusData.isEmpty() ? statusInformation(status) : apdu(0x04, 0x0F, m_behaviour.statusData);
        // The till gets the acknowledgement and nothing more. Frame and entry move to the
        // simulator, not this connection, so a registration over a new link can deliver them; a
        // second held approval replaces the first.
        if (m_behaviour.approveAfterNextRegistration && !declined && !entry.kind.isEmpty()) {
            m_sim.m_heldApproval = std::pair(statusFrame, entry);
            return {send(apdu(0x80, 0x00), 0)};
        }
        if (m_behaviour.approvalAckAnswered && !declined) {
            // The till's acknowledgement is lost on the way and an 80 00
            // reaches the till in its place; the terminal gives up on the
            // sale and counts nothing.
            std::fprintf(stderr, "[ZvtSim] no acknowledgement from the till, transaction abandoned\n");
            s.push_back(send(statusFrame, 0));
            s.push_back(send(apdu(0x80, 0x00), 0));
            return s;
        }
        s.push_back(send(statusFrame));
        // onData() then ignores the acknowledgements, the limit of 5000 ms runs out, and onTimer()
        // drops the booking that follows.
        s.back().acksLost = m_behaviour.approvalAckLost && !declined;
        // The place right behind the status matters: a hold or a closed link after it finds the
        // charge already booked, although the till has not seen a completion.
        if (!declined && !entry.kind.isEmpty())
            s.push_back(commit(entry));
        if (!declined && m_behaviour.holdAfterApprovalMs > 0)
            s.push_back(pause(m_behaviour.holdAfterApprovalMs));
        if (outcome == ZvtSimBehaviour::Outcome::CloseAfterStatus) {
            s.push_back(close());
            return s;
        }

        lines.prepend(QStringLiteral("Velquarin Terminal-Simulator"));
        lines += {padLine(QStringLiteral("Datum"), stamp),
                  padLine(QStringLiteral("Terminal-ID"), QString::number(status.terminalId)),
                  padLine(QStringLiteral("Beleg-Nr."), QStringLiteral("%1").arg(status.receiptNumber, 4, 10, QLatin1Char('0'))),
                  padLine(QStringLiteral("Trace-Nr."), QStringLiteral("%1").arg(status.traceNumber, 6, 10, QLatin1Char('0')))};
        if (status.card)
            lines += {QString::fromLatin1(kCardName), padLine(QStringLiteral("Karte"), QStringLiteral("************1234"))};
        lines += {padLine(QStringLiteral("Betrag EUR"), euros(status.amountCents)),
                  declined ? QStringLiteral("Zahlung ABGELEHNT") : QStringLiteral("Zahlung AKZEPTIERT"),
                  QStringLiteral("Vielen Dank für Ihren Einkauf")};
        if (m_behaviour.longFrames) {
            // Ruled lines make the block longer than one short APDU can hold.
            for (int i = 0; i < 4; ++i)
                lines.append(QString(32, u'-'));
            s.push_back(send(printTextBlock(lines)));
        } else {
            for (const QString &line : std::as_const(lines))
                s.push_back(send(printLine(line)));
            // The last line flag (attribute 81) on an empty line ends the receipt.
            s.push_back(send(apdu(0x06, 0xD1, QByteArray(1, '\x81'))));
        }
        // A plain decline ends in an abort with the code. The other kind ends in the same
        // completion as an approval, so only the result code in the status tells the till that the
        // payment failed.
        if (outcome == ZvtSimBehaviour::Outcome::Decline)
            s.push_back(send(apdu(0x06, 0x1E, QByteArray(1, char(code)))));
        else
            s.push_back(send(apdu(0x06, 0x0F, QByteArray::fromHex("2700"))));
        return m_behaviour.writes == ZvtSimBehaviour::Writes::Pairs ? paired(std::move(s)) : s;
    }

    ZvtSimulator &m_sim;
    QTcpSocket *m_socket;
    QByteArray m_rx;
    std::deque<Apdu> m_commands;
    // What is left to do for the current command; emptying it is how a transaction is abandoned.
    std::deque<Step> m_script;
    // Kept for the whole script, because runNext() reads the write mode again for each frame.
    ZvtSimBehaviour m_behaviour;
    State m_state = State::Idle;
    int m_acksWanted = 0;
    int m_acksGot = 0;
    bool m_acksLost = false;
    // Shared by pauses and the acknowledgement limit, which works because a script does only one
    // of them at a time.
    QTimer m_timer;
    QTimer m_byteTimer;
    QByteArray m_pendingBytes;
};

ZvtSimulator::ZvtSimulator(Options options, QObject *parent) : QObject(parent), m_options(std::move(options))
{
    loadJournal();
    loadNumbers();
}

// A terminal remembers its charges across a restart as it remembers its
// numbers: a charge taken before it can still be reversed (or counted at the
// end of day) after it. A line that does not read is left out.
void ZvtSimulator::loadJournal()
{
    if (m_options.journalPath.isEmpty())
        return;
    QFile journal(m_options.journalPath);
    if (!journal.open(QIODevice::ReadOnly))
        return;
    while (!journal.atEnd()) {
        if (const auto entry = ZvtJournalEntry::fromJson(QJsonDocument::fromJson(journal.readLine()).object()))
            m_journal.append(*entry);
    }
}

// Derived from the journal's path, so each journal has its own numbers file; an empty path means
// nothing is kept.
QString ZvtSimulator::numbersPath() const
{
    return m_options.journalPath.isEmpty() ? QString() : m_options.journalPath + QStringLiteral(".numbers.json");
}

// A terminal's receipt and trace numbers go on across its restarts: the
// back office refuses a receipt number it has booked before. They are kept
// beside the journal; a journal written before they were kept gives its
// highest numbers.
void ZvtSimulator::loadNumbers()
{
    if (m_options.journalPath.isEmpty())
        return;
    QFile kept(numbersPath());
    // This file comes before the journal because it also knows numbers that were used without a
    // booking. After the receipt numbers have wrapped, the journal's highest number is no longer
    // the latest either.
    if (kept.open(QIODevice::ReadOnly)) {
        const QJsonObject numbers = QJsonDocument::fromJson(kept.readAll()).object();
        m_receiptCounter = numbers.value(QStringLiteral("receiptNumber")).toInt();
        m_traceCounter = numbers.value(QStringLiteral("traceNumber")).toInt();
        return;
    }
    QFile journal(m_options.journalPath);
    if (!journal.open(QIODevice::ReadOnly))
        return;
    while (!journal.atEnd()) {
        const QJsonObject entry = QJsonDocument::fromJson(journal.readLine()).object();
        // Fields that cannot be read count as 0 and so leave the maximum as it is.
        m_receiptCounter = std::max(m_receiptCounter, entry.value(QStringLiteral("receiptNumber")).toInt());
        m_traceCounter = std::max(m_traceCounter, entry.value(QStringLiteral("traceNumber")).toInt());
    }
}

void ZvtSimulator::keepNumbers() const
{
    if (m_options.journalPath.isEmpty())
        return;
    // QSaveFile writes to a temporary file and puts it in place on commit, so an interrupted write
    // leaves the previous numbers readable.
    QSaveFile file(numbersPath());
    if (!file.open(QIODevice::WriteOnly))
        return;
    const QJsonObject numbers{{QStringLiteral("receiptNumber"), m_receiptCounter},
                              {QStringLiteral("traceNumber"), m_traceCounter}};
    file.write(QJsonDocument(numbers).toJson(QJsonDocument::Compact));
    if (!file.commit())
        std::fprintf(stderr, "[ZvtSim] Belegnummern nicht gespeichert: %s\n", qPrintable(file.errorString()));
}

ZvtSimulator::ZvtSimulator(QObject *parent) : ZvtSimulator(Options{}, parent) {}

ZvtSimulator::~ZvtSimulator() = default;

bool ZvtSimulator::listen(quint16 port, const QHostAddress &address)
{
    // Created and connected once, so calling this again does not make two handlers answer the same
    // connection.
    if (!m_server) {
        m_server = new QTcpServer(this);
        connect(m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server->nextPendingConnection()) {
                ++m_connections;
                // No pointer is kept: the connection is a child of the simulator and deletes
                // itself when the link ends.
                new SimConnection(*this, socket);
            }
        });
    }
    return m_server->listen(address, port);
}

// Listening on port 0 lets the system choose, and this then tells which port it chose. Before
// listen() the answer is 0.
quint16 ZvtSimulator::port() const { return m_server ? m_server->serverPort() : 0; }

bool ZvtSimulator::listenControl(quint16 port, const QHostAddress &address)
{
    if (!m_control) {
        m_control = new QTcpServer(this);
        connect(m_control, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_control->nextPendingConnection()) {
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    // Only whole lines are taken; a started one stays in the socket until its end
                    // arrives.
                    while (socket->canReadLine())
                        socket->write(handleControlLine(QString::fromUtf8(socket->readLine()).trimmed()).toUtf8() + '\n');
                    if (socket->bytesAvailable() > 4096)  // no line end in sight
                        socket->abort();
                });
            }
        });
    }
    return m_control->listen(address, port);
}

quint16 ZvtSimulator::controlPort() const { return m_control ? m_control->serverPort() : 0; }

QString ZvtSimulator::handleControlLine(const QString &line)
{
    // Only the command word ignores case; words such as ack or silent must be in lower case.
    // Replies are one line starting with ok or error, except for the journal, which puts its
    // entries before the closing ok line.
    const QString command = line.section(u' ', 0, 0).toLower();
    const QString rest = line.section(u' ', 1).trimmed();
    QString error;
    if (command == u"next" || command == u"default") {
        const auto behaviour = ZvtSimBehaviour::parse(rest, &error);
        // parse() accepts empty text as the defaults, so a missing behaviour has to be caught
        // here.
        if (!behaviour || rest.isEmpty())
            return QStringLiteral("error: ") + (error.isEmpty() ? QStringLiteral("Verhalten fehlt") : error);
        if (command == u"next")
            queueBehaviour(*behaviour);
        else
            setDefaultBehaviour(*behaviour);
        return QStringLiteral("ok ") + command + u' ' + rest;
    }
    if (command == u"registration") {
        if (rest == u"ack")
            m_registration = RegistrationAnswer::Ack;
        else if (rest == u"nack")
            m_registration = RegistrationAnswer::Nack;
        else if (rest == u"silent")
            m_registration = RegistrationAnswer::Silent;
        else
            return QStringLiteral("error: registration ack|nack|silent");
        return QStringLiteral("ok registration ") + rest;
    }
    if (command == u"repeat-receipt") {
        if (rest == u"answer")
            m_repeatReceipt = RepeatReceiptAnswer::Answer;
        else if (rest == u"silent")
            m_repeatReceipt = RepeatReceiptAnswer::Silent;
        else if (rest == u"close")
            m_repeatReceipt = RepeatReceiptAnswer::Close;
        else
            return QStringLiteral("error: repeat-receipt answer|silent|close");
        return QStringLiteral("ok repeat-receipt ") + rest;
    }
    if (command == u"journal") {
        QStringList out;
        for (const ZvtJournalEntry &e : std::as_const(m_journal))
            out.append(QString::fromUtf8(QJsonDocument(e.toJson()).toJson(QJsonDocument::Compact)));
        out.append(QStringLiteral("ok %1 charges, %2 not reversed").arg(chargeCount()).arg(openChargeCount()));
        return out.join(u'\n');
    }
    if (command == u"reset") {
        // Puts back only the settings; the journal, the numbers and an approval still held back
        // stay as they are.
        m_queue.clear();
        m_default = {};
        m_registration = RegistrationAnswer::Ack;
        m_repeatReceipt = RepeatReceiptAnswer::Answer;
        return QStringLiteral("ok reset");
    }
    return QStringLiteral("error: next BEHAVIOUR | default BEHAVIOUR | registration ack|nack|silent | "
                          "repeat-receipt answer|silent|close | journal | reset");
}

ZvtSimBehaviour ZvtSimulator::takeBehaviour()
{
    // Queued behaviours serve one command each, in the order given. The default is copied and
    // stays for as many commands as come after.
    if (m_queue.empty())
        return m_default;
    ZvtSimBehaviour b = m_queue.front();
    m_queue.pop_front();
    return b;
}

void ZvtSimulator::record(ZvtJournalEntry entry)
{
    // Memory comes first, so a journal file that cannot be opened does not stop the entry from
    // counting in this run. The signal goes out last, when listeners can already find the entry.
    m_journal.append(entry);
    std::printf("[ZvtSim] %s %s EUR (Beleg %d)\n", qPrintable(entry.kind), qPrintable(euros(entry.amountCents)),
                entry.receiptNumber);
    // Output into a pipe is buffered, and without the flush a reading program would see the line
    // late.
    std::fflush(stdout);
    if (!m_options.journalPath.isEmpty()) {
        QFile file(m_options.journalPath);
        // One JSON object per line, appended; loadJournal() reads the file back line by line.
        if (file.open(QIODevice::Append | QIODevice::WriteOnly))
            file.write(QJsonDocument(entry.toJson()).toJson(QJsonDocument::Compact) + '\n');
    }
    emit journalChanged();
}

std::optional<ZvtJournalEntry> ZvtSimulator::openCharge(int receiptNumber) const
{
    // Goes through the journal in order because receipt numbers repeat after 9999. A reversal
    // clears the charge before it, and a later charge with the same number counts as open again.
    std::optional<ZvtJournalEntry> found;
    for (const ZvtJournalEntry &e : m_journal) {
        if (e.kind == u"charge" && e.receiptNumber == receiptNumber)
            found = e;
        else if (e.kind == u"reversal" && found && e.reversedReceipt == receiptNumber)
            found.reset();
    }
    return found;
}

int ZvtSimulator::chargeCount() const
{
    return int(std::count_if(m_journal.cbegin(), m_journal.cend(), [](const auto &e) { return e.kind == u"charge"; }));
}

// The subtraction works out because scriptFor() books a reversal only for a charge that is still
// open, so each one takes away exactly one charge.
int ZvtSimulator::openChargeCount() const
{
    int reversals = 0;
    for (const ZvtJournalEntry &e : m_journal)
        reversals += e.kind == u"reversal";
    return chargeCount() - reversals;
}

int ZvtSimulator::nextReceiptNumber()
{
    // Runs from 1 to 9999 and then back to 1, since 9999 % 9999 + 1 is 1. That fits the four BCD
    // digits of the field and keeps 0 free for "none issued yet". Saving before the return keeps a
    // restart from giving the number out again.
    m_receiptCounter = m_receiptCounter % 9999 + 1;
    keepNumbers();
    return m_receiptCounter;
}

int ZvtSimulator::nextTraceNumber()
{
    // Same scheme with six digits, the width of the trace field: 999999 is followed by 1.
    m_traceCounter = m_traceCounter % 999999 + 1;
    keepNumbers();
    return m_traceCounter;
}

}  // namespace velquarin::sim
