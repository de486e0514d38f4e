/*
 * Creates the app's shared objects on demand and takes them down in a fixed order. Each getter
 * builds its object at the first call from the results of other getters, so one call can bring a
 * whole chain into being. Some objects are QObject children of the context, others sit in
 * unique_ptr members, and the two groups die at different times, which is why the destructor
 * handles several by hand. finishRunningWork belongs before destruction, while the event loop can
 * still run. Nothing is locked, so the getters must be called from one thread.
 */
#include "providers/app_context.h"

#include "platform/nfc_reader.h"
#include "services/nfc_card_service.h"

#include "auth/auth_service.h"
#include "config/server_config.h"
#include "network/api_client.h"
#include "platform/image_picker.h"
#include "providers/closing_providers.h"
#include "platform/notification_sound.h"
#include "services/monitor/monitor_service.h"
#include "services/printing/printer_provider.h"
#include "services/printing/set_aside_records.h"
#include "providers/read_models.h"
#include "providers/staff_identity.h"
#include "providers/unattended_jobs.h"
#include "services/cart/cart_service.h"
#include "services/closing_reports.h"
#include "services/kitchen/kitchen_dispatcher.h"
#include "services/payment/payment_controller.h"
#include "services/terminal/payment_provider_registry.h"
#include "services/terminal/zvt_terminal_directory.h"
#include "services/cart/seat_presence_service.h"
#include "utils/preferences.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QTimer>

namespace velquarin {

AppContext::AppContext(std::unique_ptr<Preferences> preferences, QObject *parent)
    : QObject(parent), m_preferences(std::move(preferences)), m_network(new QNetworkAccessManager(this))
{
    // Configured once for every client: redirects only to an equally safe
    // scheme; each client brings its own connect and receive limits.
    m_network->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
    // Whoever sends a request must therefore delete its reply; otherwise it stays a child of the
    // manager until that is destroyed.
    m_network->setAutoDeleteReplies(false);
}

// After this body the unique_ptr members are destroyed in reverse order of declaration, and only
// then does ~QObject delete the remaining children. A child that needs a unique_ptr member while
// it is being destroyed must be deleted here.
AppContext::~AppContext()
{
    // Print jobs still running end first (with a failure), while everything
    // their callers touch still exists; a failed print may still ask the
    // server something, which the next step ends.
    if (m_printers)
        m_printers->hub().stopJobs();
    // Requests still running end first, while everything their awaiters
    // touch still exists: each awaiter resumes with ApiError(Cancelled).
    const auto replies = m_network->findChildren<QNetworkReply *>();
    for (const QPointer<QNetworkReply> reply : replies) {
        if (reply && !reply->isFinished())
            reply->abort();
    }
    // The staff values watch the sign-in state: they go before it.
    m_staffIdentity.reset();
    // Notifiers refer to the service and the store: they go first.
    delete m_authNotifier;
    // Deleting a child also removes it from its parent, so ~QObject does not delete it again.
    // Notifiers that were never created are null, which delete ignores.
    delete m_serverConfig;
    m_authNotifier = nullptr;
    m_serverConfig = nullptr;
}

bool AppContext::finishRunningWork(std::chrono::milliseconds limit)
{
    // Only what was ever started: a quit creates nothing.
    const auto running = [this] {
        // Reads the members instead of calling the getters, which would create the controllers; a
        // null pointer counts as no jobs.
        return (m_kitchenDispatcher ? m_kitchenDispatcher->runningJobs() : 0) +
               (m_paymentController ? m_paymentController->runningJobs() : 0);
    };
    // With nothing running no idle signal need come, and the loop below could sit out the whole
    // limit.
    if (running() == 0)
        return true;
    QEventLoop waiting;
    QTimer limitTimer;
    limitTimer.setSingleShot(true);
    connect(&limitTimer, &QTimer::timeout, &waiting, &QEventLoop::quit);
    // One controller's idle signal is not enough: if the kitchen is done while one booking still
    // runs, the sum is 1 and the loop goes on.
    const auto check = [&] {
        if (running() == 0)
            waiting.quit();
    };
    // With `waiting` as context the connections end together with the loop, so `check`, which
    // refers to local variables, cannot be called after the return.
    if (m_kitchenDispatcher)
        connect(m_kitchenDispatcher, &KitchenDispatcher::idle, &waiting, check);
    if (m_paymentController)
        connect(m_paymentController, &PaymentController::idle, &waiting, check);
    limitTimer.start(limit);
    waiting.exec();
    // Counted again because the time limit ends the loop too; false means jobs are left.
    return running() == 0;
}

// Kept for clients created later and passed to an existing ApiClient at once. An existing
// CartService is not told, since it receives the limits at construction.
void AppContext::setHttpLimits(HttpLimits limits)
{
    m_httpLimits = limits;
    if (m_apiClient)
        m_apiClient->setLimits(limits);
}

ApiClient &AppContext::apiClient()
{
    if (!m_apiClient) {
        m_apiClient = new ApiClient(network(), this);
        // Set before the reference is handed out, so no caller sees the client without the
        // configured limits.
        m_apiClient->setLimits(m_httpLimits);
    }
    return *m_apiClient;
}

ImagePicker &AppContext::imagePicker()
{
    if (!m_imagePicker)
        m_imagePicker = std::make_unique<ImagePicker>();
    return *m_imagePicker;
}

// Destroys the previous picker, so references taken from imagePicker() earlier become invalid.
// After a null picker the next imagePicker() call creates the default one.
void AppContext::setImagePicker(std::unique_ptr<ImagePicker> picker) { m_imagePicker = std::move(picker); }

AuthService &AppContext::authService()
{
    if (!m_authService)
        m_authService = std::make_unique<AuthService>(apiClient(), preferences());
    return *m_authService;
}

AuthNotifier &AppContext::authNotifier()
{
    // The limits are read at this moment; setAuthLimits() has to come before the first call to
    // have an effect. The notifier works on authService(), so it must be gone before that service.
    if (!m_authNotifier)
        m_authNotifier = new AuthNotifier(authService(), preferences(), m_authLimits, this);
    return *m_authNotifier;
}

ServerConfigNotifier &AppContext::serverConfig()
{
    if (!m_serverConfig)
        m_serverConfig = new ServerConfigNotifier(preferences(), this);
    return *m_serverConfig;
}

}  // namespace velquarin

