#pragma once
// The day closing's providers, owned by AppContext. Included by
// app_context.cpp (its destructor needs them) and the closing screen.
#include "models/closing.h"
#include "models/expense.h"
#include "models/shift_closure.h"
#include "providers/app_context.h"
#include "providers/async_value.h"

#include <QCoro/QCoroTask>

#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace velquarin {

class ApiClient;

struct AppContext::Closing {
    std::map<std::pair<BranchId, QString>, std::unique_ptr<AsyncValue<ClosingData>>> openFigures;
    std::map<BranchId, std::unique_ptr<AsyncValue<std::vector<TurnoverHistoryEntry>>>> history;
    std::map<QString, std::unique_ptr<AsyncValue<ClosingData>>> details;
    std::map<BranchId, std::unique_ptr<AsyncValue<std::vector<ShiftClosureHistoryEntry>>>> shiftHistory;
    std::map<QString, std::unique_ptr<AsyncValue<ShiftClosureData>>> shiftDetails;
    std::unique_ptr<AsyncValue<std::vector<ExpensePaymentMethod>>> expensePaymentMethods;
};

// GET <path> read as a closing (the answer must be a JSON object).
QCoro::Task<ClosingData> fetchClosingData(ApiClient &api, QString path);
// GET /api/pos/turnover/<last segment of id>: a stored closing.
QCoro::Task<ClosingData> fetchStoredClosing(ApiClient &api, QString turnoverId);
// GET /api/pos/shift-closure/<last segment of id>: a stored interim closing.
QCoro::Task<ShiftClosureData> fetchStoredShiftClosure(ApiClient &api, QString closureId);

}  // namespace velquarin
