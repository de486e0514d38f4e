#pragma once
#include "services/waiter/addimat_reader_service.h"

#include <QObject>

#include <QCoro/QCoroTask>

#include <optional>

namespace velquarin {

class AuthNotifier;

// The last waiter-key event: keyId "" is a pulled key; a key without
// resolution is one the server does not know; otherwise its staff member
// has been signed in.
struct AddimatEvent {
    QString keyId;
    std::optional<WaiterKeyResolution> resolution;
};

// Binds the waiter-key reader to the sign-in state: an inserted key signs
// its staff member in (no PIN), a pulled key signs him out. The newest key
// event wins: a key whose lookup finishes after a later key or removal
// changes nothing.
class AddimatController : public QObject {
    Q_OBJECT
public:
    AddimatController(AddimatReaderService &service, AuthNotifier &auth, QObject *parent = nullptr);

    // True when the reader runs for the branch and the controller listens.
    // A second call for the running branch does nothing.
    QCoro::Task<bool> startForBranch(BranchId branch);
    // Stops listening and closes the port (for every user of the reader).
    QCoro::Task<void> stop();

    QString lastDiagnostic() const { return m_service.lastDiagnostic(); }
    const std::optional<AddimatEvent> &state() const { return m_state; }
    std::optional<BranchId> branchId() const { return m_branchId; }

signals:
    void stateChanged();

private:
    void unsubscribe();
    QCoro::Task<void> handleKey(QString keyId);
    QCoro::Task<void> handleRemove();
    void setState(AddimatEvent event);

    AddimatReaderService &m_service;
    AuthNotifier &m_auth;
    QMetaObject::Connection m_keySubscription;
    QMetaObject::Connection m_removeSubscription;
    std::optional<BranchId> m_branchId;
    std::optional<AddimatEvent> m_state;
    quint64 m_lastEvent = 0;
};

}  // namespace velquarin
