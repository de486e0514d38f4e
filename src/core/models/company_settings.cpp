/*
 * Reads the company settings from the server's JSON and writes their text fields back. The two
 * directions do not mirror each other: a CompanySettings sent through toJson and read again with
 * fromJson has lost its customerCard, and so no longer equals one that had it.
 */
#include "models/company_settings.h"

#include "utils/json_reader.h"

namespace velquarin {

CustomerCardSettings CustomerCardSettings::fromJson(const QJsonObject &json)
{
    const JsonReader r(json, QStringLiteral("CustomerCardSettings"));
    CustomerCardSettings s;
    // These fallbacks repeat the member initialisers of the struct, so a changed default has to be
    // changed in both places.
    s.enabled = r.boolOr(QStringLiteral("enabled"), false);
    s.internalGuestLabel = r.stringOr(QStringLiteral("internalGuestLabel"), QStringLiteral("Personal"));
    s.internalBonusPercent = r.doubleOr(QStringLiteral("internalBonusPercent"), 20.0);
    return s;
}

CompanySettings CompanySettings::fromJson(const QJsonObject &json)
{
    const JsonReader r(json, QStringLiteral("CompanySettings"));
    CompanySettings s;
    s.id = r.requireString(QStringLiteral("id"));
    s.companyName = r.optString(QStringLiteral("companyName"));
    s.logoUrl = r.optString(QStringLiteral("logoUrl"));
    s.website = r.optString(QStringLiteral("website"));
    s.receiptFooterText = r.optString(QStringLiteral("receiptFooterText"));
    s.posAdminPin = r.optString(QStringLiteral("posAdminPin"));
    s.heroImageUrl = r.optString(QStringLiteral("heroImageUrl"));
    // An answer without this object leaves customerCard empty, which stays distinct from an empty
    // object: {} gives options holding false, "Personal" and 20.
    if (const auto card = r.optObject(QStringLiteral("customerCard")))
        s.customerCard = CustomerCardSettings::fromJson(*card);
    return s;
}

QJsonObject CompanySettings::toJson() const
{
    return {
        {QStringLiteral("id"), id},
        {QStringLiteral("companyName"), toJsonOrNull(companyName)},
        {QStringLiteral("logoUrl"), toJsonOrNull(logoUrl)},
        {QStringLiteral("website"), toJsonOrNull(website)},
        {QStringLiteral("receiptFooterText"), toJsonOrNull(receiptFooterText)},
        {QStringLiteral("posAdminPin"), toJsonOrNull(posAdminPin)},
        {QStringLiteral("heroImageUrl"), toJsonOrNull(heroImageUrl)},
    };
}

}  // namespace velquarin
