#pragma once
#include "models/pos_settings.h"
#include "network/api_client.h"

#include <QCoro/QCoroTask>

#include <memory>

namespace velquarin {

// Loads a branch's POS settings with a REST client of its own. Never fails:
// a failed load gives POSSettings::fallback (marked as such).
class POSSettingsService {
public:
    explicit POSSettingsService(QNetworkAccessManager &network, HttpLimits limits = {});

    QCoro::Task<POSSettings> loadSettings(BranchId branch);

private:
    ApiClient m_api;
};

}  // namespace velquarin
