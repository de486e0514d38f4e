/*
 * Plays an NFC Forum Type 4 tag to a virtual reader over TCP. A profile supplies the identifier
 * and the NDEF message, Type4TagCard turns each command APDU into one response, and VirtualNfcCard
 * owns the socket and cuts the incoming bytes into length-prefixed frames. The connection stands
 * for the card lying on the reader: opening it emits inserted, losing it emits removed. The reader
 * has to ask for the ATR before the card counts as powered.
 */
#include "virtual_nfc_card.h"

#include "platform/nfc_reader.h"

#include <QTimer>

namespace velquarin::sim {

namespace {
// The length is explicit because the name contains zero bytes, where a plain C string would end.
const QByteArray kNdefApplication("\xD2\x76\x00\x00\x85\x01\x01", 7);
constexpr quint16 kCcFile = 0xE103;
constexpr quint16 kNdefFile = 0xE104;
constexpr int kNdefFileSize = 1024;

QByteArray sw(quint16 word) { return QByteArray().append(char(word >> 8)).append(char(word & 0xFF)); }
// char may be signed, so a byte such as 0xD2 has to become unsigned before it is compared or
// shifted.
quint8 at(const QByteArray &b, int i) { return quint8(b.at(i)); }
}  // namespace

VirtualCardProfile VirtualCardProfile::withText(const QByteArray &identifier, const QString &text,
                                                const QByteArray &language)
{
    VirtualCardProfile p;
    p.identifier = identifier;
    p.ndefMessage = encodeNdefMessage({makeNdefTextRecord(text, language)});
    return p;
}

// Builds both files once, so reads only slice them. The container's parts add up to the 15 bytes
// (0x000F) announced in its first two. A profile without a message gives an NDEF file holding just
// the length 0.
Type4TagCard::Type4TagCard(VirtualCardProfile profile) : m_profile(std::move(profile))
{
    const QByteArray message = m_profile.ndefMessage.value_or(QByteArray());
    // The two extra bytes are the length prefix: a 1500-byte message announces 1502, a short one
    // the minimum of 1024.
    const int fileSize = std::max(kNdefFileSize, int(message.size()) + 2);
    m_cc = QByteArray("\x00\x0F\x20", 3);
    m_cc.append(char(0x00)).append(char(kMaxRead));  // MLe
    m_cc.append(char(0x00)).append(char(0x34));      // MLc
    m_cc.append(char(0x04)).append(char(0x06));      // NDEF file control TLV
    m_cc.append(char(kNdefFile >> 8)).append(char(kNdefFile & 0xFF));
    m_cc.append(char(fileSize >> 8)).append(char(fileSize & 0xFF));
    m_cc.append(char(0x00)).append(char(0xFF));  // read granted, write refused
    m_ndefFile.append(char(message.size() >> 8)).append(char(message.size() & 0xFF)).append(message);
}

QByteArray Type4TagCard::atr()
{
    // TS, T0 (TD1 follows, no historical bytes), TD1 (TD2 follows, T=0),
    // TD2 (T=1), TCK.
    return QByteArray("\x3B\x80\x80\x01\x01", 5);
}

QByteArray Type4TagCard::respond(const QByteArray &apdu)
{
    if (apdu.size() < 4)
        return sw(0x6700);
    const quint8 cla = at(apdu, 0), ins = at(apdu, 1), p1 = at(apdu, 2), p2 = at(apdu, 3);
    // Must come before the class check, which would refuse 0xFF. It needs no selected application,
    // so a plain card gives its identifier too.
    if (cla == 0xFF && ins == 0xCA) {
        if (p1 != 0x00 || m_profile.identifier.isEmpty())
            return sw(0x6A81);
        return m_profile.identifier + sw(0x9000);
    }
    if (cla != 0x00)
        return sw(0x6E00);
    if (ins == 0xA4) {
        if (apdu.size() < 5 || apdu.size() < 5 + at(apdu, 4))
            return sw(0x6700);
        const QByteArray data = apdu.mid(5, at(apdu, 4));
        if (p1 == 0x04) {
            // Selecting by name closes the open file even when the name is then refused.
            m_file = File::None;
            m_applicationSelected = m_profile.type4 && data == kNdefApplication;
            return sw(m_applicationSelected ? 0x9000 : 0x6A82);
        }
        if (p1 == 0x00 && data.size() == 2 && m_applicationSelected) {
            const quint16 id = quint16((at(data, 0) << 8) | at(data, 1));
            // An unknown id also closes the file selected before, so a following read gets 0x6986.
            m_file = id == kCcFile ? File::CapabilityContainer : id == kNdefFile ? File::Ndef : File::None;
            return sw(m_file == File::None ? 0x6A82 : 0x9000);
        }
        return sw(0x6A82);
    }
    if (ins == 0xB0) {
        if (m_file == File::None)
            return sw(0x6986);
        const QByteArray &file = m_file == File::CapabilityContainer ? m_cc : m_ndefFile;
        const int offset = (p1 << 8) | p2;
        int length = apdu.size() > 4 ? at(apdu, 4) : 256;
        if (length == 0)
            length = 256;
        // An offset exactly at the end is allowed and returns no data with 0x9000; reads running
        // past the end are cut short by mid().
        if (offset > file.size())
            return sw(0x6B00);
        return file.mid(offset, std::min(length, kMaxRead)) + sw(0x9000);
    }
    return sw(0x6D00);
}

VirtualNfcCard::VirtualNfcCard(quint16 vpcdPort, QString host, QObject *parent)
    : QObject(parent), m_port(vpcdPort), m_host(std::move(host))
{
}

VirtualNfcCard::~VirtualNfcCard()
{
    if (m_socket) {
        // Cut off first, so that abort() cannot call back into an object being destroyed.
        m_socket->disconnect(this);
        m_socket->abort();
        delete m_socket;
    }
}

bool VirtualNfcCard::isInserted() const { return m_socket && m_socket->state() == QAbstractSocket::ConnectedState; }

void VirtualNfcCard::insert(const VirtualCardProfile &profile)
{
    // Has to be read before remove(), which clears m_socket.
    const bool swap = m_socket != nullptr;
    remove();
    m_card.emplace(profile);
    m_leaveAt = profile.leaveAtApdu;
    m_apdus = 0;
    m_buffer.clear();
    // Any later insert or remove raises the counter, so a pending timer finds a different number
    // and does nothing.
    const quint64 insertion = ++m_insertion;
    if (!swap)
        return connectCard();
    QTimer::singleShot(kSwapPauseMs, this, [this, insertion] {
        if (insertion == m_insertion)
            connectCard();
    });
}

void VirtualNfcCard::connectCard()
{
    auto *socket = new QTcpSocket(this);
    m_socket = socket;
    connect(socket, &QTcpSocket::connected, this, &VirtualNfcCard::inserted);
    connect(socket, &QTcpSocket::readyRead, this, &VirtualNfcCard::onReadyRead);
    connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
        if (m_socket == socket) {
            m_socket = nullptr;
            socket->deleteLater();
            emit removed();
        }
    });
    // A refused connection never reaches disconnected, so it is reported here. Whichever handler
    // runs first clears m_socket, which keeps the other from emitting removed again.
    connect(socket, &QTcpSocket::errorOccurred, this, [this, socket](QAbstractSocket::SocketError) {
        if (m_socket == socket && socket->state() != QAbstractSocket::ConnectedState) {
            m_socket = nullptr;
            socket->deleteLater();
            emit removed();
        }
    });
    socket->connectToHost(m_host, m_port);
}

