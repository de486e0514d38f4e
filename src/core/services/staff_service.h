#pragma once
#include "models/ids.h"
#include "models/user.h"

#include <QCoro/QCoroTask>

#include <vector>

namespace velquarin {

class ApiClient;

// The staff list of a branch (GET /api/pos/staff/<branch key>).
class StaffService {
public:
    explicit StaffService(ApiClient &api) : m_api(api) {}

    // The members in the server's order. Raises the client's error, or a
    // format error when "staff" is missing, not a list, or holds a member
    // that cannot be read.
    QCoro::Task<std::vector<StaffMember>> loadStaff(BranchId branch);

private:
    ApiClient &m_api;
};

}  // namespace velquarin
