#pragma once
#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTcpSocket>

#include <optional>

namespace velquarin::sim {

// What the virtual card presents.
struct VirtualCardProfile {
    QByteArray identifier;                  // answered to GET DATA (FF CA 00 00)
    bool type4 = true;                      // carries the NDEF application
    std::optional<QByteArray> ndefMessage;  // the NDEF file's message; none: an empty file
    // Counting from 0, the APDU with this number is not answered: the card
    // leaves the field instead (a card pulled away mid-read). -1: never.
    int leaveAtApdu = -1;

    // A Type 4 tag whose first record is an NDEF text record.
    static VirtualCardProfile withText(const QByteArray &identifier, const QString &text,
                                       const QByteArray &language = "de");
};

// The card's answers to command APDUs: GET DATA for the identifier, SELECT of
// the NDEF application and its two files, READ BINARY. Everything else is
// refused with a status word.
class Type4TagCard {
public:
    explicit Type4TagCard(VirtualCardProfile profile);
    // The ATR of a contactless ISO 14443-4 card as a PC/SC reader builds it.
    static QByteArray atr();
    // The response APDU (data and status word).
    QByteArray respond(const QByteArray &apdu);
    // Bytes a single READ BINARY answers at most (the capability container's MLe).
    static constexpr int kMaxRead = 0x3B;

private:
    enum class File { None, CapabilityContainer, Ndef };
    VirtualCardProfile m_profile;
    bool m_applicationSelected = false;
    File m_file = File::None;
    QByteArray m_cc;
    QByteArray m_ndefFile;
};

// A card in the field of vpcd's virtual reader: inserting it connects to the
// driver's port, removing it closes the connection. Frames on the socket are
// a two-byte big-endian length and the payload; a one-byte payload is a
// reader control (0 power off, 1 power on, 2 reset, 4 ATR request; only the
// ATR request is answered), a longer one a command APDU.
//
// pcscd looks at the virtual reader's slot a few times a second: a card
// taken away and another laid on within one look would be the old card to
// pcscd, which then fails to talk to it. A card laid on while another lies
// there therefore takes the old one away first and comes after a pause that
// pcscd cannot miss.
class VirtualNfcCard : public QObject {
    Q_OBJECT
public:
    explicit VirtualNfcCard(quint16 vpcdPort, QString host = QStringLiteral("127.0.0.1"), QObject *parent = nullptr);
    ~VirtualNfcCard() override;

    void insert(const VirtualCardProfile &profile);
    void remove();
    bool isInserted() const;
    // pcscd has powered the card inserted last (it asked for the ATR): from
    // now on a scan reads it.
    bool isPowered() const { return isInserted() && m_powered; }
    // The gap between taking a card away and laying the next one on.
    static constexpr int kSwapPauseMs = 1200;
    // Command APDUs received since the last insert.
    int apduCount() const { return m_apdus; }

signals:
    void inserted();
    void powered();
    void removed();

private:
    void connectCard();
    void onReadyRead();
    void send(const QByteArray &payload);

    quint16 m_port;
    QString m_host;
    QPointer<QTcpSocket> m_socket;
    std::optional<Type4TagCard> m_card;
    int m_leaveAt = -1;
    int m_apdus = 0;
    bool m_powered = false;
    quint64 m_insertion = 0;  // a pending insert after a swap pause belongs to this insertion
    QByteArray m_buffer;
};

}  // namespace velquarin::sim
