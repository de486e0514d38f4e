#pragma once
#include "platform/nfc_reader.h"

#include <QStringList>

namespace velquarin::test {

// An NFC reader the test drives: it records starts and stops (with the
// prompt text) and hands a tag or a reading error to the running session.
class RecordingNfcReader : public NfcReader {
public:
    bool available = true;
    bool availabilityThrows = false;
    bool startFails = false;
    int starts = 0;
    std::vector<std::optional<QString>> stops;

    QCoro::Task<bool> isAvailable() override
    {
        if (availabilityThrows)
            throw std::runtime_error("no NFC adapter");
        co_return available;
    }
    QCoro::Task<void> startReading(TagHandler onTag, ErrorHandler onError) override
    {
        if (startFails)
            throw NfcReaderError("adapter busy");
        ++starts;
        m_onTag = std::move(onTag);
        m_onError = std::move(onError);
        co_return;
    }
    QCoro::Task<void> stopReading(std::optional<QString> errorText) override
    {
        stops.push_back(errorText);
        co_return;
    }

    bool reading() const { return bool(m_onTag); }
    void present(const NfcTag &tag)
    {
        auto handler = std::exchange(m_onTag, {});
        m_onError = {};
        if (handler)
            handler(tag);
    }
    void fail(const QString &error)
    {
        auto handler = std::exchange(m_onError, {});
        m_onTag = {};
        if (handler)
            handler(error);
    }

private:
    TagHandler m_onTag;
    ErrorHandler m_onError;
};

}  // namespace velquarin::test
