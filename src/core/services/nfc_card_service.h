#pragma once
#include <QObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

#include "platform/nfc_reader.h"

namespace velquarin {

// A card read over NFC: its number, never empty.
struct NfcScanResult {
    QString cardNumber;
};

// Reads the number of a customer card from an NFC tag. Keeps no state
// between scans; one scan runs at a time (the reader has one pair of handlers).
class NfcCardService : public QObject {
    Q_OBJECT
public:
    static const QString kNotAvailableMessage;     // "NFC ist auf diesem Gerät nicht verfügbar."
    static const QString kSessionFailedMessage;    // "NFC-Session konnte nicht gestartet werden."
    static const QString kNoNumberPrompt;          // "Kartennummer konnte nicht gelesen werden."
    static const QString kReadFailurePrompt;       // "Lesefehler"

    explicit NfcCardService(NfcReader &reader, QObject *parent = nullptr);
    ~NfcCardService() override;

    // The reader's availability; any failure gives false.
    QCoro::Task<bool> isAvailable();
    // Waits for the first tag and answers its card number, or nothing.
    // `onError` is called for the failures a caller must show: no NFC here,
    // the reading could not start, and a card whose number cannot be taken
    // (extractCardNumber's reason, e.g. "Kennung länger als 8 Bytes"); every
    // other failure (a card taken away mid-read) ends in nothing. No time
    // limit: it waits until a tag or a reader error comes. A scan started
    // while one waits ends the waiting one with nothing.
    QCoro::Task<std::optional<NfcScanResult>> scanOnce(std::function<void(const QString &)> onError);

    // The card number a tag carries: the text of a first NDEF text record
    // (bytes taken as Latin-1, trimmed), else the first present identifier
    // folded into a signed 64-bit number. Throws DomainError (an unreadable
    // card) when the text record's language code runs past its payload, its
    // text holds a control character (NUL included), or the identifier is
    // longer than the 8 bytes the number holds.
    static std::optional<QString> extractCardNumber(const NfcTag &tag);

private:
    struct Pending;
    QCoro::Task<void> handleTag(NfcTag tag, std::shared_ptr<Pending> pending);

    NfcReader &m_reader;
    std::shared_ptr<Pending> m_pending;
};

}  // namespace velquarin
