/*
 * Reads and writes account, branch and staff records as JSON, and works out the name and initials
 * of a person. Each fromJson wraps its object in a JsonReader labelled with the type, and the
 * matching toJson writes the same keys back, so a key renamed on one side must be renamed on the
 * other. Absent optional fields go out as null rather than being dropped.
 */
#include "models/user.h"

#include "utils/json_reader.h"

#include <QJsonArray>

namespace velquarin {

UserBranch UserBranch::fromJson(const QJsonObject &json)
{
    const JsonReader r(json, QStringLiteral("UserBranch"));
    // Filled by position: id and name are both QString, so swapping them here or in the struct
    // would still compile.
    return {r.requireString(QStringLiteral("id")), r.requireString(QStringLiteral("name"))};
}

QJsonObject UserBranch::toJson() const
{
    return {{QStringLiteral("id"), id}, {QStringLiteral("name"), name}};
}

User User::fromJson(const QJsonObject &json)
{
    const JsonReader r(json, QStringLiteral("User"));
    User u;
    u.id = r.requireString(QStringLiteral("id"));
    u.email = r.requireString(QStringLiteral("email"));
    u.firstName = r.requireString(QStringLiteral("firstName"));
    u.lastName = r.requireString(QStringLiteral("lastName"));
    u.role = r.requireString(QStringLiteral("role"));
    u.branches = r.optList<UserBranch>(QStringLiteral("branches"), &UserBranch::fromJson);
    return u;
}

QJsonObject User::toJson() const
{
    // Starts as JSON null and stays so when branches is absent; a present but empty list goes
    // through toJsonArray instead.
    QJsonValue list;
    if (branches) {
        list = toJsonArray(*branches);
    }
    return {
        {QStringLiteral("id"), id},
        {QStringLiteral("email"), email},
        {QStringLiteral("firstName"), firstName},
        {QStringLiteral("lastName"), lastName},
        {QStringLiteral("role"), role},
        {QStringLiteral("branches"), list},
    };
}

StaffMember StaffMember::fromJson(const QJsonObject &json)
{
    const JsonReader r(json, QStringLiteral("StaffMember"));
    StaffMember s;
    s.id = r.requireString(QStringLiteral("id"));
    s.firstName = r.requireString(QStringLiteral("firstName"));
    s.lastName = r.requireString(QStringLiteral("lastName"));
    s.emailAddress = r.requireString(QStringLiteral("emailAddress"));
    s.posPin = r.optString(QStringLiteral("posPin"));
    return s;
}

QJsonObject StaffMember::toJson() const
{
    return {
        {QStringLiteral("id"), id},
        {QStringLiteral("firstName"), firstName},
        {QStringLiteral("lastName"), lastName},
        {QStringLiteral("emailAddress"), emailAddress},
        {QStringLiteral("posPin"), toJsonOrNull(posPin)},
    };
}

QString StaffMember::fullName() const { return firstName + u' ' + lastName; }

QString unknownStaffName() { return QStringLiteral("POS User"); }

// Goes by presence alone: a given staff member wins even with empty names, and the account is
// asked only when staff is absent.
QString tillStaffName(const std::optional<StaffMember> &staff, const std::optional<User> &account)
{
    if (staff)
        return staff->fullName();
    if (account)
        return account->firstName + u' ' + account->lastName;
    return unknownStaffName();
}

QString StaffMember::initials() const
{
    // First UTF-16 unit of each part would split a surrogate pair; take the
    // whole first character.
    auto first = [](const QString &s) -> QString {
        if (s.isEmpty())
            return {};
        return s.left(s.at(0).isHighSurrogate() && s.size() > 1 ? 2 : 1);
    };
    // "Ada" with an empty last name gives "A"; "?" appears only when both names are empty.
    const QString out = first(firstName) + first(lastName);
    return out.isEmpty() ? QStringLiteral("?") : out;
}

}  // namespace velquarin