namespace velquarin {

CartService &AppContext::cartService()
{
    // Built on the network manager itself and not on apiClient(), which is why it needs the limits
    // passed separately.
    if (!m_cartService)
        m_cartService = std::make_unique<CartService>(network(), m_httpLimits);
    return *m_cartService;
}

SeatPresenceService &AppContext::seatPresenceService()
{
    if (!m_seatPresenceService)
        m_seatPresenceService = std::make_unique<SeatPresenceService>(apiClient());
    return *m_seatPresenceService;
}

}  // namespace velquarin

namespace velquarin {

PaymentController &AppContext::paymentController()
{
    // The member is set only once construction is complete. A dependency whose getter called back
    // here would begin a second construction, so the getters must not form a cycle.
    if (!m_paymentController)
        m_paymentController = new PaymentController({.api = apiClient(),
                                                      .orders = orderService(),
                                                      .terminals = paymentProviderRegistry(),
                                                      .zvtTerminals = zvtTerminalDirectory(),
                                                      .settings = posSettingsService(),
                                                      .carts = cartService(),
                                                      .kitchen = kitchenDispatcher(),
                                                      .printers = printers(),
                                                      .preferences = preferences()},
                                                     this);
    return *m_paymentController;
}

ClosingReports &AppContext::closingReports()
{
    // finishRunningWork does not count this object's work; it asks only the kitchen dispatcher and
    // the payment controller.
    if (!m_closingReports)
        m_closingReports = new ClosingReports({.api = apiClient(), .printers = printers(), .preferences = preferences()}, this);
    return *m_closingReports;
}

SetAsideRecords &AppContext::setAsideRecords()
{
    // Needs the preferences alone, so asking for it creates no API client or printers.
    if (!m_setAsideRecords)
        m_setAsideRecords = new SetAsideRecords(preferences(), this);
    return *m_setAsideRecords;
}

KitchenDispatcher &AppContext::kitchenDispatcher()
{
    // Also created through paymentController(), which gets this same instance. As a child of the
    // context it is destroyed after unique_ptr members such as the cart service and the printers,
    // so its destructor must not use them.
    if (!m_kitchenDispatcher)
        m_kitchenDispatcher = new KitchenDispatcher({.settings = posSettingsService(),
                                                     .catalog = catalogDataProvider(),
                                                     .carts = cartService(),
                                                     .maps = mapService(),
                                                     .printers = printers(),
                                                     .preferences = preferences(),
                                                     .api = apiClient()},
                                                    this);
    return *m_kitchenDispatcher;
}

PrinterProviders &AppContext::printers()
{
    // The context's destructor tests the member and does not call this getter, so shutting down
    // never creates printers just to stop their jobs.
    if (!m_printers)
        m_printers = std::make_unique<PrinterProviders>(preferences(), apiClient(), network());
    return *m_printers;
}

}  // namespace velquarin
