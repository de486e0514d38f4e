#pragma once
#include <QByteArray>
#include <QObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace velquarin {

// One record of an NDEF message as the tag stores it.
struct NdefRecord {
    int typeNameFormat = 0;  // 1 = NFC Forum well-known type
    QByteArray type;
    QByteArray payload;
};

// What a reader learned about a tag when it was discovered. Each identifier
// is present only for a tag of that technology.
struct NfcTag {
    std::optional<std::vector<NdefRecord>> ndefMessage;
    std::optional<QByteArray> nfcAIdentifier;
    std::optional<QByteArray> nfcBApplicationData;
    std::optional<QByteArray> nfcFIdentifier;
    std::optional<QByteArray> nfcVIdentifier;
};

// Starting to read failed (no reader service, no reader).
class NfcReaderError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The device's NFC tag reader. One reading session at a time: starting a new
// one takes the handlers over from a running one, whose handlers are never
// called again. A session ends after the first tag (read or not) or the
// first reading error; the handlers run on the thread that started it.
class NfcReader : public QObject {
    Q_OBJECT
public:
    using TagHandler = std::function<void(const NfcTag &)>;
    using ErrorHandler = std::function<void(const QString &)>;

    using QObject::QObject;

    // Whether a reader is there to read with; may throw, which counts as no.
    virtual QCoro::Task<bool> isAvailable() = 0;
    // Completes once reading runs; throws NfcReaderError when it cannot start.
    virtual QCoro::Task<void> startReading(TagHandler onTag, ErrorHandler onError) = 0;
    // Ends the session. `errorText` is what the reader would show in its own
    // prompt; a desktop reader has none and only logs it.
    virtual QCoro::Task<void> stopReading(std::optional<QString> errorText = std::nullopt) = 0;
};

// The contactless reader on Linux: PC/SC through pcscd. A tag is read by its
// NFC-A identifier and, for an NFC Forum Type 4 tag, its NDEF message.
std::unique_ptr<NfcReader> makePcscNfcReader();

// Parses the records of an NDEF message; throws std::runtime_error on a
// message that runs past its end or breaks the record chain.
std::vector<NdefRecord> parseNdefMessage(const QByteArray &message);
// Builds the bytes of a message (for the virtual card of the tests and the demo).
QByteArray encodeNdefMessage(const std::vector<NdefRecord> &records);
// An NDEF text record: status byte with the language length, language, UTF-8 text.
NdefRecord makeNdefTextRecord(const QString &text, const QByteArray &language = "de");

}  // namespace velquarin
