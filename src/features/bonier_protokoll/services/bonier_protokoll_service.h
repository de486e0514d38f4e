#pragma once
#include "models/bonier.h"

#include <QCoro/QCoroTask>

#include <vector>

namespace velquarin {

class ApiClient;

// Reads the ticket log of one seat from the server (bonierProtokollServiceProvider).
class BonierProtokollService {
public:
    explicit BonierProtokollService(ApiClient &api) : m_api(api) {}

    // The entries in the order the server sends them. Any failure (transport,
    // status, an unreadable entry) is logged and raised.
    QCoro::Task<std::vector<BonierEntry>> getEntriesForSeat(QString seatId, bool activeOnly, QString branchId,
                                                            bool sinceLastClosing);

private:
    ApiClient &m_api;
};

}  // namespace velquarin
