#pragma once
#include "services/terminal/zvt_terminal_service.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

namespace velquarin {

class ApiClient;
class Preferences;

// One ZVT terminal of a branch, as the back office lists it.
struct ZvtTerminalConfig {
    QString id;
    QString name = QStringLiteral("Terminal");
    QString vendor = QStringLiteral("generic");
    QString host;
    int port = 22000;
    QString password = defaultZvtTerminalPassword();
    QString currency = QStringLiteral("EUR");
    QString mode = QStringLiteral("production");

    // Throws JsonFormatError without a text id or with a key of the wrong kind.
    static ZvtTerminalConfig fromJson(const QJsonObject &json);

    friend bool operator==(const ZvtTerminalConfig &, const ZvtTerminalConfig &) = default;
};

// The branch's ZVT terminals (from the server) and which of them serves
// which card payment method on this device (in the preferences store).
//
// Each branch's list is cached on its own: a till that changes branch maps
// its methods to that branch's terminals, never to the old branch's.
class ZvtTerminalDirectory {
public:
    ZvtTerminalDirectory(ApiClient &api, Preferences &preferences);

    // The branch's terminals ("/branch/<id>"; absent: all the server lists).
    // Never fails: a failure answers the branch's last good list, or none.
    QCoro::Task<QList<ZvtTerminalConfig>> listTerminals(std::optional<QString> branchId, bool forceRefresh = false);
    QCoro::Task<std::optional<ZvtTerminalConfig>> getById(QString terminalId, std::optional<QString> branchId);

    // "zvt_terminal_for_payment_" + the method's id with every "/" as "_".
    static QString mappingKey(const QString &paymentMethodId);
    std::optional<QString> getMappedTerminalId(const QString &paymentMethodId) const;
    // An absent or empty terminal id removes the mapping.
    void setMappedTerminalId(const QString &paymentMethodId, const std::optional<QString> &terminalId);
    // The mapped terminal when it is (still) in the branch's list.
    QCoro::Task<std::optional<ZvtTerminalConfig>> getTerminalForPayment(QString paymentMethodId,
                                                                        std::optional<QString> branchId);

private:
    ApiClient &m_api;
    Preferences &m_preferences;
    QHash<QString, QList<ZvtTerminalConfig>> m_terminals;  // by branch id as given ("" = none)
};

}  // namespace velquarin
