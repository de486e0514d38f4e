#pragma once
#include "models/company_settings.h"

#include <QCoro/QCoroTask>

#include <optional>

namespace velquarin {

class ApiClient;

// Loads the company settings with the address of the sign-in screens' header
// image. Never fails: any problem is logged and gives no settings.
class CompanySettingsService {
public:
    explicit CompanySettingsService(ApiClient &api) : m_api(api) {}

    QCoro::Task<std::optional<CompanySettings>> load();

private:
    ApiClient &m_api;
};

}  // namespace velquarin
