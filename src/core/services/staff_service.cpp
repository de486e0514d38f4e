/*
 * Fetches a branch's staff over HTTP and turns the JSON into typed members.
 */
#include "services/staff_service.h"

#include "models/ids.h"
#include "network/api_client.h"
#include "utils/json_reader.h"

namespace velquarin {

QCoro::Task<std::vector<StaffMember>> StaffService::loadStaff(BranchId branch)
{
    const QString path = QStringLiteral("/api/pos/staff/") + branch.key();
    const auto resp = co_await m_api.get(path);
    // toObject() would turn a list into an empty object, and the error would then blame a missing
    // "staff".
    if (!resp.data.isObject())
        throw JsonFormatError(QStringLiteral("staff list: the answer is not an object"));
    co_return JsonReader(resp.data.toObject(), QStringLiteral("staff list"))
        .requireList<StaffMember>(QStringLiteral("staff"), &StaffMember::fromJson);
}

}  // namespace velquarin
