/*
 * Turns the reader's two signals into sign-in and sign-out. startForBranch starts the reader and
 * connects the signals, and each signal runs its handler as a detached coroutine. Handlers can
 * therefore overlap, which m_lastEvent sorts out.
 */
#include "services/waiter/addimat_controller.h"

#include "auth/auth_notifier.h"
#include "utils/async.h"
#include "utils/logging.h"

#include <QPointer>

VQ_LOGGER(lcAddimat, "Addimat")

namespace velquarin {

AddimatController::AddimatController(AddimatReaderService &service, AuthNotifier &auth, QObject *parent)
    : QObject(parent), m_service(service), m_auth(auth)
{
}

void AddimatController::unsubscribe()
{
    // Disconnecting an empty connection does nothing, so this may run at any time and repeatedly.
    disconnect(m_keySubscription);
    disconnect(m_removeSubscription);
    m_keySubscription = {};
    m_removeSubscription = {};
}

QCoro::Task<bool> AddimatController::startForBranch(BranchId branch)
{
    if (m_branchId == branch && m_service.isRunning())
        co_return true;
    // Set before the wait and kept when the start fails; stop() resets it.
    m_branchId = branch;
    unsubscribe();
    // The controller may be destroyed while the coroutine waits, so `self` has to be checked
    // before any member is touched again.
    QPointer<AddimatController> self(this);
    const bool running = co_await m_service.start(branch);
    if (!self || !running)
        co_return false;
    unsubscribe();  // a start that overtook this one subscribed already
    m_keySubscription = connect(&m_service, &AddimatReaderService::keyRead, this,
                                [this](const QString &keyId) { runDetached(handleKey(keyId)); });
    m_removeSubscription =
        connect(&m_service, &AddimatReaderService::removed, this, [this] { runDetached(handleRemove()); });
    co_return true;
}

QCoro::Task<void> AddimatController::stop()
{
    unsubscribe();
    ++m_lastEvent;  // lookups still running change nothing any more
    co_await m_service.closePort();
    m_branchId.reset();
}

void AddimatController::setState(AddimatEvent event)
{
    m_state = std::move(event);
    emit stateChanged();
}

QCoro::Task<void> AddimatController::handleKey(QString keyId)
{
    // Key A draws 1, key B draws 2. When A's lookup returns late, it finds 2 instead of its 1 and
    // ends without signing anyone in.
    const quint64 event = ++m_lastEvent;
    QPointer<AddimatController> self(this);
    const std::optional<WaiterKeyResolution> resolution = co_await m_service.resolveKey(keyId);
    // A later key or removal decides: this key is no longer in the reader.
    if (!self || event != m_lastEvent)
        co_return;
    // Listeners hear of the key before the sign-in below has finished.
    setState({keyId, resolution});
    if (!resolution) {
        qCInfo(lcAddimat).noquote() << "Unbekannter Stift:" << keyId;
        co_return;
    }
    co_await m_auth.selectStaff(resolution->staffId);
    qCInfo(lcAddimat).noquote() << "Bediener" << resolution->fullName() << "angemeldet";
}

QCoro::Task<void> AddimatController::handleRemove()
{
    // Makes a lookup still running for the pulled key out of date, so it cannot sign the staff
    // member in afterwards.
    ++m_lastEvent;
    setState({QString(), std::nullopt});
    co_await m_auth.clearStaffSelection();
    qCInfo(lcAddimat).noquote() << "Stift gezogen — Bediener abgemeldet";
}

}  // namespace velquarin
