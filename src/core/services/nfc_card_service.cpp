/*
 * Turns one NFC scan into a card number, bridging the reader's callbacks to a call that can be
 * awaited. scanOnce() starts the reader and waits on a shared Pending; a tag goes to handleTag(),
 * which gets the number from extractCardNumber(), stops the reader and then completes the Pending.
 * A reader error, a failed start, a newer scan or the end of the service completes it without a
 * value. m_pending names the latest scan, while each coroutine and handler keeps its own pointer
 * to the Pending it serves.
 */
#include "services/nfc_card_service.h"

#include "error/domain_error.h"
#include "utils/async.h"
#include "utils/logging.h"

#include <QPointer>

#include <algorithm>

VQ_LOGGER(lcNfc, "NfcCardService")

namespace velquarin {

const QString NfcCardService::kNotAvailableMessage = QStringLiteral("NFC ist auf diesem Gerät nicht verfügbar.");
const QString NfcCardService::kSessionFailedMessage = QStringLiteral("NFC-Session konnte nicht gestartet werden.");
const QString NfcCardService::kNoNumberPrompt = QStringLiteral("Kartennummer konnte nicht gelesen werden.");
const QString NfcCardService::kReadFailurePrompt = QStringLiteral("Lesefehler");

namespace {
// Q_OBJECT in a .cpp file needs the .moc include at the end of this file; without it the signal
// has no body.
class CompletionSignal : public QObject {
    Q_OBJECT
signals:
    void completed();
};
}  // namespace

// The one-shot completion of a scan: the first value wins.
struct NfcCardService::Pending {
    CompletionSignal signal;
    bool done = false;
    std::optional<NfcScanResult> value;
    std::function<void(const QString &)> onError;  // the caller's, for a card it cannot read

