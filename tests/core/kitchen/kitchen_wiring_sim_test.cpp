// The kitchen's wiring as a deterministic simulation: the real dispatcher of
// this till (send course, cancellations, named entries, the account, the
// kept store) and another till's, against the stand-in's routes in memory
// (no socket to the back office) and the station printer simulators. The
// test decides the fate of each of this till's requests and when each
// background round (the read of named tables, the retry of kept writes)
// runs. A table holds three Wiener Schnitzel: two made, the third named here
// (its send's claim landed, the answer was lost: it was never printed).
// Every sequence of a few events then ends with every request answered and
// the waiter's "Drucken" on what is still named, and is judged as the
// account is: what the kitchen made is what the table still owes (open or
// paid); a STORNO of this till covers only units its station had (the other
// till's, not knowing this till's doubt, takes the unmade unit first);
// nothing stays named, and no kept clear is dropped without an answer.
#include "support/kitchen_fixture.h"
#include "support/sim_network.h"
#include "support/temp_preferences.h"

#include "dev_server.h"
#include "models/checkout_request.h"
#include "network/api_client.h"
#include "services/cart/cart_operations_service.h"
#include "services/map_service.h"
#include "services/order_service.h"
#include "services/pos_settings_service.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <iostream>

using namespace velquarin;
using namespace std::chrono_literals;
using test::await;
using test::cartLine;
using Fate = test::SimNetwork::Fate;

namespace {

const QString kSchnitzel = QStringLiteral("/product/schnitzel");
const QString kHere = QStringLiteral("Anna Berger");
const QString kThere = QStringLiteral("Max Müller");

enum class Event { ClearHere, MinusThere, ClearThere, MoveThere, PaidThere, Drucken, ReadBack, Retry };
constexpr Event kEvents[] = {Event::ClearHere, Event::MinusThere, Event::ClearThere, Event::MoveThere,
                             Event::PaidThere, Event::Drucken,    Event::ReadBack,   Event::Retry};

// What becomes of this till's "Stornieren": its request, and the read of
// the cart by its id that settles a clear without an answer.
struct ClearFate {
    test::SimNetwork::Rule clear;
    test::SimNetwork::Rule read;
};
const test::SimNetwork::Rule kClear{"POST /api/pos/cart/clear-seat"};
const test::SimNetwork::Rule kRead{"cartId="};
test::SimNetwork::Rule with(test::SimNetwork::Rule rule, Fate fate, int status = 0, QByteArray body = {})
{
    rule.fate = fate;
    rule.status = status;
    rule.body = std::move(body);
    return rule;
}
std::vector<ClearFate> clearFates()
{
    std::vector<ClearFate> out{{kClear, kRead},
                               {with(kClear, Fate::Refused, 503), kRead},
                               {with(kClear, Fate::HeldAnswer), kRead}};
    for (const Fate failed : {Fate::Lost, Fate::LatePastLimit}) {
        for (const auto &read : {kRead, with(kRead, Fate::Refused, 500), with(kRead, Fate::Refused, 404),
                                 with(kRead, Fate::Replaced, 200, "{\"cart\":null}"),
                                 with(kRead, Fate::Replaced, 200, "{\"cart\": {\"id\""), with(kRead, Fate::HeldRequest)})
            out.push_back({with(kClear, failed), read});
    }
    return out;
}

std::string fateName(const test::SimNetwork::Rule &rule)
{
    switch (rule.fate) {
    case Fate::Answered:
        return "answered";
    case Fate::Lost:
        return "lost";
    case Fate::LatePastLimit:
        return "late";
    case Fate::HeldAnswer:
        return "held";
    case Fate::HeldRequest:
        return "held on its way";
    case Fate::Refused:
        return "refused " + std::to_string(rule.status);
    case Fate::Replaced:
        return "answered " + rule.body.toStdString();
    }
    return "?";
}

struct Step {
    Event event;
    ClearFate fate{kClear, kRead};
};

std::string describe(const std::vector<Step> &steps)
{
    static const char *const names[] = {"Stornieren hier", "Weniger dort",  "Stornieren dort", "Umbuchen dort",
                                        "Bezahlen dort",   "Drucken",       "Tisch lesen",     "Wiederholen"};
    std::string out;
    for (const Step &step : steps) {
        if (!out.empty())
            out += " → ";
        out += names[int(step.event)];
        if (step.event == Event::ClearHere)
            out += " (Antwort " + fateName(step.fate.clear) + ", Lesen " + fateName(step.fate.read) + ")";
    }
    return out;
}

// One till: its dispatcher over its own in-memory network and preferences.
struct Till {
    Till(dev::DevServer &office, AppContext &context)
        : network(office), api(network), settings(network), carts(network), maps(api), prefs(store.open()),
          dispatcher(KitchenDispatcher::Uses{
              .settings = settings,
              .catalog = context.catalogDataProvider(),
              .carts = carts,
              .maps = maps,
              .printers = context.printers(),
              .preferences = *prefs,
              .api = api,
          })
    {
        // The background rounds run when the sequence says so.
        dispatcher.setOwedRetryInterval(1h);
        dispatcher.setReadBackInterval(1h);
    }
    test::SimNetwork network;
    ApiClient api;
    POSSettingsService settings;
    CartService carts;
    MapService maps;
    test::TempPreferences store;
    std::unique_ptr<Preferences> prefs;
    KitchenDispatcher dispatcher;
};

class KitchenWiringSim : public test::KitchenTest {
protected:
    void SetUp() override
    {
        KitchenTest::SetUp();
        await(context().catalogDataProvider().future());
    }

