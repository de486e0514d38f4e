/*
 * Turns the bytes of an NDEF message into records and back, and builds text records that the
 * encoder can take. The parser walks the bytes once with a single position, checking the remaining
 * length before it reads or copies, and throws at the first broken rule instead of returning the
 * records found so far. The encoder sets the begin and end flags from a record's place in the list
 * and writes no record ids. A list without records encodes to no bytes, which the parser rejects.
 */
#include "platform/nfc_reader.h"

namespace velquarin {

namespace {
constexpr quint8 kMessageBegin = 0x80;
constexpr quint8 kMessageEnd = 0x40;
constexpr quint8 kChunked = 0x20;
constexpr quint8 kShortRecord = 0x10;
constexpr quint8 kIdLength = 0x08;

[[noreturn]] void malformed(const char *what) { throw std::runtime_error(std::string("NDEF: ") + what); }
}  // namespace

std::vector<NdefRecord> parseNdefMessage(const QByteArray &message)
{
    std::vector<NdefRecord> records;
    const auto *data = reinterpret_cast<const quint8 *>(message.constData());
    const qsizetype size = message.size();
    qsizetype pos = 0;
    // Guards the reads that follow it, comparing with the bytes left over so that pos + n cannot
    // overflow.
    auto need = [&](qsizetype n) {
        if (n < 0 || size - pos < n)
            malformed("message ends inside a record");
    };
    bool ended = false;
    while (!ended) {
        need(2);
        const quint8 header = data[pos++];
        const bool first = records.empty();
        // The flag must be set on the first record and clear on later ones.
        if (bool(header & kMessageBegin) != first)
            malformed("message-begin flag out of place");
        if (header & kChunked)
            malformed("chunked records are not supported");
        const qsizetype typeLength = data[pos++];
        qsizetype payloadLength = 0;
        if (header & kShortRecord) {
            need(1);
            payloadLength = data[pos++];
        } else {
            need(4);
            // The long form is big-endian: 00 00 01 2C gives 300.
            const quint32 n = (quint32(data[pos]) << 24) | (quint32(data[pos + 1]) << 16) |
                              (quint32(data[pos + 2]) << 8) | quint32(data[pos + 3]);
            pos += 4;
            // Compared while still unsigned, because a value above 2^31 would turn negative in a
            // 32-bit qsizetype.
            if (n > quint32(size))
                malformed("payload longer than the message");
            payloadLength = qsizetype(n);
        }
        qsizetype idLength = 0;
        if (header & kIdLength) {
            need(1);
            idLength = data[pos++];
        }
        need(typeLength);
        NdefRecord record;
        record.typeNameFormat = header & 0x07;
        record.type = message.mid(pos, typeLength);
        pos += typeLength;
        need(idLength);
        // The id is stepped over, not kept.
        pos += idLength;
        need(payloadLength);
        record.payload = message.mid(pos, payloadLength);
        pos += payloadLength;
        records.push_back(std::move(record));
        // Without an end flag the loop goes on until need(2) throws at the end of the data.
        ended = header & kMessageEnd;
    }
    if (pos != size)
        malformed("bytes after the last record");
    return records;
}

QByteArray encodeNdefMessage(const std::vector<NdefRecord> &records)
{
    QByteArray out;
    for (std::size_t i = 0; i < records.size(); ++i) {
        const NdefRecord &r = records[i];
        const bool shortRecord = r.payload.size() < 256;
        // A lone short record of type format 1 gets 0x80 + 0x40 + 0x10 + 0x01 = 0xD1.
        quint8 header = quint8(r.typeNameFormat & 0x07);
        if (i == 0)
            header |= kMessageBegin;
        if (i + 1 == records.size())
            header |= kMessageEnd;
        if (shortRecord)
            header |= kShortRecord;
        out.append(char(header));
        out.append(char(quint8(r.type.size())));
        if (shortRecord) {
            out.append(char(quint8(r.payload.size())));
        } else {
            const auto n = quint32(r.payload.size());
            out.append(char(n >> 24)).append(char(n >> 16)).append(char(n >> 8)).append(char(n));
        }
        out.append(r.type).append(r.payload);
    }
    return out;
}

NdefRecord makeNdefTextRecord(const QString &text, const QByteArray &language)
{
    NdefRecord r;
    r.typeNameFormat = 1;
    r.type = QByteArray("T");
    // The low six bits hold the language length and a clear top bit means UTF-8: "de" with "Hi"
    // gives 02 64 65 48 69.
    r.payload.append(char(quint8(language.size() & 0x3F)));
    r.payload.append(language).append(text.toUtf8());
    return r;
}

}  // namespace velquarin