    void complete(std::optional<NfcScanResult> result)
    {
        if (done)
            return;
        // The flag and the value are set before the signal goes out, since a waiting scan may
        // resume inside the emit and read them at once.
        done = true;
        value = std::move(result);
        emit signal.completed();
    }
};

NfcCardService::NfcCardService(NfcReader &reader, QObject *parent) : QObject(parent), m_reader(reader) {}

// Releases a scan still waiting for its tag, which would otherwise not resume.
NfcCardService::~NfcCardService()
{
    if (m_pending)
        m_pending->complete(std::nullopt);
}

// A reader that throws while asked counts as not available, so scanOnce() needs to handle just one
// kind of refusal.
QCoro::Task<bool> NfcCardService::isAvailable()
{
    bool available = false;
    try {
        available = co_await m_reader.isAvailable();
    } catch (...) {
        available = false;
    }
    co_return available;
}

QCoro::Task<std::optional<NfcScanResult>> NfcCardService::scanOnce(std::function<void(const QString &)> onError)
{
    // The service may be destroyed during any co_await below, so self is checked before a member
    // is touched again.
    QPointer<NfcCardService> self(this);
    const bool available = co_await isAvailable();
    if (!self)
        co_return std::nullopt;
    if (!available) {
        if (onError)
            onError(kNotAvailableMessage);
        co_return std::nullopt;
    }

    // The reader keeps one pair of handlers: a scan still waiting would never
    // hear of its tag again, so it ends now instead of waiting for ever.
    if (m_pending)
        m_pending->complete(std::nullopt);
    auto pending = std::make_shared<Pending>();
    pending->onError = onError;
    m_pending = pending;

    // A tag that comes after the scan has ended is dropped. Two tags in quick succession may both
    // reach handleTag(); complete() then keeps the first result.
    NfcReader::TagHandler onTag = [this, self, pending](const NfcTag &tag) {
        if (self && !pending->done)
            runDetached(handleTag(tag, pending));
    };
    // An error of the running session ends the scan with no value and is only logged; onError is
    // not called for it.
    NfcReader::ErrorHandler onReaderError = [pending](const QString &error) {
        qCDebug(lcNfc).noquote() << "Session-Fehler:" << error;
        pending->complete(std::nullopt);
    };

    QString startError;
    try {
        co_await m_reader.startReading(std::move(onTag), std::move(onReaderError));
    } catch (const std::exception &e) {
        startError = QString::fromUtf8(e.what());
        if (startError.isEmpty())
            startError = QStringLiteral("unbekannt");
    }
    if (!startError.isEmpty()) {
        qCDebug(lcNfc).noquote() << "startSession fehlgeschlagen:" << startError;
        pending->complete(std::nullopt);
        // During the wait a newer scan may have put its own Pending here, and that one must stay.
        if (self && m_pending == pending)
            m_pending.reset();
        if (onError)
            onError(kSessionFailedMessage);
        co_return std::nullopt;
    }

    // The tag or an error may already have come while startReading() was awaited. Its signal has
    // then gone out, and waiting for it now would not end.
    if (!pending->done)
        co_await nextSignal(&pending->signal, &CompletionSignal::completed, kWaitForever);
    if (self && m_pending == pending)
        m_pending.reset();
    std::optional<NfcScanResult> result = pending->value;
    co_return result;
}

// The reader is stopped before the Pending is completed, so on the normal path the session is
// closed by the time scanOnce() returns. If reading the tag or stopping fails, a second stop shows
// the failure prompt and the scan ends with no value.
QCoro::Task<void> NfcCardService::handleTag(NfcTag tag, std::shared_ptr<Pending> pending)
{
    std::optional<QString> number;
    QString failure;
    // A card that answered but whose number cannot be taken (an identifier
    // too long, a broken text record): the waiter who asked is told why.
    QString unreadable;
    try {
        number = extractCardNumber(tag);
    } catch (const DomainError &e) {
        failure = unreadable = QString::fromUtf8(e.what());
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    if (failure.isEmpty()) {
        try {
            const std::optional<QString> prompt = number ? std::nullopt : std::optional<QString>(kNoNumberPrompt);
            co_await m_reader.stopReading(prompt);
        } catch (const std::exception &e) {
            failure = QString::fromUtf8(e.what());
        }
    }
    if (!failure.isEmpty()) {
        if (unreadable.isEmpty())
            qCDebug(lcNfc).noquote() << "Tag-Verarbeitung fehlgeschlagen:" << failure;
        else
            qCWarning(lcNfc).noquote() << "Karte nicht lesbar:" << unreadable;
        try {
            const std::optional<QString> prompt = kReadFailurePrompt;
            co_await m_reader.stopReading(prompt);
        } catch (...) {
        }
        // The caller hears the reason before its scan ends, and not at all if that scan is already
        // over, for instance replaced by a newer one. Failures other than an unreadable card stay
        // in the log.
        if (!unreadable.isEmpty() && !pending->done && pending->onError)
            pending->onError(unreadable);
        pending->complete(std::nullopt);
        co_return;
    }
    if (number)
        pending->complete(NfcScanResult{*number});
    else
        pending->complete(std::nullopt);
}

// A text in the first NDEF record takes precedence; the tag's own identifier is used when there is
// no such text. No value means the tag offered neither, while a DomainError means its data cannot
// be taken as a number.
std::optional<QString> NfcCardService::extractCardNumber(const NfcTag &tag)
{
    if (tag.ndefMessage && !tag.ndefMessage->empty()) {
        const NdefRecord &first = tag.ndefMessage->front();
        if (first.typeNameFormat == 1 && first.type == QByteArray("T") && first.payload.size() > 2) {
            // The low six bits of the first byte give the length of the language code that
            // precedes the text. The payload 02 'd' 'e' '4' '2' gives 2, so the text starts at
            // index 3 and reads "42". A payload ending right after the language code leaves an
            // empty text and falls through to the identifier.
            const int languageLength = quint8(first.payload.at(0)) & 0x3F;
            if (1 + languageLength > first.payload.size())
                throw DomainError("Sprachcode länger als der Textdatensatz");
            const QString text = QString::fromLatin1(first.payload.mid(1 + languageLength)).trimmed();
            // A card number is printable text: a NUL or another control
            // character inside it is a broken record, not part of a number.
            if (std::any_of(text.begin(), text.end(), [](QChar c) { return c.category() == QChar::Other_Control; }))
                throw DomainError("Textdatensatz mit Steuerzeichen");
            if (!text.isEmpty())
                return text;
        }
    }
    // The first identifier present wins, in the order listed. One that is present but empty still
    // ends the search and gives no number.
    const std::optional<QByteArray> *identifier = nullptr;
    for (const auto *candidate :
         {&tag.nfcAIdentifier, &tag.nfcBApplicationData, &tag.nfcFIdentifier, &tag.nfcVIdentifier}) {
        if (candidate->has_value()) {
            identifier = candidate;
            break;
        }
    }
    if (!identifier || (*identifier)->isEmpty())
        return std::nullopt;
    // Eight bytes fill the number: a longer identifier would lose its
    // leading bytes, and two cards would read as one.
    if ((*identifier)->size() > 8)
        throw DomainError("Kennung länger als 8 Bytes");
    // The first byte is the most significant: 04 A2 gives 4 × 256 + 162 = 1186.
    quint64 value = 0;
    for (const char byte : **identifier)
        value = (value << 8) | quint8(byte);
    // Written as a signed number, so eight bytes with the top bit set come out negative: eight
    // times FF gives "-1".
    return QString::number(qint64(value));
}

}  // namespace velquarin

#include "nfc_card_service.moc"
