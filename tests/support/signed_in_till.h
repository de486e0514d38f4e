#pragma once
// Brings a screen-state test's till to a fully signed-in member at a branch,
// the router standing on that branch's table map.
#include "auth/auth_notifier.h"
#include "providers/app_context.h"
#include "routing/router.h"
#include "screen/app_scope.h"
#include "support/await.h"

namespace velquarin::test {

// The demo account signed in, the branch and the staff member chosen. A
// running app's router follows by itself to the branch's table map.
inline void signIn(AuthNotifier &auth, const QString &branch = QStringLiteral("/branch/1"),
                   const QString &staff = QStringLiteral("/staff/1"))
{
    await(auth.login(QStringLiteral("demo"), QStringLiteral("demo1234")));
    await(auth.selectBranch(BranchId::from(branch)));
    await(auth.selectStaff(StaffId::from(staff)));
}

inline void signInAsStaff(AppScope &scope, const QString &branch = QStringLiteral("/branch/1"),
                          const QString &staff = QStringLiteral("/staff/1"))
{
    signIn(scope.context().authNotifier(), branch, staff);
    spin(std::chrono::milliseconds(5));  // the router's rebuild
    scope.router().go(QStringLiteral("/map/") + branch.section(u'/', -1));
}

}  // namespace velquarin::test

#include "dev_json.h"

namespace velquarin::test {

// Changes one value of the stand-in's company record.
inline void setCompanyValue(dev::DevServer &server, const QString &key, const QJsonValue &value)
{
    QJsonObject company = dev::jsonObject(dev::scalar(server.db(), QStringLiteral("SELECT data FROM company WHERE id = 1")));
    company.insert(key, value);
    dev::exec(server.db(), QStringLiteral("UPDATE company SET data = ? WHERE id = 1"), {dev::jsonText(company)});
}

}  // namespace velquarin::test
