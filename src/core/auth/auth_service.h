#pragma once
#include "auth/auth_state.h"

#include <QCoro/QCoroTask>

#include <functional>

namespace velquarin {

class ApiClient;
class Preferences;

class AuthService {
public:
    AuthService(ApiClient &api, Preferences &prefs) : m_api(api), m_prefs(prefs) {}

    // Raises AuthException with the text for the user. `stillCurrent` is
    // asked before the sign-in is stored: a login its caller has given up on
    // (signed out, business switched) writes nothing.
    QCoro::Task<User> login(QString username, QString password, std::function<bool()> stillCurrent = {});

    // The account of the stored sign-in, or absent. `stillCurrent` is asked
    // before any key is written or removed: a restore that its caller has
    // given up on must not touch a sign-in made meanwhile.
    QCoro::Task<std::optional<User>> restoreSession(std::function<bool()> stillCurrent = {});

    void logout();
    // Stored as the server writes them ("/branch/1", "/staff/3").
    void saveBranch(const BranchId &id);
    void saveStaff(const StaffId &id);
    std::optional<BranchId> getSavedBranch() const;
    std::optional<StaffId> getSavedStaff() const;

private:
    std::optional<User> cachedUser();
    // The stored sign-in is read through the strict reader before it is
    // read or written over: one that does not read (its record, or its line
    // in the file) is set aside and named, never overwritten without a word.
    void setAsideUnreadableUser();
    // The sign-in written, the old one set aside first if it does not read.
    void storeUser(const QJsonObject &userJson);

    ApiClient &m_api;
    Preferences &m_prefs;
};

}  // namespace velquarin
