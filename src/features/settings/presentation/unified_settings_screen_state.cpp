#include "unified_settings_screen_state.h"

#include "device_settings_state.h"
#include "payment_settings_state.h"
#include "printer_settings_state.h"
#include "routing/router.h"
#include "toast/toasts.h"

namespace velquarin {

UnifiedSettingsScreenState::UnifiedSettingsScreenState(QObject *parent)
    : ScreenState(parent),
      m_printer(new PrinterSettingsState(*this)),
      m_payment(new PaymentSettingsState(*this)),
      m_device(new DeviceSettingsState(*this))
{
}

UnifiedSettingsScreenState::~UnifiedSettingsScreenState() = default;

void UnifiedSettingsScreenState::onAttached()
{
    m_printer->open();
    m_device->open();
}

void UnifiedSettingsScreenState::onDisposed()
{
    m_printer->close();
    m_device->close();
}

void UnifiedSettingsScreenState::back()
{
    if (isShown() && router().canPop())
        router().pop();
}

void UnifiedSettingsScreenState::push(const QString &location)
{
    if (isShown())
        router().push(location);
}

void UnifiedSettingsScreenState::showMessage(const QString &text, MessageKind kind, std::chrono::milliseconds duration)
{
    if (isShown())
        toasts().show(text, kind, duration);
}

}  // namespace velquarin
