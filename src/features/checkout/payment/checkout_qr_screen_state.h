#pragma once
#include "screen/screen_state.h"

#include <QString>

namespace velquarin {

// "/checkout/qr": a paid invoice whose receipt the guest takes as a QR code
// of a link on the customer community site. The link carries, Base64url
// encoded, what that site needs to fetch the receipt from this till's
// server. "Fertig" returns to the table map for good.
class CheckoutQrScreenState : public velquarin::ScreenState {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString branchId MEMBER m_branchId NOTIFY argumentsChanged)
    Q_PROPERTY(QString invoice MEMBER m_invoice NOTIFY argumentsChanged)
    Q_PROPERTY(QString hash MEMBER m_hash NOTIFY argumentsChanged)
    Q_PROPERTY(double amount MEMBER m_amount NOTIFY argumentsChanged)
    Q_PROPERTY(QString communityLink READ communityLink NOTIFY argumentsChanged)
public:
    explicit CheckoutQrScreenState(QObject *parent = nullptr);

    // The receipt link: "<community site>/receipt?p=<payload>".
    QString communityLink() const;

    // The compact JSON {"posBaseUrl", "invoice", "hash", "amount",
    // "posTenantId"} in that order, UTF-8, Base64url without "=".
    static QString encodePayload(const QString &serverUrl, const QString &invoice, const QString &hash, double amount,
                                 const std::optional<QString> &tenantId);
    // The first label of the server's host when it is a sub-domain of the
    // product's tenant domain; none otherwise.
    static std::optional<QString> extractTenantId(const QString &serverUrl, const QString &tenantSuffix);

    Q_INVOKABLE void copyLink();
    Q_INVOKABLE void shareLink();
    Q_INVOKABLE void done();

signals:
    void argumentsChanged();

private:
    QString m_branchId;
    QString m_invoice;
    QString m_hash;
    double m_amount = 0;
};

}  // namespace velquarin