    TicketSeat seatAt(const QString &seatId)
    {
        const QString id = seatId.section(u'/', -1);
        return TicketSeat{BranchId::from(u"1"), SeatId::from(id), listedSeatName(id), false};
    }

    // Runs `steps` on a fresh back office; the judgement's failure says why.
    testing::AssertionResult run(const std::vector<Step> &steps)
    {
        dev::DevServer office;
        test::setBranch1Printers(office, test::StationPrinter{test::kKitchenHost, kitchenPort},
                                 test::StationPrinter{test::kBarHost, barPort});
        Till here(office, context());
        Till there(office, context());
        const qsizetype firstJob = kitchen->jobs().size();
        const QString cartId = await(there.carts.createCart(BranchId::from(u"/branch/1"), SeatId::from(u"/seat/105"),
                                                            QStringLiteral("/staff/1"), kHere));
        const std::vector<CartItem> lines{cartLine(QStringLiteral("s"), kSchnitzel, QStringLiteral("Wiener Schnitzel"), 3, 2)};
        const auto stamp = await(there.carts.updateCart(cartId, lines));
        here.network.next(with(test::SimNetwork::Rule{"PUT /api/pos/cart"}, Fate::Lost));
        here.dispatcher.setRetryDelay(0ms);
        const SendResult sent =
            await(here.dispatcher.sendOrder(seatAt(QStringLiteral("105")), kHere, cartId, CartSnapshot{lines, stamp}));
        if (sent.outcome != SendResult::Outcome::Named)
            return testing::AssertionFailure() << "the setup named nothing";
        here.network.clearRules();

        int nextFree = 106;
        std::vector<QCoro::Task<void>> clears;  // this till's clears whose end was not awaited yet
        const auto openCart = [&]() -> std::optional<Cart> {
            const std::optional<Cart> cart = await(there.carts.getCartById(cartId));
            if (!cart || (cart->status != CartStatus::active && cart->status != CartStatus::checkout))
                return std::nullopt;
            return cart;
        };
        const auto delivered = [&] {
            return test::waitUntil([&] { return here.network.delivering() == 0 && there.network.delivering() == 0; });
        };
        // Every answer decided so far delivered and its work done; this
        // till's clears too, unless one waits on what is held.
        const auto quiet = [&] {
            delivered();
            if (here.network.held() == 0) {
                for (QCoro::Task<void> &clear : clears) {
                    try {
                        await(std::move(clear));
                    } catch (const std::exception &) {
                    }
                }
                clears.clear();
            }
            await(there.dispatcher.whenIdle());
            await(here.dispatcher.whenIdle());
            test::waitUntil([&] {
                return kitchen->openConnections() == 0 && bar->openConnections() == 0 &&
                       here.network.delivering() == 0 && there.network.delivering() == 0;
            });
        };
        const auto druckenOnEveryNamed = [&] {
            for (const auto &entry : here.dispatcher.owedEntries(BranchId::from(u"/branch/1")))
                here.dispatcher.actOnOwed(entry.id, NamedAction::Print);
        };

        for (const Step &step : steps) {
            const qsizetype earlier = here.network.held();
            std::optional<QCoro::Task<void>> readBack;
            const std::optional<Cart> cart = openCart();
            switch (step.event) {
            case Event::ClearHere:
                if (!cart)
                    break;  // a free table offers no "Stornieren"
                here.network.next(step.fate.clear);
                here.network.next(step.fate.read);
                clears.push_back(here.dispatcher.clearSeat(seatAt(cart->seatId.key()), cart->items, kHere,
                                                          cart->updatedAt, cart->id));
                break;
            case Event::MinusThere:
                if (cart && !cart->items.empty() && cart->items.front().quantity > 0) {
                    CartItem line = cart->items.front();
                    const CartItem was = line;
                    line.quantity -= 1;
                    line.printedQuantity = std::min(line.printedQuantity.value_or(0), line.quantity);
                    try {
                        await(there.carts.updateCart(cart->id, {line}, std::nullopt, cart->updatedAt));
                        there.dispatcher.queueCancellation(seatAt(cart->seatId.key()), was, 1);
                        await(there.dispatcher.printPendingCancellations(seatAt(cart->seatId.key()), kThere));
                    } catch (const std::exception &) {
                        // refused: another write came first, nothing changed there
                    }
                }
                break;
            case Event::ClearThere:
                if (cart) {
                    try {
                        await(there.dispatcher.clearSeat(seatAt(cart->seatId.key()), cart->items, kThere,
                                                         cart->updatedAt, cart->id));
                    } catch (const std::exception &) {
                    }
                }
                break;
            case Event::MoveThere:
                if (cart) {
                    try {
                        await(CartOperationsService(there.api).transferTable(
                            QStringLiteral("/branch/1"), cart->id, cart->updatedAt, cart->seatId, QStringLiteral("/staff/2"),
                            SeatId::from(QStringLiteral("/seat/%1").arg(nextFree++))));
                    } catch (const std::exception &) {
                    }
                }
                break;
            case Event::PaidThere:
                if (cart) {
                    CheckoutRequest bill;
                    bill.seat = cart->seatId.key();
                    bill.payment = QStringLiteral("/payment/cash");
                    bill.cartId = cart->id;
                    try {
                        await(OrderService(there.network).checkout(bill));
                    } catch (const std::exception &) {
                    }
                }
                break;
            case Event::Drucken:
                druckenOnEveryNamed();
                break;
            case Event::ReadBack:
                readBack = here.dispatcher.readBackNamedNow();
                break;
            case Event::Retry:
                here.dispatcher.retryKeptNow();
                break;
            }
            if (readBack)
                await(std::move(*readBack));
            quiet();
            // What was held for the step before goes on now: its request or
            // answer was late by exactly this step.
            if (earlier > 0) {
                here.network.releaseFirst(earlier);
                quiet();
            }
            // A rule no request met belongs to this step only.
            here.network.clearRules();
        }
        // Every request answered, every kept write read again until it is
        // settled, and the waiter's "Drucken" on what is still named.
        here.network.release();
        quiet();
        for (int round = 0; round < 3 && here.dispatcher.keepsClears(); ++round) {
            here.dispatcher.retryKeptNow();
            quiet();
        }
        druckenOnEveryNamed();
        quiet();
        return judge(office, cartId, firstJob, here);
    }

