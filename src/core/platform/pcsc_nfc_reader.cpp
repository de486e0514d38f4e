// The contactless reader over PC/SC (pcscd). Waiting for a card blocks in
// SCardGetStatusChange, so each reading session runs on its own thread with
// its own PC/SC context; SCardCancel wakes it when the session is ended, and
// the outcome is handed to the reader's thread as a queued call.
#include "platform/nfc_reader.h"

#include "utils/logging.h"

#include <QMetaObject>

#include <winscard.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>

VQ_LOGGER(lcPcsc, "PcscNfcReader")

namespace velquarin {
namespace {

QString pcscText(LONG rv) { return QString::fromLatin1(pcsc_stringify_error(rv)); }

// A reading failure of the card in the field (removed mid-read, malformed data).
class TagReadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The readers pcscd knows; an empty list when there are none. Throws
// NfcReaderError when the service cannot be reached.
std::vector<std::string> listReaders(SCARDCONTEXT ctx)
{
    // The first call only asks for the buffer size and the second fills it. The last reader can be
    // unplugged in between, so both calls check for an empty list.
    DWORD size = 0;
    LONG rv = SCardListReaders(ctx, nullptr, nullptr, &size);
    if (rv == SCARD_E_NO_READERS_AVAILABLE)
        return {};
    if (rv != SCARD_S_SUCCESS)
        throw NfcReaderError(pcscText(rv).toStdString());
    std::string buffer(size, '\0');
    rv = SCardListReaders(ctx, nullptr, buffer.data(), &size);
    if (rv == SCARD_E_NO_READERS_AVAILABLE)
        return {};
    if (rv != SCARD_S_SUCCESS)
        throw NfcReaderError(pcscText(rv).toStdString());
    std::vector<std::string> readers;
    // The names lie one after another, each with its own terminator, and an empty name ends the
    // list: "A\0B\0\0" gives A and B.
    for (const char *p = buffer.c_str(); *p; p += std::strlen(p) + 1)
        readers.emplace_back(p);
    return readers;
}

// A card's answer with its last two bytes split off as the status word; 0x9000 means success.
struct Response {
    QByteArray data;
    quint16 sw = 0;
};

// Owns one connection to the card in a reader. It cannot be copied, because a second owner would
// disconnect the same handle again. The context must outlive it.
class CardChannel {
public:
    CardChannel(SCARDCONTEXT ctx, const std::string &reader)
    {
        const LONG rv = SCardConnect(ctx, reader.c_str(), SCARD_SHARE_SHARED, SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1,
                                     &m_card, &m_protocol);
        // Throwing here means that the destructor does not run, so a connection that was never
        // made is not closed.
        if (rv != SCARD_S_SUCCESS)
            throw TagReadError("Verbindung zur Karte fehlgeschlagen: " + pcscText(rv).toStdString());
    }
    ~CardChannel() { SCardDisconnect(m_card, SCARD_LEAVE_CARD); }
    CardChannel(const CardChannel &) = delete;
    CardChannel &operator=(const CardChannel &) = delete;

    Response transmit(const QByteArray &apdu)
    {
        // The header has to match the protocol that SCardConnect settled on with the card.
        const SCARD_IO_REQUEST *pci = m_protocol == SCARD_PROTOCOL_T0 ? SCARD_PCI_T0 : SCARD_PCI_T1;
        // Room for 256 data bytes and the two status bytes.
        unsigned char buffer[258];
        DWORD length = sizeof buffer;
        const LONG rv = SCardTransmit(m_card, pci, reinterpret_cast<const unsigned char *>(apdu.constData()),
                                      DWORD(apdu.size()), nullptr, buffer, &length);
        if (rv != SCARD_S_SUCCESS)
            throw TagReadError("Kartenkommunikation fehlgeschlagen: " + pcscText(rv).toStdString());
        if (length < 2)
            throw TagReadError("Antwort der Karte ohne Statuswort");
        Response r;
        r.data = QByteArray(reinterpret_cast<const char *>(buffer), qsizetype(length - 2));
        r.sw = quint16((buffer[length - 2] << 8) | buffer[length - 1]);
        return r;
    }

