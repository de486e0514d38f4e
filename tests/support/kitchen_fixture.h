#pragma once
// Kitchen and bar printers as two in-process printer simulators on their own
// loopback addresses (a bar printer that fails must not make the kitchen
// printer look failed), the branch settings of the stand-in pointed at them,
// and helpers to put carts on the stand-in. Header-only: every test program
// links the simulator.
#include "services/printing/printer_provider.h"
#include "printer_simulator.h"

#include "dev_json.h"
#include "support/dev_server_fixture.h"

#include "models/cart.h"
#include "services/cart/cart_service.h"
#include "services/kitchen/kitchen_dispatcher.h"
#include "services/printing/printer_io.h"
#include "services/printing/printer_service.h"

#include <QHostAddress>
#include <QJsonArray>

#include <memory>

namespace velquarin::test {

inline const QHostAddress kKitchenHost(QStringLiteral("127.0.0.1"));
inline const QHostAddress kBarHost(QStringLiteral("127.0.0.2"));

// A cart line as the order screen writes it.
inline CartItem cartLine(const QString &lineId, const QString &productId, const QString &name, qint64 quantity,
                         std::optional<qint64> printed = std::nullopt, double tax = 10, double price = 5)
{
    CartItem line;
    line.lineId = lineId;
    line.productId = productId;
    line.productName = name;
    line.quantity = quantity;
    line.price = price;
    line.tax = tax;
    line.printedQuantity = printed;
    line.sides = std::vector<CartItemSide>{};
    line.addedAt = QStringLiteral("2026-12-14T11:00:00.000");
    return line;
}

// A kitchen printer simulator for branch 1 (no bar printer): screen tests
// that only need to see what reached the kitchen.
// One station printer in branch 1's settings.
struct StationPrinter {
    QHostAddress host;
    int port = 0;
    QString model = QStringLiteral("tm-m30");
};

// Writes branch 1's POS settings: the station printers given (none: the
// station has no printer) and the order output mode.
inline void setBranch1Printers(dev::DevServer &server, const std::optional<StationPrinter> &kitchen,
                               const std::optional<StationPrinter> &bar,
                               const std::optional<QString> &mode = QStringLiteral("both"))
{
    auto entry = [](const char *id, const std::optional<StationPrinter> &p) -> QJsonValue {
        if (!p)
            return QJsonValue();
        return QJsonObject{{"id", QLatin1String(id)},
                           {"name", QLatin1String(id)},
                           {"ipAddress", p->host.toString()},
                           {"port", p->port},
                           {"model", p->model}};
    };
    const QJsonObject settings{{"id", "/pos-settings/1"},
                               {"branchId", "/branch/1"},
                               {"monitorEnabled", true},
                               {"orderOutputMode", mode ? QJsonValue(*mode) : QJsonValue()},
                               {"kitchenPrinter", entry("/printer/k", kitchen)},
                               {"barPrinter", entry("/printer/b", bar)},
                               {"erpEnabled", false}};
    dev::exec(server.db(), QStringLiteral("UPDATE pos_settings SET data = ? WHERE branch_id = '/branch/1'"),
              {dev::jsonText(settings)});
}

// A fresh availability record on a clock that stands still: a printer that
// failed stays skipped for the rest of the test, however long a busy machine
// takes, rather than until a skip window that load can outlast.
inline void freshAvailability(AppContext &context)
{
    PrinterAvailabilityCache &cache = context.printers().hub().availability();
    cache.clear();
    cache.setClock([] { return std::chrono::milliseconds(1000000); });
}

// A kitchen printer simulator for branch 1 (no bar printer), with short
// pauses and a fresh availability record.
inline std::unique_ptr<sim::PrinterSimulator> kitchenPrinterForBranch1(AppContext &context, dev::DevServer &server)
{
    context.printers().hub().settings().closePause = std::chrono::milliseconds(10);
    freshAvailability(context);
    auto printer = std::make_unique<sim::PrinterSimulator>();
    if (!printer->listen(0, kKitchenHost))
        return nullptr;
    setBranch1Printers(server, StationPrinter{kKitchenHost, printer->port()}, std::nullopt);
    return printer;
}

// Kitchen and bar printer simulators on their own hosts, named in branch 1's
// settings (mode "both"), with short pauses and a fresh availability record:
// the set-up of the screen tests that send tickets. False when one cannot listen.
inline bool startStationPrinters(AppContext &context, dev::DevServer &server,
                                 std::unique_ptr<sim::PrinterSimulator> &kitchen,
                                 std::unique_ptr<sim::PrinterSimulator> &bar)
{
    context.printers().hub().settings().closePause = std::chrono::milliseconds(10);
    freshAvailability(context);
    kitchen = std::make_unique<sim::PrinterSimulator>();
    bar = std::make_unique<sim::PrinterSimulator>();
    if (!kitchen->listen(0, kKitchenHost) || !bar->listen(0, kBarHost))
        return false;
    setBranch1Printers(server, StationPrinter{kKitchenHost, kitchen->port()}, StationPrinter{kBarHost, bar->port()});
    return true;
}

class KitchenTest : public DevServerTest {
protected:
    void SetUp() override
    {
        DevServerTest::SetUp();
        context().printers().hub().settings().closePause = std::chrono::milliseconds(10);
        context().printers().hub().availability().clear();
        context().printers().hub().availability().setClock([this] { return m_clock; });
        kitchen = std::make_unique<sim::PrinterSimulator>();
        bar = std::make_unique<sim::PrinterSimulator>();
        ASSERT_TRUE(kitchen->listen(0, kKitchenHost));
        ASSERT_TRUE(bar->listen(0, kBarHost));
        kitchenPort = kitchen->port();
        barPort = bar->port();
        setPrinters(true, true, QStringLiteral("both"));
    }