    // The kitchen's tickets since `firstJob`, against the table's cart and invoices.
    testing::AssertionResult judge(dev::DevServer &office, const QString &cartId, qsizetype firstJob, Till &here)
    {
        int made = 2;
        int inDoubt = 1;  // the named unit: never printed
        const QRegularExpression units(QStringLiteral("(\\d+)x Wiener Schnitzel"));
        QStringList tickets;
        const auto jobs = kitchen->jobs();
        for (qsizetype i = firstJob; i < jobs.size(); ++i) {
            const QString &text = jobs[i].text;
            int n = 0;
            for (auto it = units.globalMatch(text); it.hasNext();)
                n += it.next().captured(1).toInt();
            const bool storno = text.contains(QStringLiteral("STORNO"));
            const bool ofHere = text.contains(QStringLiteral("Mitarbeiter: ") + kHere);
            tickets << QStringLiteral("%1%2 %3").arg(storno ? "STORNO " : "", ofHere ? "hier" : "dort").arg(n);
            if (!storno) {
                made += n;
                inDoubt = std::max(0, inDoubt - n);
            } else if (ofHere) {
                if (n > made)
                    return testing::AssertionFailure() << "STORNO " << n << " of this till, the kitchen had " << made
                                                       << ": " << tickets.join(u", ").toStdString();
                made -= n;
            } else {
                const int unmade = std::min(n, inDoubt);
                inDoubt -= unmade;
                made -= n - unmade;
            }
        }
        int owed = 0;
        QSqlQuery carts = dev::exec(office.db(), QStringLiteral("SELECT items, status FROM carts WHERE id = ?"), {cartId});
        if (carts.next() && (carts.value(1).toString() == CartStatus::active || carts.value(1).toString() == CartStatus::checkout)) {
            for (const QJsonValue &line : QJsonDocument::fromJson(carts.value(0).toByteArray()).array())
                owed += line.toObject().value(QStringLiteral("quantity")).toInt();
        }
        QSqlQuery invoices = dev::exec(office.db(), QStringLiteral("SELECT data FROM invoices"));
        while (invoices.next()) {
            const QJsonObject invoice = QJsonDocument::fromJson(invoices.value(0).toByteArray()).object();
            for (const QJsonValue &item : invoice.value(QStringLiteral("items")).toArray()) {
                if (item.toObject().value(QStringLiteral("productId")).toString() == kSchnitzel)
                    owed += item.toObject().value(QStringLiteral("quantity")).toInt();
            }
        }
        const std::string seen = tickets.join(u", ").toStdString();
        if (made != owed)
            return testing::AssertionFailure() << "the kitchen made " << made << ", the table owes " << owed << ": " << seen;
        if (!here.dispatcher.owedEntries(BranchId::from(u"/branch/1")).isEmpty())
            return testing::AssertionFailure() << "still named after every answer: " << seen;
        if (here.dispatcher.keepsClears())
            return testing::AssertionFailure() << "a clear still kept after every answer: " << seen;
        return testing::AssertionSuccess();
    }

