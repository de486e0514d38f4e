/*
 * Creates the monitor service on first use and hands out notification sounds, from a replaceable
 * factory or the media default.
 */
#include "platform/notification_sound.h"
#include "providers/app_context.h"
#include "services/monitor/monitor_service.h"

namespace velquarin {

MonitorService &AppContext::monitorService()
{
    if (!m_monitorService)
        m_monitorService = std::make_unique<MonitorService>(apiClient());
    return *m_monitorService;
}

std::unique_ptr<NotificationSound> AppContext::makeNotificationSound()
{
    return m_notificationSoundFactory ? m_notificationSoundFactory() : makeMediaNotificationSound();
}

// Affects only sounds made afterwards; an empty function brings back the default.
void AppContext::setNotificationSoundFactory(std::function<std::unique_ptr<NotificationSound>()> factory)
{
    m_notificationSoundFactory = std::move(factory);
}

}  // namespace velquarin