    // Returns exactly `length` bytes or throws. A card may send less than asked for, so each round
    // continues from what has arrived. For 300 bytes at offset 2 with a chunk of 255, full answers
    // give 255 bytes from offset 2 and then 45 from offset 257. The chunk must be between 1 and
    // 255, since the wanted length goes out as one byte.
    QByteArray readBinary(int offset, int length, int chunk)
    {
        QByteArray out;
        while (out.size() < length) {
            const int want = std::min(chunk, length - int(out.size()));
            const int at = offset + int(out.size());
            QByteArray apdu("\x00\xB0", 2);
            apdu.append(char(at >> 8)).append(char(at & 0xFF)).append(char(want));
            const Response r = transmit(apdu);
            // An empty answer must fail, or the loop would repeat the same request without end.
            if (r.sw != 0x9000 || r.data.isEmpty() || r.data.size() > want)
                throw TagReadError("Lesen der Karte fehlgeschlagen");
            out.append(r.data);
        }
        return out;
    }

private:
    SCARDHANDLE m_card = 0;
    DWORD m_protocol = 0;
};

// The lengths are given because these commands contain zero bytes, at which a plain string
// conversion would stop.
const QByteArray kGetUid("\xFF\xCA\x00\x00\x00", 5);
const QByteArray kSelectNdefApplication("\x00\xA4\x04\x00\x07\xD2\x76\x00\x00\x85\x01\x01\x00", 13);

QByteArray selectFile(quint16 id)
{
    QByteArray apdu("\x00\xA4\x00\x0C\x02", 5);
    // High byte first: 0xE103 is sent as E1 03.
    return apdu.append(char(id >> 8)).append(char(id & 0xFF));
}

// The NDEF message of an NFC Forum Type 4 tag: capability container, then
// the NDEF file it names. No message when the card is no such tag, or its
// file is empty or not readable; a broken one is a reading failure.
std::optional<std::vector<NdefRecord>> readType4Ndef(CardChannel &card)
{
    // A refusal here only says that the card is of another kind. Once the application is selected,
    // a file that cannot be selected is an error.
    if (card.transmit(kSelectNdefApplication).sw != 0x9000)
        return std::nullopt;
    if (card.transmit(selectFile(0xE103)).sw != 0x9000)
        throw TagReadError("Type-4-Tag ohne Capability Container");
    // The card's own read limit is not known yet, so the 15 bytes are asked for in a single chunk.
    const QByteArray cc = card.readBinary(0, 15, 15);
    const auto byte = [&cc](int i) { return quint8(cc.at(i)); };
    const int maxRead = (byte(3) << 8) | byte(4);
    // Byte 7 must mark an NDEF file block, and its length of at least 6 covers bytes 9 to 14, from
    // which the fields below are taken. A read limit of 0 would leave no usable chunk size.
    if (byte(7) != 0x04 || byte(8) < 6 || maxRead < 1)
        throw TagReadError("Capability Container unlesbar");
    const quint16 fileId = quint16((byte(9) << 8) | byte(10));
    const int maxSize = (byte(11) << 8) | byte(12);
    if (byte(13) != 0x00)
        return std::nullopt;  // reading the NDEF file is not granted
    if (card.transmit(selectFile(fileId)).sw != 0x9000)
        throw TagReadError("NDEF-Datei fehlt");
    // Capped because readBinary sends the wanted length in one byte.
    const int chunk = std::min(maxRead, 255);
    // The file starts with the message length in two bytes; readBinary delivers both or throws, so
    // the two accesses below are in range.
    const QByteArray lengthBytes = card.readBinary(0, 2, chunk);
    const int length = (quint8(lengthBytes.at(0)) << 8) | quint8(lengthBytes.at(1));
    if (length == 0)
        return std::nullopt;
    // The file size includes the two length bytes: a file of 256 bytes holds a message of at most
    // 254.
    if (length > maxSize - 2)
        throw TagReadError("NDEF-Länge größer als die Datei");
    // TagReadError is itself a runtime_error, so it is caught first and passes unchanged. Errors
    // from the parser are turned into TagReadError.
    try {
        return parseNdefMessage(card.readBinary(2, length, chunk));
    } catch (const TagReadError &) {
        throw;
    } catch (const std::runtime_error &e) {
        throw TagReadError(e.what());
    }
}

// A card that refuses the identifier request still gives a tag, just without that field. A failure
// while reading the NDEF message throws, and the identifier already read is lost with it.
NfcTag readTag(SCARDCONTEXT ctx, const std::string &reader)
{
    CardChannel card(ctx, reader);
    NfcTag tag;
    const Response uid = card.transmit(kGetUid);
    if (uid.sw == 0x9000 && !uid.data.isEmpty())
        tag.nfcAIdentifier = uid.data;
    tag.ndefMessage = readType4Ndef(card);
    return tag;
}

// Runs at most one session, with a polling thread and a PC/SC context of its own. Outcomes travel
// from poll through post to deliver, which is back on this object's thread; handlers and the
// generation counter are touched only there.
class PcscNfcReader : public NfcReader {
public:
    // The polling thread uses this object, so it must be joined before the members go.
    ~PcscNfcReader() override { endSession(); }

