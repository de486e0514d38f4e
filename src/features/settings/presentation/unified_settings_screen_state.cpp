/*
 * Ties three tab objects to one settings screen. The screen creates the tabs, hands each a bundle
 * of references to the app services it uses, and opens and closes the printer and device tabs
 * along with itself. The tabs are built with a reference back to the screen. Messages and
 * navigation asked for through it pass a shown check first, so an answer that arrives after
 * closing has no effect.
 */
#include "unified_settings_screen_state.h"

#include "device_settings_state.h"
#include "payment_settings_state.h"
#include "printer_settings_state.h"
#include "providers/app_context.h"
#include "routing/router.h"
#include "toast/toasts.h"

namespace velquarin {

// The screen is still under construction when it is passed on, and m_printer is built first, so a
// tab's constructor must not reach for the other tabs.
UnifiedSettingsScreenState::UnifiedSettingsScreenState(QObject *parent)
    : ScreenState(parent),
      m_printer(new PrinterSettingsState(*this)),
      m_payment(new PaymentSettingsState(*this)),
      m_device(new DeviceSettingsState(*this))
{
}

UnifiedSettingsScreenState::~UnifiedSettingsScreenState() = default;

PrinterSettingsState::Uses UnifiedSettingsScreenState::printerUses() const
{
    return {.printers = context().printers(), .authNotifier = context().authNotifier()};
}

PaymentSettingsState::Uses UnifiedSettingsScreenState::paymentUses() const
{
    AppContext &app = context();
    return {.paymentProviderRegistry = app.paymentProviderRegistry(),
            .zvtTerminalDirectory = app.zvtTerminalDirectory(),
            .paymentService = app.paymentService(),
            .currentBranchId = app.currentBranchIdProvider(),
            .apiClient = app.apiClient()};
}

DeviceSettingsState::Uses UnifiedSettingsScreenState::deviceUses() const
{
    AppContext &app = context();
    // The update service goes in as a function, so it is looked up when the tab calls it and not
    // when the bundle is built. The lambda keeps a reference to the context and must not outlive
    // it.
    return {.lockAfterCheckout = app.deviceLockAfterCheckoutProvider(),
            .showAllCategories = app.deviceShowAllCategoriesProvider(),
            .serverConfig = app.serverConfig(),
            .currentBranchId = app.currentBranchIdProvider(),
            .addimatController = app.addimatController(),
            .addimatReaderService = app.addimatReaderService(),
            .appUpdateService = [&app]() -> AppUpdateService & { return app.appUpdateService(); }};
}

void UnifiedSettingsScreenState::onAttached()
{
    // The payment tab gets no open or close call from here.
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
    // When no route lies beneath this one, canPop() is false and the button does nothing.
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
