#pragma once
#include <QJsonObject>
#include <QString>

#include <optional>
#include <vector>

namespace velquarin {

// A branch the signed-in account may open. `id` as the server writes it,
// possibly path-like ("/branch/<id>").
struct UserBranch {
    QString id;
    QString name;

    static UserBranch fromJson(const QJsonObject &json);
    QJsonObject toJson() const;
    bool operator==(const UserBranch &) const = default;
};

// The signed-in account.
struct User {
    QString id;
    QString email;
    QString firstName;
    QString lastName;
    QString role;
    std::optional<std::vector<UserBranch>> branches;

    static User fromJson(const QJsonObject &json);
    QJsonObject toJson() const;  // absent branches are written as null
    bool operator==(const User &) const = default;
};

// A waiter or cashier of a branch.
struct StaffMember {
    QString id;
    QString firstName;
    QString lastName;
    QString emailAddress;
    std::optional<QString> posPin;

    static StaffMember fromJson(const QJsonObject &json);
    QJsonObject toJson() const;  // absent PIN is written as null
    QString fullName() const;
    QString initials() const;
    bool operator==(const StaffMember &) const = default;
};

// The name the till writes on tickets, carts and cancellations when it
// knows nobody: "POS User".
QString unknownStaffName();
// Who works at this till as those name them: the staff member, else the
// signed-in account when one is given, else unknownStaffName().
QString tillStaffName(const std::optional<StaffMember> &staff, const std::optional<User> &account = std::nullopt);

}  // namespace velquarin