    QCoro::Task<bool> isAvailable() override
    {
        // A context of its own, so a running session is not disturbed; it is released on both the
        // normal and the error path.
        SCARDCONTEXT ctx = 0;
        const LONG rv = SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &ctx);
        if (rv != SCARD_S_SUCCESS) {
            qCDebug(lcPcsc).noquote() << "pcscd nicht erreichbar:" << pcscText(rv);
            co_return false;
        }
        bool any = false;
        try {
            any = !listReaders(ctx).empty();
        } catch (const NfcReaderError &e) {
            qCDebug(lcPcsc) << "Leser nicht abfragbar:" << e.what();
        }
        SCardReleaseContext(ctx);
        co_return any;
    }

    QCoro::Task<void> startReading(TagHandler onTag, ErrorHandler onError) override
    {
        // Done before the checks, so a start that fails has still ended the previous session.
        endSession();
        SCARDCONTEXT ctx = 0;
        const LONG rv = SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &ctx);
        if (rv != SCARD_S_SUCCESS)
            throw NfcReaderError(pcscText(rv).toStdString());
        std::vector<std::string> readers;
        try {
            readers = listReaders(ctx);
        } catch (...) {
            SCardReleaseContext(ctx);
            throw;
        }
        if (readers.empty()) {
            SCardReleaseContext(ctx);
            throw NfcReaderError("kein Lesegerät");
        }
        // Handlers and session are stored only after the checks have passed; until then the
        // context is released by hand on each failure.
        m_onTag = std::move(onTag);
        m_onError = std::move(onError);
        m_session = std::make_unique<Session>();
        m_session->ctx = ctx;
        const quint64 id = ++m_generation;
        // The plain pointer stays valid for the thread because endSession joins it before deleting
        // the session.
        Session *session = m_session.get();
        m_session->thread = std::thread([this, session, id, readers = std::move(readers)] { poll(session, id, readers); });
        co_return;
    }

    QCoro::Task<void> stopReading(std::optional<QString> errorText) override
    {
        if (errorText)
            qCDebug(lcPcsc).noquote() << "Lesen beendet:" << *errorText;
        endSession();
        co_return;
    }

private:
    struct Session {
        SCARDCONTEXT ctx = 0;
        std::thread thread;
        // Written by the thread that ends the session and read by the polling thread.
        std::atomic<bool> stopping{false};
    };

