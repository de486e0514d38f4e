#pragma once
#include "models/cart.h"

#include <QString>

#include <QCoro/QCoroTask>

#include <optional>
#include <vector>

namespace velquarin {

class ApiClient;

// Moves a whole cart (transfer) or chosen quantities of chosen lines (split)
// from one seat to another. Both carry an idempotency key made from the
// source cart and the stamp the caller last saw, so a repeated request does
// not move twice. Failures are logged and reach the caller unchanged.
class CartOperationsService {
public:
    explicit CartOperationsService(ApiClient &api) : m_api(api) {}

    QCoro::Task<void> transferTable(QString branchId, std::optional<QString> sourceCartId,
                                    std::optional<QString> updatedAt, QString sourceSeatId, QString staffId,
                                    QString targetSeatId);
    // `items` hold the quantities to move. Gives the source cart's new stamp,
    // or none when the answer has none.
    QCoro::Task<std::optional<QString>> splitToSeat(QString branchId, std::optional<QString> sourceCartId,
                                                    std::optional<QString> updatedAt, QString sourceSeatId,
                                                    std::vector<CartItem> items, QString staffId,
                                                    QString targetSeatId);

    // "<cartId>_<stamp>", or none when either is unknown.
    static std::optional<QString> idempotencyKey(const std::optional<QString> &cartId,
                                                 const std::optional<QString> &updatedAt);

private:
    ApiClient &m_api;
};

}  // namespace velquarin
