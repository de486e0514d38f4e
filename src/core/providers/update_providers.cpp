/*
 * Creates the update service and the lookup that queries it on first use, both with the context as
 * parent.
 */
#include "providers/app_context.h"
#include "providers/async_value.h"
#include "services/app_update_service.h"

namespace velquarin {

AppUpdateService &AppContext::appUpdateService()
{
    if (!m_appUpdateService)
        m_appUpdateService = new AppUpdateService(network(), AppUpdateConfig::fromBuild(), {}, this);
    return *m_appUpdateService;
}

void AppContext::setAppUpdateService(AppUpdateService *service)
{
    // Frees the service held so far (deleting null does nothing); the new one then belongs to the
    // context.
    delete m_appUpdateService;
    m_appUpdateService = service;
    service->setParent(this);
}

AsyncValue<std::optional<AppUpdateInfo>> &AppContext::appUpdateInfoProvider()
{
    // The lookup fetches the service each time it runs, so it uses the one set last.
    if (!m_appUpdateInfo)
        m_appUpdateInfo = new AsyncValue<std::optional<AppUpdateInfo>>(
            [this] { return appUpdateService().checkForUpdate(); }, this);
    return *m_appUpdateInfo;
}

}  // namespace velquarin
