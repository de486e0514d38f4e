// The catalogue only sorts a ticket's lines to kitchen and bar: a catalogue
// read that fails does not keep ordered units from their stations.
#include "support/kitchen_fixture.h"

#include "providers/app_context.h"
#include "providers/async_value.h"

#include <gtest/gtest.h>

using namespace velquarin;
using test::await;
using test::cartLine;

namespace {

class KitchenCatalogRefresh : public test::KitchenTest {
protected:
    // Every catalogue read fails from now on (the kitchen's own included)
    // and the catalogue is asked again, as each order screen does.
    void catalogueFails(int status)
    {
        AsyncValue<CatalogData> &catalog = context().catalogDataProvider();
        server().injectReply("GET", "/api/pos/catalog", dev::DevReply::error(status, "Wartung"), 1000);
        catalog.invalidate();
        ASSERT_TRUE(test::waitUntil([&] { return !catalog.isLoading() && catalog.hasError(); }));
    }

    // "Absenden" of 2 Kaiserschmarrn, a beer written with the kitchen's rate
    // on its line and a deposit: every unit reaches its station at once and
    // is marked printed; the deposit never prints.
    void sendReachesTheStations(const QString &seatId, bool beerAtTheBar)
    {
        CartItem deposit = cartLine("d", "/product/pfand-flasche", "Pfand Flasche", 1, std::nullopt, 20, 0.3);
        deposit.isAutoAddedDeposit = true;
        const CartSnapshot cart = openCart(seatId, {cartLine("s", "/product/kaiserschmarrn", "Kaiserschmarrn", 2),
                                                    cartLine("b", "/product/bier", "Bier 0,5 l", 1, std::nullopt, 10),
                                                    deposit});
        const qsizetype kitchenJobs = kitchen->jobs().size();
        const qsizetype barJobs = bar->jobs().size();
        const SendResult sent = await(dispatcher().sendOrder(seat(seatId), "Anna Berger", cartId, cart));
        EXPECT_EQ(sent.outcome, SendResult::Outcome::Printed);

        const QString onKitchen = texts(kitchen.get()).mid(kitchenJobs).join('\n');
        const QString onBar = texts(bar.get()).mid(barJobs).join('\n');
        EXPECT_EQ(onKitchen.count("2x Kaiserschmarrn"), 1) << onKitchen.toStdString();
        EXPECT_EQ((beerAtTheBar ? onBar : onKitchen).count("1x Bier 0,5 l"), 1)
            << onKitchen.toStdString() << " | " << onBar.toStdString();
        EXPECT_FALSE((onKitchen + onBar).contains("Pfand"));
        const auto lines = serverLines(seatId);
        EXPECT_EQ(printedOf(lines, "s"), 2);
        EXPECT_EQ(printedOf(lines, "b"), 1);
    }
};

// A refresh that failed after a read: the catalogue last read sorts the
// lines (the beer is a bar drink there).
TEST_F(KitchenCatalogRefresh, AFailedRefreshSortsByTheCatalogueLastRead)
{
    await(context().catalogDataProvider().future());
    for (const int status : {503, 500}) {
        SCOPED_TRACE(status);
        catalogueFails(status);
        sendReachesTheStations(status == 503 ? "105" : "106", true);
    }
}

// Not read since the start and not readable now: each line's own rate sorts it.
TEST_F(KitchenCatalogRefresh, NoCatalogueAtAllSortsByTheLinesOwnRate)
{
    catalogueFails(503);
    ASSERT_FALSE(context().catalogDataProvider().value());
    sendReachesTheStations("107", false);
}

}  // namespace
