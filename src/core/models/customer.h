#pragma once
#include <QJsonObject>
#include <QString>

#include <optional>

namespace velquarin {

// A private or business customer of the company.
struct Customer {
    QString id;
    QString type = QStringLiteral("private");  // "private" or "business"
    std::optional<QString> companyName;
    std::optional<QString> title;
    std::optional<QString> firstName;
    std::optional<QString> lastName;
    QString street;
    QString houseNumber;
    QString zip;
    QString city;
    std::optional<QString> email;
    std::optional<QString> notes;

    static Customer fromJson(const QJsonObject &json);
    // Business: the company name ("Firma" when there is none); otherwise
    // title, first and last name joined by blanks.
    QString displayName() const;
    // "Street 1, 12345 Town"; parts without content are left out.
    QString fullAddress() const;
    bool operator==(const Customer &) const = default;
};

// The values of a new customer; absent ones are not sent, an empty text is.
struct NewCustomer {
    QString type;  // "private" or "business"
    std::optional<QString> companyName;
    std::optional<QString> email;
    std::optional<QString> firstName;
    std::optional<QString> lastName;
    std::optional<QString> phone;
    std::optional<QString> street;
    std::optional<QString> zip;
    std::optional<QString> city;
};

}  // namespace velquarin