    // Up to four events, each "Stornieren hier" with one of its fates.
    static std::vector<Step> randomSequence(QRandomGenerator &random, const std::vector<ClearFate> &fates)
    {
        std::vector<Step> steps(size_t(random.bounded(1, 5)));
        for (Step &step : steps) {
            step.event = kEvents[random.bounded(int(std::size(kEvents)))];
            step.fate = fates[size_t(random.bounded(int(fates.size())))];
        }
        return steps;
    }
};

const ClearFate kLostAndReadFails{with(kClear, Fate::Lost), with(kRead, Fate::Refused, 500)};
const ClearFate kHeld{with(kClear, Fate::HeldAnswer), kRead};

}  // namespace

// The sequences the drills broke, each a row of its own.
TEST_F(KitchenWiringSim, TheDrillsSequencesHold)
{
    const std::vector<Step> rows[] = {
        // A "Stornieren" whose answer is lost and whose settling read fails.
        {{Event::ClearHere, kLostAndReadFails}},
        {{Event::ClearHere, kLostAndReadFails}, {Event::Retry}},
        {{Event::ClearHere, {with(kClear, Fate::LatePastLimit), with(kRead, Fate::HeldRequest)}}, {Event::Drucken}},
        // Its answer late while the named table is read or "Drucken" tapped.
        {{Event::ClearHere, kHeld}, {Event::ReadBack}},
        {{Event::ClearHere, kHeld}, {Event::Drucken}},
        // The other till moved the table; this till cancels there.
        {{Event::MoveThere}, {Event::ClearHere}},
        {{Event::MoveThere}, {Event::ReadBack}, {Event::ClearHere, kLostAndReadFails}, {Event::Drucken}},
        // A "Stornieren" the server refused, then one whose answer is lost.
        {{Event::ClearHere, {with(kClear, Fate::Refused, 503), kRead}}, {Event::ClearHere, {with(kClear, Fate::Lost), kRead}}},
    };
    for (const auto &row : rows)
        EXPECT_TRUE(run(row)) << describe(row);
}

// Sequences of up to four events drawn with a fixed seed: the same ones on
// every run. The whole space is DISABLED_EverySequence.
TEST_F(KitchenWiringSim, SampledSequencesHold)
{
    QRandomGenerator random(20261218);
    const std::vector<ClearFate> fates = clearFates();
    for (int i = 0; i < 40; ++i) {
        const std::vector<Step> steps = randomSequence(random, fates);
        EXPECT_TRUE(run(steps)) << describe(steps);
    }
}

// Every sequence of up to `VQ_SIM_LENGTH` (default 3) events, every fate of
// "Stornieren hier" in it; prints how many held. Run by hand:
// core_kitchen_tests --gtest_also_run_disabled_tests --gtest_filter='*EverySequence'
TEST_F(KitchenWiringSim, DISABLED_EverySequence)
{
    const int longest = qEnvironmentVariableIntValue("VQ_SIM_LENGTH") > 0 ? qEnvironmentVariableIntValue("VQ_SIM_LENGTH") : 3;
    const std::vector<ClearFate> fates = clearFates();
    std::vector<std::vector<Step>> all{{}};
    std::vector<std::vector<Step>> layer{{}};
    for (int length = 1; length <= longest; ++length) {
        std::vector<std::vector<Step>> longer;
        for (const auto &prefix : layer) {
            for (const Event event : kEvents) {
                if (event == Event::ClearHere) {
                    for (const ClearFate &fate : fates) {
                        longer.push_back(prefix);
                        longer.back().push_back({event, fate});
                    }
                } else {
                    longer.push_back(prefix);
                    longer.back().push_back({event});
                }
            }
        }
        layer = longer;
        all.insert(all.end(), layer.begin(), layer.end());
    }
    int held = 0, broke = 0;
    for (const auto &steps : all) {
        if (steps.empty())
            continue;
        const testing::AssertionResult result = run(steps);
        if (result) {
            ++held;
        } else {
            ++broke;
            std::cout << "BROKE " << describe(steps) << ": " << result.message() << '\n';
        }
    }
    std::cout << held << " of " << (held + broke) << " sequences held\n";
    EXPECT_EQ(broke, 0);
}