    void TearDown() override
    {
        await(dispatcher().whenIdle());
        context().printers().hub().availability().clear();
        context().printers().hub().availability().setClock({});
        kitchen.reset();
        bar.reset();
        DevServerTest::TearDown();
    }

    // The app's dispatcher; a test of the dispatcher alone builds its own.
    virtual KitchenDispatcher &dispatcher() { return context().kitchenDispatcher(); }

    // Branch 1's settings: the printers that are wanted and the mode.
    void setPrinters(bool withKitchen, bool withBar, const std::optional<QString> &mode,
                     const QString &kitchenModel = QStringLiteral("tm-m30"))
    {
        setBranch1Printers(server(),
                           withKitchen ? std::optional(StationPrinter{kKitchenHost, kitchenPort, kitchenModel})
                                       : std::nullopt,
                           withBar ? std::optional(StationPrinter{kBarHost, barPort, QStringLiteral("tm-m20ii")})
                                   : std::nullopt,
                           mode);
    }

    // The bar printer goes away (connections refused) or comes back on its port.
    void barDown() { bar.reset(); }
    void barBack()
    {
        bar = std::make_unique<sim::PrinterSimulator>();
        ASSERT_TRUE(bar->listen(barPort, kBarHost));
        m_clock += PrinterAvailabilityCache::kSkipWindow + std::chrono::seconds(1);  // past the failure's skip window
    }
    void kitchenDown() { kitchen.reset(); }
    void kitchenBack()
    {
        kitchen = std::make_unique<sim::PrinterSimulator>();
        ASSERT_TRUE(kitchen->listen(kitchenPort, kKitchenHost));
        m_clock += PrinterAvailabilityCache::kSkipWindow + std::chrono::seconds(1);
    }

    // Opens a cart on `seat` with `lines`; the snapshot carries its stamp.
    CartSnapshot openCart(const QString &seat, std::vector<CartItem> lines)
    {
        CartService &carts = context().cartService();
        cartId = await(carts.createCart(BranchId::from(QStringLiteral("/branch/1")), SeatId::from(QStringLiteral("/seat/") + seat),
                                        QStringLiteral("/staff/1"), QStringLiteral("Anna Berger")));
        const auto stamp = await(carts.updateCart(cartId, lines));
        return CartSnapshot{std::move(lines), stamp};
    }

    // Another till writes the seat's cart (from its own fresh read).
    CartSnapshot otherTillWrites(const QString &seat, const std::function<void(std::vector<CartItem> &)> &change)
    {
        CartService other(context().network());
        const auto cart = await(other.getCart(SeatId::from(QStringLiteral("/seat/") + seat)));
        std::vector<CartItem> lines = cart->items;
        change(lines);
        const auto stamp = await(other.updateCart(cart->id, lines, std::nullopt, cart->updatedAt));
        return CartSnapshot{std::move(lines), stamp};
    }

    std::vector<CartItem> serverLines(const QString &seat)
    {
        const auto cart = await(context().cartService().getCart(SeatId::from(QStringLiteral("/seat/") + seat)));
        return cart ? cart->items : std::vector<CartItem>{};
    }
    std::optional<Cart> serverCart(const QString &seat)
    {
        return await(context().cartService().getCart(SeatId::from(QStringLiteral("/seat/") + seat)));
    }

    static qint64 printedOf(const std::vector<CartItem> &lines, const QString &lineId)
    {
        for (const CartItem &l : lines) {
            if (l.lineId == lineId)
                return l.printedQuantity.value_or(0);
        }
        return -1;
    }

    // The seat as the order screen hands it to the dispatcher: named as the
    // stand-in's map lists it ("105" is "Tisch 5").
    TicketSeat seat(const QString &id, bool kiosk = false)
    {
        const QString name = listedSeatName(id);
        EXPECT_FALSE(name.isEmpty()) << "no map lists seat " << id.toStdString();
        return TicketSeat{BranchId::from(u"1"), SeatId::from(id), name, kiosk};
    }

    // Jobs of a simulator once background work has settled.
    QStringList texts(sim::PrinterSimulator *printer)
    {
        await(dispatcher().whenIdle());
        QStringList out;
        if (printer) {
            for (const auto &job : printer->jobs())
                out.append(job.text);
        }
        return out;
    }

    std::unique_ptr<sim::PrinterSimulator> kitchen;
    std::unique_ptr<sim::PrinterSimulator> bar;
    quint16 kitchenPort = 0;
    quint16 barPort = 0;
    QString cartId;
    std::chrono::milliseconds m_clock{1000000};
};

}  // namespace velquarin::test
