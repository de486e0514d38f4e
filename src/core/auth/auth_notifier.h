#pragma once
#include "auth/auth_service.h"

#include <QObject>

#include <chrono>

namespace velquarin {

// Holder of the sign-in state: loading (no value) or data. Every change,
// loading included, emits stateChanged (the router rebuilds on it).
class AuthNotifier : public QObject {
    Q_OBJECT
public:
    struct Limits {
        std::chrono::milliseconds restore{10000};
    };

    // Starts the restore at once; the creator does not wait for it.
    AuthNotifier(AuthService &service, Preferences &prefs, QObject *parent = nullptr);
    AuthNotifier(AuthService &service, Preferences &prefs, Limits limits, QObject *parent = nullptr);

    bool isLoading() const { return m_loading; }
    // The session saved on the device is still being restored (the first
    // load after start-up; a login or logout ends it too).
    bool isRestoring() const { return m_restoring; }
    // The data value; meaningful only when not loading.
    const AuthState &state() const { return m_state; }

    QCoro::Task<void> login(QString username, QString password);
    QCoro::Task<void> logout();
    QCoro::Task<void> selectBranch(BranchId id);
    QCoro::Task<void> selectStaff(StaffId id);
    QCoro::Task<void> clearBranchAndStaffSelection();
    QCoro::Task<void> clearStaffSelection();

signals:
    void stateChanged();

private:
    QCoro::Task<void> restore();
    void setLoading();
    void setData(AuthState state);

    AuthService &m_service;
    Preferences &m_prefs;
    Limits m_limits;
    bool m_loading = true;
    bool m_restoring = true;
    AuthState m_state;
    // Each restore runs under a generation; a restore that outlived its limit
    // or was overtaken by a login/logout is no longer current and must not
    // touch the store or the state.
    quint64 m_generation = 0;
};

}  // namespace velquarin
