#pragma once
#include "models/cart.h"

#include <QString>

#include <QCoro/QCoroTask>

#include <optional>
#include <vector>

namespace velquarin {

class ApiClient;

// What loading a pre-order into a cart did: the lines it added and the seat
// whose cart holds them (as the server names it).
struct PreOrderLoad {
    int itemsAdded = 0;
    std::optional<QString> seatId;
};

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

    // Puts the lines of a pre-order into the cart of its table or customer
    // (the server opens the cart, possibly a moment after answering). An
    // answer without the figures gives an empty load; a failed request
    // raises ApiError, which the caller logs.
    QCoro::Task<PreOrderLoad> loadPreOrder(QString preOrderId, QString branchId);

    // "<cartId>_<stamp>", or none when either is unknown.
    static std::optional<QString> idempotencyKey(const std::optional<QString> &cartId,
                                                 const std::optional<QString> &updatedAt);

private:
    ApiClient &m_api;
};

}  // namespace velquarin
