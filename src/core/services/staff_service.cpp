#include "services/staff_service.h"

#include "network/api_client.h"
#include "routing/redirect_rule.h"
#include "utils/json_reader.h"

namespace velquarin {

QCoro::Task<std::vector<StaffMember>> StaffService::loadStaff(QString branchId)
{
    const auto resp = co_await m_api.get(QStringLiteral("/api/pos/staff/") + lastPathSegment(branchId));
    if (!resp.data.isObject())
        throw JsonFormatError(QStringLiteral("staff list: the answer is not an object"));
    co_return JsonReader(resp.data.toObject(), QStringLiteral("staff list"))
        .requireList<StaffMember>(QStringLiteral("staff"), &StaffMember::fromJson);
}

}  // namespace velquarin