void VirtualNfcCard::remove()
{
    ++m_insertion;  // a card waiting for its swap pause is not laid on
    m_powered = false;
    if (!m_socket)
        return;
    QTcpSocket *socket = m_socket;
    m_socket = nullptr;
    // Disconnected before abort(), so removed is emitted once, below. deleteLater() is needed
    // because onReadyRead can get here from the socket's own signal.
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
    emit removed();
}

void VirtualNfcCard::send(const QByteArray &payload)
{
    if (!m_socket)
        return;
    QByteArray frame;
    frame.append(char(payload.size() >> 8)).append(char(payload.size() & 0xFF)).append(payload);
    m_socket->write(frame);
}

void VirtualNfcCard::onReadyRead()
{
    if (!m_socket)
        return;
    m_buffer.append(m_socket->readAll());
    // One read may bring several frames or part of one; an incomplete frame stays in the buffer
    // until the rest arrives.
    while (m_buffer.size() >= 2 && m_card) {
        const int length = (at(m_buffer, 0) << 8) | at(m_buffer, 1);
        if (m_buffer.size() < 2 + length)
            return;
        const QByteArray payload = m_buffer.mid(2, length);
        m_buffer.remove(0, 2 + length);
        if (payload.size() == 1) {
            if (at(payload, 0) == 0x04) {
                send(Type4TagCard::atr());
                // The ATR may be requested repeatedly, but powered is emitted once per insertion.
                if (!m_powered) {
                    m_powered = true;
                    emit powered();
                }
            }
            continue;  // power off, power on and reset need no answer
        }
        if (payload.isEmpty())
            continue;
        // Counts APDUs only, from 0: with m_leaveAt at 2, two are answered and the card leaves on
        // the third without a reply.
        if (m_apdus++ == m_leaveAt) {
            remove();
            return;
        }
        send(m_card->respond(payload));
    }
}

}  // namespace velquarin::sim
