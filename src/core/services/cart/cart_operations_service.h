#pragma once
#include "models/cart.h"
#include "models/ids.h"

#include <QString>

#include <QCoro/QCoroTask>

#include <optional>
#include <vector>

namespace velquarin {

class ApiClient;

// What loading a pre-order into a cart did: the lines it added and the seat
// whose cart holds them.
struct PreOrderLoad {
    int itemsAdded = 0;
    std::optional<SeatId> seatId;
};

// Moves a whole cart (transfer) or chosen quantities of chosen lines (split)
// from one seat to another. Both carry an idempotency key made from the
// source cart and the stamp the caller last saw, so a repeated request does
// not move twice. Failures are logged and reach the caller unchanged.
// Seats go as "/seat/<id>".
class CartOperationsService {
public:
    explicit CartOperationsService(ApiClient &api) : m_api(api) {}

    // `branchId` goes as the caller spells it: the order screen has always
    // sent "/branch/<id>", the table map its bare branch id.
    QCoro::Task<void> transferTable(QString branchId, std::optional<QString> sourceCartId,
                                    std::optional<QString> updatedAt, SeatId source, QString staffId, SeatId target);
    // `items` hold the quantities to move. Gives the source cart's new stamp,
    // or none when the answer has none. The branch goes as "/branch/<id>".
    QCoro::Task<std::optional<QString>> splitToSeat(BranchId branch, std::optional<QString> sourceCartId,
                                                    std::optional<QString> updatedAt, SeatId source,
                                                    std::vector<CartItem> items, QString staffId, SeatId target);

    // Puts the lines of a pre-order into the cart of its table or customer
    // (the server opens the cart, possibly a moment after answering). An
    // answer without the figures gives an empty load; a failed request
    // raises ApiError, which the caller logs. The branch goes bare.
    QCoro::Task<PreOrderLoad> loadPreOrder(QString preOrderId, BranchId branch);

    // "<cartId>_<stamp>", or none when either is unknown.
    static std::optional<QString> idempotencyKey(const std::optional<QString> &cartId,
                                                 const std::optional<QString> &updatedAt);

private:
    ApiClient &m_api;
};

}  // namespace velquarin
