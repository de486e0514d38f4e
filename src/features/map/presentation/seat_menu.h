#pragma once
#include "map/presentation/seat_picker.h"

#include "models/cart.h"
#include "models/ids.h"
#include "models/map_data.h"
#include "models/message_kind.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

namespace velquarin {

class ApiClient;
class AuthNotifier;
class CartService;
class KitchenDispatcher;
class Preferences;
class Router;
class Toasts;
struct StaffMember;
template <typename T>
class AsyncValue;

// The menu of an occupied table on the table map (long press): its open
// amount, moving the whole cart to another table, the ticket log, payment and
// deleting the cart. Deleting and moving are one server request each,
// followed by a refresh of the branch's floor data.
class SeatMenu : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The table map owns its seat menu")
    // The seat's full id ("/seat/42"), as the ticket log takes it.
    Q_PROPERTY(QString seatId READ seatId NOTIFY changed)
    Q_PROPERTY(QString seatName READ seatName NOTIFY changed)
    // The cart's total, two decimals with a decimal point ("12.50").
    Q_PROPERTY(QString totalText READ totalText NOTIFY changed)
    Q_PROPERTY(velquarin::SeatPicker *picker READ picker CONSTANT)
public:
    // What the menu uses of the app.
    struct Uses {
        CartService &cartService;
        KitchenDispatcher &kitchenDispatcher;  // the deleted cart's STORNO
        AuthNotifier &authNotifier;
        AsyncValue<std::optional<StaffMember>> &currentStaff;
        ApiClient &apiClient;  // the move
        Preferences &preferences;
        std::function<AsyncValue<MapDataRef> &(const BranchId &branch)> mapData;
    };
    // What the menu needs of the table map.
    struct Host {
        std::function<Uses()> uses;
        std::function<Router &()> router;
        std::function<Toasts &()> toasts;
        std::function<BranchId()> branch;
        std::function<bool()> isShown;
    };

    explicit SeatMenu(Host host, QObject *parent = nullptr);

    QString seatId() const { return m_seat ? m_seat->id.toServer() : QString(); }
    QString seatName() const { return m_seat ? m_seat->name : QString(); }
    QString totalText() const { return m_totalText; }
    SeatPicker *picker() { return &m_picker; }

    // Opens the menu of an occupied seat from the floor data shown; a free or
    // unknown seat opens nothing (false).
    Q_INVOKABLE bool open(const QString &seatId);
    // "Tisch umbuchen": the seat picker, or "Keine Tische verfügbar".
    Q_INVOKABLE void showTransferDialog();
    // "Bezahlen": the checkout of the table in place of the map.
    Q_INVOKABLE void pay();
    // "Löschen" confirmed.
    Q_INVOKABLE void deleteCart();

    // Clears the seat's carts on the server when they are still the cart
    // `shown` to the waiter (none: whatever the server holds); the kitchen
    // gets a cancellation ticket for every printed unit that goes with them.
    // A cart changed meanwhile is kept, shown and asked about again.
    QCoro::Task<void> deleteSeatCart(Seat seat, std::optional<Cart> shown);
    // Moves the source seat's cart to the target seat in one cart operation.
    QCoro::Task<void> transferCart(Seat source, Seat target, std::optional<Cart> sourceCart);

signals:
    void changed();
    // The menu has its seat: the view shows the sheet.
    void opened();
    // Another till changed the cart before it was cleared: the view asks
    // "Warenkorb löschen?" again, about the cart as it is now.
    void clearRefused();

private:
    void toast(const QString &text, MessageKind kind);
    QString currentStaffName();

    Host m_host;
    MapDataRef m_data;  // as it was when the menu opened
    std::optional<Seat> m_seat;
    std::optional<Cart> m_cart;
    QString m_totalText;
    SeatPicker m_picker;
};

}  // namespace velquarin
