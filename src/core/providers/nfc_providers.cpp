/*
 * Creates the NFC reader and the card service built on it at first use, and lets the reader be
 * replaced.
 */
#include "platform/nfc_reader.h"
#include "providers/app_context.h"
#include "services/nfc_card_service.h"

namespace velquarin {

NfcReader &AppContext::nfcReader()
{
    if (!m_nfcReader)
        m_nfcReader = makePcscNfcReader();
    return *m_nfcReader;
}

void AppContext::setNfcReader(std::unique_ptr<NfcReader> reader)
{
    // The service was built on the old reader, so it goes first and is rebuilt at its next use.
    m_nfcCardService.reset();
    m_nfcReader = std::move(reader);
}

NfcCardService &AppContext::nfcCardService()
{
    if (!m_nfcCardService)
        m_nfcCardService = std::make_unique<NfcCardService>(nfcReader());
    return *m_nfcCardService;
}

}  // namespace velquarin
