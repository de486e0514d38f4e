/*
 * Reads a customer from the server's JSON and builds a name and an address line from the fields,
 * skipping what is empty so that no stray blanks or commas appear.
 */
#include "models/customer.h"

#include "utils/json_reader.h"

#include <QStringList>

namespace velquarin {

Customer Customer::fromJson(const QJsonObject &json)
{
    const JsonReader r(json, QStringLiteral("Customer"));
    Customer c;
    c.id = r.stringOr(QStringLiteral("id"));
    c.type = r.stringOr(QStringLiteral("type"), QStringLiteral("private"));
    c.companyName = r.optString(QStringLiteral("companyName"));
    c.title = r.optString(QStringLiteral("title"));
    c.firstName = r.optString(QStringLiteral("firstName"));
    c.lastName = r.optString(QStringLiteral("lastName"));
    c.street = r.stringOr(QStringLiteral("street"));
    c.houseNumber = r.stringOr(QStringLiteral("houseNumber"));
    c.zip = r.stringOr(QStringLiteral("zip"));
    c.city = r.stringOr(QStringLiteral("city"));
    c.email = r.optString(QStringLiteral("email"));
    c.notes = r.optString(QStringLiteral("notes"));
    for (const auto *key : {"country", "phone", "taxId", "vatId"})
        r.optString(QLatin1String(key));  // checked, not kept
    return c;
}

QString Customer::displayName() const
{
    // value_or replaces an absent name only: a companyName that is present but empty is returned
    // empty, not as "Firma".
    if (type == QLatin1String("business"))
        return companyName.value_or(QStringLiteral("Firma"));
    QStringList parts;
    for (const auto &part : {title, firstName, lastName}) {
        if (part && !part->isEmpty())
            parts.append(*part);
    }
    return parts.join(u' ');
}

QString Customer::fullAddress() const
{
    QStringList parts;
    // A house number counts only along with a street; without one it is dropped.
    if (!street.isEmpty())
        parts.append(houseNumber.isEmpty() ? street : street + u' ' + houseNumber);
    // With a zip but no city the text is "12345 " before trimming, so trimmed() removes the blank
    // left at the end.
    if (!zip.isEmpty() || !city.isEmpty())
        parts.append(((zip.isEmpty() ? QString() : zip + u' ') + city).trimmed());
    return parts.join(QStringLiteral(", "));
}

}  // namespace velquarin
