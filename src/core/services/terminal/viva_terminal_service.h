#pragma once
#include "services/terminal/payment_terminal.h"

#include <QJsonObject>
#include <QObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

namespace velquarin {

class ApiClient;

// The merchant's Viva.com settings from GET /api/viva/settings.
struct VivaSettings {
    bool isActive = false;
    std::optional<QString> merchantId;
    std::optional<QString> terminalId;
    std::optional<QString> sourceTerminalId;
    std::optional<QString> clientTransactionPrefix;
    QString currency = QStringLiteral("EUR");
    QString mode = QStringLiteral("production");
    bool tapToPayEnabled = false;

    bool hasTerminal() const;
    // Throws JsonFormatError when a key has the wrong kind.
    static VivaSettings fromJson(const QJsonObject &json);
};

// The settings screen's hints follow this order.
enum class VivaSettingsStatus { unreachable, notConfigured, inactive, active };

struct VivaSettingsSnapshot {
    VivaSettingsStatus status = VivaSettingsStatus::unreachable;
    std::optional<VivaSettings> settings;
    std::optional<QString> error;  // "HTTP <status>" or the failure's text
};

// Viva.com payments run through a native bridge on the device (the Viva.com
// terminal app). This platform has no such bridge: the provider says so and
// every sale ends "unsupported" without charging anything. Its settings are
// still read, so the settings screen can show how the back office has
// Viva.com set up.
class VivaTerminalService : public QObject, public PaymentTerminalProvider {
    Q_OBJECT
public:
    explicit VivaTerminalService(ApiClient &api, QObject *parent = nullptr);

    QString id() const override { return QStringLiteral("viva"); }
    QString displayName() const override { return QStringLiteral("Viva.com"); }

    QCoro::Task<bool> isSupported() override;
    QCoro::Task<bool> isConfigured() override;
    QCoro::Task<VivaSettingsSnapshot> loadSettingsSnapshot(bool forceRefresh = false);
    QCoro::Task<std::optional<VivaSettings>> loadSettings();
    QCoro::Task<bool> initialize();
    QCoro::Task<PaymentTerminalResult> startSale(PaymentRequest request) override;

protected:
    virtual bool settingsQualify(const VivaSettings &settings) const;

private:
    ApiClient &m_api;
    std::optional<VivaSettings> m_settings;
};

// The same provider asking the bridge to take the card on the device itself.
class VivaTapToPayService : public VivaTerminalService {
    Q_OBJECT
public:
    using VivaTerminalService::VivaTerminalService;

    QString id() const override { return QStringLiteral("viva-tap-to-pay"); }
    QString displayName() const override { return QStringLiteral("Viva.com Tap to Pay"); }
    QCoro::Task<PaymentTerminalResult> startSale(PaymentRequest request) override;

protected:
    bool settingsQualify(const VivaSettings &settings) const override;
};

}  // namespace velquarin
