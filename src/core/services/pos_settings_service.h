#pragma once
#include "models/pos_settings.h"
#include "network/http_client.h"

#include <QCoro/QCoroTask>

#include <memory>

namespace velquarin {

class ApiClient;

// Loads a branch's POS settings with a REST client of its own. Never fails:
// a failed load gives POSSettings::fallback (marked as such).
class POSSettingsService {
public:
    explicit POSSettingsService(HttpLimits limits = {});
    ~POSSettingsService();

    // `branchId` with or without the "/branch/" prefix.
    QCoro::Task<POSSettings> loadSettings(QString branchId);

private:
    std::unique_ptr<ApiClient> m_api;
};

}  // namespace velquarin