    // Runs on the session's thread until a card was read, a reading error
    // came, or the session was ended.
    void poll(Session *session, quint64 id, const std::vector<std::string> &readers)
    {
        // The states point into the strings of `readers`, which therefore must live as long as
        // this loop.
        std::vector<SCARD_READERSTATE> states(readers.size());
        for (std::size_t i = 0; i < readers.size(); ++i) {
            states[i] = {};
            states[i].szReader = readers[i].c_str();
            // Makes the first call report the present state at once, so a card already lying on
            // the reader is found.
            states[i].dwCurrentState = SCARD_STATE_UNAWARE;
        }
        for (;;) {
            const LONG rv = SCardGetStatusChange(session->ctx, INFINITE, states.data(), DWORD(states.size()));
            // Checked before anything else, so an ended session posts neither a tag nor an error.
            if (session->stopping || rv == SCARD_E_CANCELLED)
                return;
            if (rv == SCARD_E_TIMEOUT)
                continue;
            if (rv != SCARD_S_SUCCESS)
                return post(id, std::nullopt, pcscText(rv));
            for (std::size_t i = 0; i < states.size(); ++i) {
                const DWORD event = states[i].dwEventState;
                // A mute card is present but does not answer, so it is passed over and waiting
                // goes on.
                if ((event & SCARD_STATE_PRESENT) && !(event & SCARD_STATE_MUTE)) {
                    try {
                        // The first usable card in reader order ends the session, whether reading
                        // it succeeds or throws.
                        return post(id, readTag(session->ctx, readers[i]), {});
                    } catch (const std::exception &e) {
                        return post(id, std::nullopt, QString::fromUtf8(e.what()));
                    }
                }
                if (event & SCARD_STATE_UNKNOWN)
                    return post(id, std::nullopt, QStringLiteral("Lesegerät getrennt"));
                // Handing the seen state back makes the next call block until something differs;
                // otherwise it would return at once, over and over.
                states[i].dwCurrentState = event & ~DWORD(SCARD_STATE_CHANGED);
            }
        }
    }

    // Runs on the polling thread. The call must be queued: deliver ends the session, and a direct
    // call would have the thread join itself.
    void post(quint64 id, std::optional<NfcTag> tag, const QString &error)
    {
        QMetaObject::invokeMethod(
            this, [this, id, tag = std::move(tag), error] { deliver(id, tag, error); }, Qt::QueuedConnection);
    }

    void deliver(quint64 id, const std::optional<NfcTag> &tag, const QString &error)
    {
        // A queued outcome can arrive late. If session 1 posts and is then stopped, the counter
        // stands at 2 and the outcome with id 1 is dropped.
        if (id != m_generation || !m_session)
            return;  // the session was ended or taken over
        // The session is over; its thread has nothing left to do.
        endSession();
        // Moved into locals so that a handler can start a new session, which replaces the members,
        // without destroying the function that is running.
        auto onTag = std::move(m_onTag);
        auto onError = std::move(m_onError);
        if (tag && onTag)
            onTag(*tag);
        else if (!tag && onError)
            onError(error);
    }

    // The order matters: the flag is set before the wait is cancelled, and the thread is joined
    // before the context it uses is released. The new generation then invalidates outcomes still
    // in the event queue. Without a session nothing changes, so repeated calls do no harm.
    void endSession()
    {
        if (!m_session)
            return;
        m_session->stopping = true;
        SCardCancel(m_session->ctx);
        if (m_session->thread.joinable())
            m_session->thread.join();
        SCardReleaseContext(m_session->ctx);
        m_session.reset();
        ++m_generation;
    }

    std::unique_ptr<Session> m_session;
    quint64 m_generation = 0;
    TagHandler m_onTag;
    ErrorHandler m_onError;
};

}  // namespace

std::unique_ptr<NfcReader> makePcscNfcReader() { return std::make_unique<PcscNfcReader>(); }

}  // namespace velquarin
