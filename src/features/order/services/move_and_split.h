#pragma once
// Moving the seat's whole cart to another table ("Umbuchen") and splitting
// the bill ("Splitten"): a part paid on its own, or moved to another table.
//
// Nothing is lost or counted twice: every move first saves the working lines
// through the save chain, so the server moves what the waiter sees; the
// printed units that leave with a moved part stop counting as printed at the
// table; cancellations still queued for the seat reach the kitchen before
// the screen is left.
#include "order/models/split_selection.h"
#include "order/presentation/order_screen_core.h"

#include "map/presentation/seat_picker.h"
#include "models/map_data.h"

#include <QObject>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

namespace velquarin {

class CartSync;
class KitchenAndCancellations;
class SplitDialog;

class MoveAndSplit : public QObject {
    Q_OBJECT
public:
    MoveAndSplit(OrderScreenCore &core, CartSync &sync, KitchenAndCancellations &kitchen, SeatPicker &picker,
                 SplitDialog &dialog, std::function<std::optional<Seat>()> seatRecord, QObject *parent = nullptr);

    // "Umbuchen": the seat picker over the branch's floor data.
    void showTransferDialog();
    // Saves, moves the whole cart to the target seat and returns to the map.
    // Never throws.
    QCoro::Task<void> executeTransfer(SeatId target, QString targetSeatName);

    // "Splitten": the split dialog over the working lines.
    void showSplitDialog();
    // "Bezahlen" of the split dialog: saves, writes the split record and opens
    // the checkout in split mode.
    QCoro::Task<void> checkoutSplitAmount(SplitSelection selection);
    // "Umbuchen" of the split dialog: the seat picker for the part.
    void selectTargetSeat(SplitSelection selection);
    // Saves, moves the chosen units to the target seat and shrinks the lines.
    QCoro::Task<void> executeSplit(SplitSelection selection, SeatId target, QString targetSeatName);

    // A seat the cart or a part of it may go to (the table map's rule).
    bool isOffered(const Seat &seat) const;

private:
    std::optional<MapDataRef> floorData() const;
    // The busy flag that keeps a move and a split apart: false when one runs.
    bool startMove();
    // Clears it and tells the waiter how the move ended (a screen still shown).
    void endMove(const QString &message, MessageKind kind);
    QString staffId() const;

    OrderScreenCore &m_core;
    CartSync &m_sync;
    KitchenAndCancellations &m_kitchen;
    SeatPicker &m_picker;
    SplitDialog &m_dialog;
    std::function<std::optional<Seat>()> m_seatRecord;
    MapDataRef m_splitFloor;  // as it was when the split dialog opened
};

}  // namespace velquarin
