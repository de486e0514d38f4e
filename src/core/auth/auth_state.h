#pragma once
#include "models/ids.h"
#include "models/user.h"

#include <stdexcept>

namespace velquarin {

// The three-level sign-in of the till: account, branch, staff member.
struct AuthState {
    std::optional<User> user;
    std::optional<BranchId> selectedBranchId;
    std::optional<StaffId> selectedStaffId;
    std::optional<QString> error;  // German text of the last failed login

    bool needsBranchSelection() const
    {
        return user && user->branches && !user->branches->empty() && !selectedBranchId;
    }

    // Replaces an id when given; an id cannot be cleared this way.
    AuthState copyWith(std::optional<BranchId> branchId = std::nullopt,
                       std::optional<StaffId> staffId = std::nullopt) const
    {
        AuthState s = *this;
        if (branchId)
            s.selectedBranchId = std::move(branchId);
        if (staffId)
            s.selectedStaffId = std::move(staffId);
        return s;
    }
    bool operator==(const AuthState &) const = default;
};

// A failed login; the message is shown to the user as it stands.
class AuthException : public std::runtime_error {
public:
    explicit AuthException(const QString &message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromUtf8(what()); }
};

namespace prefkeys {
inline const QString kAuthToken = QStringLiteral("auth_token");
inline const QString kUserData = QStringLiteral("user_data");
inline const QString kSelectedBranch = QStringLiteral("selected_branch");
inline const QString kSelectedStaff = QStringLiteral("selected_staff");
inline const QString kServerUrl = QStringLiteral("server_url");
}  // namespace prefkeys

}  // namespace velquarin
