#pragma once
#include <QJsonObject>
#include <QString>

#include <optional>

namespace velquarin {

// A payment method of the branch with its flags.
struct PaymentMethod {
    QString id;
    QString name;
    bool isDefault = false;
    bool isCash = false;
    bool isCard = false;
    bool isTip = false;
    bool isDisabled = false;
    bool isSumUp = false;
    std::optional<QString> terminalProvider;
    std::optional<QString> icon;

    static PaymentMethod fromJson(const QJsonObject &json);

    // The card-terminal provider that takes this method's card payments: the
    // configured provider when not empty (unchanged), else "sumup" for a
    // SumUp method, else none.
    std::optional<QString> resolvedTerminalProvider() const;
    // The voucher method ("Gutschein" in its name, any case): it stands for
    // what a checked voucher pays and pays nothing beyond it.
    bool isVoucher() const { return name.toLower().contains(QStringLiteral("gutschein")); }
    bool operator==(const PaymentMethod &) const = default;
};

}  // namespace velquarin
