#pragma once
#include "models/bonier.h"

#include <QCoro/QCoroTask>

#include <vector>

namespace velquarin {

class ApiClient;

// Reads the ticket log of one seat from the server.
class BonierProtokollService {
public:
    explicit BonierProtokollService(ApiClient &api) : m_api(api) {}

    // The entries in the order the server sends them. Any failure (transport,
    // status, an unreadable entry) is logged and raised. The seat goes as
    // "/seat/<id>", the branch bare (empty when the page has none).
    QCoro::Task<std::vector<BonierEntry>> getEntriesForSeat(SeatId seat, bool activeOnly, BranchId branch,
                                                            bool sinceLastClosing);

private:
    ApiClient &m_api;
};

}  // namespace velquarin
