#pragma once
#include <QJsonObject>
#include <QString>

#include <optional>

namespace velquarin {

// The options of the customer cards (top-up entries, the staff guest group).
struct CustomerCardSettings {
    bool enabled = false;
    QString internalGuestLabel = QStringLiteral("Personal");
    double internalBonusPercent = 20.0;

    static CustomerCardSettings fromJson(const QJsonObject &json);
    bool operator==(const CustomerCardSettings &) const = default;
};

// Company-wide values kept by the server: name, logo, receipt footer, admin
// PIN, header image of the sign-in screens and the customer-card options.
struct CompanySettings {
    QString id;
    std::optional<QString> companyName;
    std::optional<QString> logoUrl;
    std::optional<QString> website;
    std::optional<QString> receiptFooterText;
    std::optional<QString> posAdminPin;
    std::optional<QString> heroImageUrl;
    std::optional<CustomerCardSettings> customerCard;

    static CompanySettings fromJson(const QJsonObject &json);
    // The seven text fields, absent ones as null; the card options are not written.
    QJsonObject toJson() const;
    bool operator==(const CompanySettings &) const = default;
};

}  // namespace velquarin
