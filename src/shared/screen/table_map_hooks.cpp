#include "screen/table_map_hooks.h"

#include "models/ids.h"
#include "providers/app_context.h"
#include "screen/app_scope.h"
#include "services/payment/payment_controller.h"
#include "services/pre_orders/pre_order_auto_print_controller.h"
#include "services/waiter/addimat_controller.h"
#include "toast/toasts.h"
#include "utils/async.h"
#include "widgets/app_update_dialog.h"

namespace velquarin {

namespace {
// The last map of the hooks holds the reader under this key.
const QObject *const kMapHolder = reinterpret_cast<const QObject *>(&kMapHolder);
}  // namespace

TableMapHooks::TableMapHooks(AppScope &scope, QObject *parent) : QObject(parent), m_scope(scope)
{
    // Long enough for a busy till to build the screen that replaces the
    // last holder: reopening the port drops what the reader holds.
    m_keyReaderStop.setSingleShot(true);
    m_keyReaderStop.setInterval(std::chrono::milliseconds(2000));
    connect(&m_keyReaderStop, &QTimer::timeout, this, &TableMapHooks::stopKeyReaderIfUnheld);
}

void TableMapHooks::mapOpened(ScreenState &map, const BranchId &branch)
{
    // Due pre-orders print while the map of their branch is shown; a map of
    // another branch stops the previous branch's printer first.
    if (m_branch && *m_branch != branch)
        m_scope.context().preOrderAutoPrintControllerProvider(*m_branch).stop();
    m_branch = branch;
    PreOrderAutoPrintController &preOrders = m_scope.context().preOrderAutoPrintControllerProvider(branch);
    connect(&preOrders, &PreOrderAutoPrintController::failureNotice, this, &TableMapHooks::preOrderNotice,
            Qt::UniqueConnection);
    connect(&preOrders, &PreOrderAutoPrintController::noticeWithdrawn, &m_scope.toasts(), &Toasts::withdrawWarning,
            Qt::UniqueConnection);
    preOrders.start();
    ++m_openMaps;
    // Back at the map after a table: a voucher's use the server did not
    // take yet is sent again now rather than after its pause.
    m_scope.context().paymentController().resendRedemptions();
    holdKeyReader(kMapHolder, branch);
    runDetached(maybeShowAppUpdateDialog(map, m_scope));
}

void TableMapHooks::preOrderNotice(const QString &message, const QString &key)
{
    m_scope.toasts().showKeptWarning(message, MessageKind::Error, key);
}

void TableMapHooks::mapClosed()
{
    // A map that replaces another opens before the old one closes: the
    // reader and the pre-order printer keep running for it.
    if (m_openMaps > 0 && --m_openMaps == 0) {
        if (m_branch)
            m_scope.context().preOrderAutoPrintControllerProvider(*m_branch).stop();
        releaseKeyReader(kMapHolder);
    }
}

void TableMapHooks::holdKeyReader(const QObject *holder, const BranchId &branch)
{
    AddimatController &keys = m_scope.context().addimatController();
    if (!m_listening) {
        m_listening = true;
        connect(&keys, &AddimatController::stateChanged, this, &TableMapHooks::keyEvent);
    }
    m_keyReaderStop.stop();
    m_keyReaderHolders.insert(holder, branch);
    // Started (or starting) for this branch already: a second start would
    // reopen the port.
    if (m_readerBranch == branch && keys.branchId() == branch)
        return;
    m_readerBranch = branch;
    runDetached([](AddimatController &keys, BranchId id) -> QCoro::Task<void> {
        co_await keys.startForBranch(id);
    }(keys, branch));
}

void TableMapHooks::releaseKeyReader(const QObject *holder)
{
    if (m_keyReaderHolders.remove(holder) && m_keyReaderHolders.isEmpty())
        m_keyReaderStop.start();
}

void TableMapHooks::stopKeyReaderIfUnheld()
{
    if (!m_keyReaderHolders.isEmpty() || !m_listening)
        return;
    AddimatController &keys = m_scope.context().addimatController();
    disconnect(&keys, &AddimatController::stateChanged, this, &TableMapHooks::keyEvent);
    m_listening = false;
    m_readerBranch = {};
    runDetached(keys.stop());
}

// A pulled key shows nothing: the staff selection that follows says enough.
void TableMapHooks::keyEvent()
{
    const auto &event = m_scope.context().addimatController().state();
    if (!event || event->keyId.isEmpty())
        return;
    if (event->resolution)
        m_scope.toasts().show(QStringLiteral("Angemeldet: ") + event->resolution->fullName(), MessageKind::Success,
                              std::chrono::milliseconds(2000));
    else
        m_scope.toasts().show(QStringLiteral("Unbekannter Stift (%1)").arg(event->keyId), MessageKind::Warning,
                              std::chrono::milliseconds(3000));
}

}  // namespace velquarin
