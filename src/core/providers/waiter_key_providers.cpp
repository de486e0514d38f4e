/*
 * Creates the Addimat reader service and its controller on first use, with the context as parent;
 * asking for the controller also creates the reader service it is built on.
 */
#include "providers/app_context.h"
#include "services/waiter/addimat_controller.h"
#include "services/waiter/addimat_reader_service.h"

namespace velquarin {

AddimatReaderService &AppContext::addimatReaderService()
{
    if (!m_addimatReaderService)
        m_addimatReaderService = new AddimatReaderService(apiClient(), this);
    return *m_addimatReaderService;
}

AddimatController &AppContext::addimatController()
{
    if (!m_addimatController)
        m_addimatController = new AddimatController(addimatReaderService(), authNotifier(), this);
    return *m_addimatController;
}

}  // namespace velquarin
