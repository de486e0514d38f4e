/*
 * Asks the server about the sign-in and mirrors the outcome in the preferences store. A login
 * writes the account under two keys, restoreSession later checks it with the server and falls back
 * to the stored record when the server gives no verdict, and logout removes it together with the
 * branch and staff choice. Because the requests suspend, the caller's stillCurrent is asked once
 * the answer is in, before that answer changes the store.
 */
#include "auth/auth_service.h"

#include "network/api_client.h"
#include "services/kept_stores.h"
#include "utils/json_reader.h"
#include "utils/log_redaction.h"
#include "utils/logging.h"
#include "utils/preferences.h"

#include <QJsonDocument>

VQ_LOGGER(lcAuth, "AuthService")

namespace velquarin {

QCoro::Task<User> AuthService::login(QString username, QString password, std::function<bool()> stillCurrent)
{
    qCInfo(lcAuth).noquote() << "Attempting login for:" << username;
    try {
        // Built outside the co_await: g++ 12 miscompiles braced lists inside it.
        const QJsonObject body{{QStringLiteral("username"), username}, {QStringLiteral("password"), password}};
        const auto resp = co_await m_api.post(QStringLiteral("/api/pos/login"), body);
        qCInfo(lcAuth).noquote() << "Response status:" << resp.status;
        qCDebug(lcAuth).noquote() << "Response data:" << redactedBodyForLog(resp.body);
        const QJsonObject userJson = JsonReader(resp.object(), QStringLiteral("login answer"))
                                         .requireObject(QStringLiteral("user"));
        const QString id = JsonReader(userJson, QStringLiteral("User")).requireString(QStringLiteral("id"));
        qCInfo(lcAuth).noquote() << "Extracted userId:" << id;
        User user = User::fromJson(userJson);
        // An empty function counts as still current. An overtaken login still returns its user,
        // and the caller has to drop it, as AuthNotifier does with its own generation check.
        if (stillCurrent && !stillCurrent()) {
            qCInfo(lcAuth) << "Login overtaken by a sign-out, not saved";
            co_return user;
        }
        // The token key holds the user's id; restoreSession takes a non-empty value there as the
        // sign of a stored sign-in.
        m_prefs.setString(prefkeys::kAuthToken, id);
        storeUser(userJson);
        qCInfo(lcAuth).noquote() << "User created and saved:" << user.email;
        co_return user;
    } catch (const ApiError &e) {
        qCInfo(lcAuth).noquote() << e.message();
        qCInfo(lcAuth).noquote() << "Response:"
                                 << (e.response() ? redactedBodyForLog(e.response()->body) : QStringLiteral("null"));
        // A failure without a status does not equal 401 and gets the general text. What is thrown
        // here leaves the function, since a handler's throw is not caught by the handlers beside
        // it.
        if (e.status() == 401)
            throw AuthException(QStringLiteral("Ungültige Anmeldedaten"));
        throw AuthException(QStringLiteral("Fehler beim Anmelden: %1").arg(e.message()));
    } catch (const std::exception &e) {
        qCInfo(lcAuth).noquote() << "Unknown error:" << e.what();
        qCInfo(lcAuth).noquote() << "Stack trace:" << typeid(e).name();
        throw AuthException(QStringLiteral("Unbekannter Fehler: %1").arg(QString::fromUtf8(e.what())));
    }
}

void AuthService::setAsideUnreadableUser()
{
    // The result is ignored; the read is made for its effect on a damaged record.
    KeptStores::read(m_prefs, prefkeys::kUserData);
}

void AuthService::storeUser(const QJsonObject &userJson)
{
    // A damaged record is set aside and named before it is written over.
    setAsideUnreadableUser();
    m_prefs.setString(prefkeys::kUserData, QString::fromUtf8(QJsonDocument(userJson).toJson(QJsonDocument::Compact)));
}

std::optional<User> AuthService::cachedUser()
{
    setAsideUnreadableUser();
    const auto text = m_prefs.getString(prefkeys::kUserData);
    if (!text)
        return std::nullopt;
    // A record that does not parse counts as no account instead of failing the restore.
    try {
        return User::fromJson(parseJsonObject(text->toUtf8(), QStringLiteral("user_data")));
    } catch (const std::exception &e) {
        qCInfo(lcAuth).noquote() << "Failed to parse stored user data:" << e.what();
        return std::nullopt;
    }
}

QCoro::Task<std::optional<User>> AuthService::restoreSession(std::function<bool()> stillCurrent)
{
    auto current = [&] { return !stillCurrent || stillCurrent(); };
    const auto token = m_prefs.getString(prefkeys::kAuthToken);
    // Without a stored token the answer is absent and no request is sent.
    if (!token || token->isEmpty())
        co_return std::nullopt;
    try {
        const auto resp = co_await m_api.get(QStringLiteral("/api/pos/me"));
        const QJsonObject userJson = JsonReader(resp.object(), QStringLiteral("me answer"))
                                         .requireObject(QStringLiteral("user"));
        User user = User::fromJson(userJson);
        // An overtaken restore still returns the user but leaves the stored record alone.
        if (current())
            storeUser(userJson);
        co_return user;
    } catch (const ApiError &e) {
        // Only 401 and 403 count as a refusal of the sign-in. A 500, a lost connection or an
        // answer that does not parse leads to the cached account instead, so a server that is down
        // does not sign the till out.
        if (e.status() == 401 || e.status() == 403) {
            qCInfo(lcAuth).noquote() << QStringLiteral("Token invalid (%1), logging out").arg(*e.status());
            // Without this check, logout would delete the keys of a login made while the request
            // was waiting.
            if (current())
                logout();
            co_return std::nullopt;
        }
        qCInfo(lcAuth).noquote() << "Network error during session restore, using cached data:" << e.message();
        co_return cachedUser();
    } catch (const std::exception &e) {
        qCInfo(lcAuth).noquote() << "Unknown error during session restore:" << e.what();
        co_return cachedUser();
    }
}

// Works on the store alone and sends no request. The server address has its own key and stays.
void AuthService::logout()
{
    m_prefs.remove(prefkeys::kAuthToken);
    m_prefs.remove(prefkeys::kUserData);
    m_prefs.remove(prefkeys::kSelectedBranch);
    m_prefs.remove(prefkeys::kSelectedStaff);
}

void AuthService::saveBranch(const BranchId &id) { m_prefs.setString(prefkeys::kSelectedBranch, id.toServer()); }
void AuthService::saveStaff(const StaffId &id) { m_prefs.setString(prefkeys::kSelectedStaff, id.toServer()); }

std::optional<BranchId> AuthService::getSavedBranch() const
{
    const auto text = m_prefs.getString(prefkeys::kSelectedBranch);
    return text ? std::optional(BranchId::from(*text)) : std::nullopt;
}

std::optional<StaffId> AuthService::getSavedStaff() const
{
    const auto text = m_prefs.getString(prefkeys::kSelectedStaff);
    return text ? std::optional(StaffId::from(*text)) : std::nullopt;
}

}  // namespace velquarin
