#pragma once
#include "services/terminal/payment_terminal.h"

#include <QObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <chrono>
#include <optional>

namespace velquarin {

class ApiClient;

// The merchant's SumUp settings from GET /api/sumup/settings.
struct SumUpSettings {
    QString id;
    QString affiliateKey;
    QString merchantCode;
    bool isActive = false;
    std::optional<QString> accessToken;
    std::optional<QString> accessTokenExpiresAt;
    bool isOAuthConnected = false;
    QString createdAt;
    QString updatedAt;

    // Throws JsonFormatError when a key has another type.
    static SumUpSettings fromJson(const QJsonObject &json);
};

struct SumUpPaymentResult {
    bool success = false;
    std::optional<QString> transactionCode;
    QString message;
};

// The SumUp card reader. This platform has no SumUp SDK: SumUp is not
// available here, and nothing is charged. For development a simulation can
// be switched on (VELQUARIN_SUMUP_SIMULATION=1): a payment then succeeds
// after a pause without taking money, is logged as simulated and says so in
// its result ("mode": "Simulation"), so its booking shows it.
//
// As a payment provider ("sumup") it runs in the checkout's card path, with
// the same exactly-once rules as a card terminal.
class SumUpService : public QObject, public PaymentTerminalProvider {
    Q_OBJECT
public:
    explicit SumUpService(ApiClient &api, QObject *parent = nullptr);

    // Tests choose; the app takes the environment switch.
    void setSimulation(bool on) { m_simulation = on; }
    void setSimulatedPaymentTime(std::chrono::milliseconds time) { m_simulatedPaymentTime = time; }

    QCoro::Task<std::optional<SumUpSettings>> loadSettings();
    QCoro::Task<bool> isAvailable();
    QCoro::Task<bool> initialize();
    QCoro::Task<bool> login();
    QCoro::Task<void> logout();
    QCoro::Task<bool> isLoggedIn();
    QCoro::Task<SumUpPaymentResult> processPayment(QString orderId, QString title, double amount);

    QString id() const override { return QStringLiteral("sumup"); }
    QString displayName() const override { return QStringLiteral("SumUp"); }
    QCoro::Task<bool> isSupported() override;
    QCoro::Task<bool> isConfigured() override;
    QCoro::Task<PaymentTerminalResult> startSale(PaymentRequest request) override;

private:
    ApiClient &m_api;
    std::optional<SumUpSettings> m_settings;
    bool m_initialized = false;
    bool m_simulation;
    std::chrono::milliseconds m_simulatedPaymentTime{2000};
};

}  // namespace velquarin
