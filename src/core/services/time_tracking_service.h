#pragma once
#include "models/ids.h"
#include "network/api_client.h"

#include <QCoro/QCoroTask>

namespace velquarin {

// Opens and closes the working-time entries of the staff on the server
// (/api/pos/time-tracking/clock-in and /clock-out). Only an answer with
// status 200 counts; any other raises ApiError with the server's "error"
// text when the answer has one.
class TimeTrackingService {
public:
    explicit TimeTrackingService(QNetworkAccessManager &network, HttpLimits limits = {}) : m_api(network)
    {
        m_api.setLimits(limits);
    }

    // The id of the opened entry.
    QCoro::Task<QString> clockIn(BranchId branch, StaffId staff);
    QCoro::Task<void> clockOut(int breakMinutes, QString timeEntryId);

private:
    ApiClient m_api;
};

}  // namespace velquarin
