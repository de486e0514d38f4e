#pragma once
// Two tills as processes of their own (`till_process.h`) on one stand-in,
// judged by the kitchen's tickets and the stand-in's carts and invoices.
#include "two_tills_fixture.h"
#include "till_process.h"

#include "dev_json.h"
#include "dev_server.h"
#include "support/http_relay.h"

#include "services/cart/cart_operations_service.h"
#include "services/cart/cart_service.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <string>

namespace velquarin {

inline const char *const kDish = "Kaiserschmarrn";

// Two tills as processes on one table, judged by the kitchen's tickets and
// the stand-in's carts and invoices.
class TillProcesses : public TwoTills {
protected:
    std::string kitchenTickets()
    {
        std::string out;
        for (const auto &job : kitchen->jobs())
            out += "---\n" + job.text.toStdString() + "\n";
        return out;
    }
    // The other till moves the whole table `from` to `to` (free or occupied).
    void moveTable(const QString &from, const QString &to)
    {
        const auto cart = test::await(CartService(context().network()).getCart(SeatId::from("/seat/" + from)));
        ASSERT_TRUE(cart);
        test::await(CartOperationsService(context().apiClient())
                        .transferTable("/branch/1", cart->id, cart->updatedAt, SeatId::from("/seat/" + from),
                                       "/staff/2", SeatId::from("/seat/" + to)));
    }
    // Kaiserschmarrn units on the kitchen's tickets from job `from` on.
    Units kitchenUnitsFrom(qsizetype from)
    {
        idle();
        EXPECT_TRUE(test::waitUntil([&] { return kitchen->openConnections() == 0; }));
        Units units;
        const QRegularExpression line(QStringLiteral("(\\d+)x Kaiserschmarrn$"), QRegularExpression::MultilineOption);
        const auto jobs = kitchen->jobs();
        for (qsizetype i = from; i < jobs.size(); ++i) {
            const bool storno = jobs[i].text.contains(QStringLiteral("STORNO"));
            for (auto it = line.globalMatch(jobs[i].text); it.hasNext();)
                (storno ? units.cancelled : units.ordered) += it.next().captured(1).toInt();
        }
        return units;
    }
    // Till A runs until idle and quits: the kitchen's tickets from job
    // `from` on carry `ordered` and `cancelled` Kaiserschmarrn, and A
    // names nothing any more.
    void expectSettled(test::TillProcess &a, qsizetype from, int ordered, int cancelled)
    {
        ASSERT_TRUE(a.waitFor("IDLE", 90s)) << a.log();
        ASSERT_TRUE(a.waitForEnd(30s)) << a.log();
        const Units units = kitchenUnitsFrom(from);
        EXPECT_EQ(units.ordered, ordered) << a.log();
        EXPECT_EQ(units.cancelled, cancelled) << a.log();
        EXPECT_FALSE(a.output().contains("NAMED ")) << a.log();
    }
    // The kitchen's jobs once every connection has ended.
    qsizetype kitchenJobsSettled()
    {
        EXPECT_TRUE(test::waitUntil([&] { return kitchen->openConnections() == 0; }));
        return kitchen->jobs().size();
    }
    // Kaiserschmarrn units on the seat's invoices.
    qint64 paidOnInvoices(const QString &seat)
    {
        qint64 units = 0;
        QSqlQuery q = dev::exec(server().db(), QStringLiteral("SELECT data FROM invoices WHERE seat_id = ?"),
                                {QStringLiteral("/seat/") + seat});
        while (q.next()) {
            const QJsonObject invoice = QJsonDocument::fromJson(q.value(0).toByteArray()).object();
            for (const QJsonValue &item : invoice.value(QStringLiteral("items")).toArray()) {
                if (item.toObject().value(QStringLiteral("productId")).toString() == kSchmarrn)
                    units += item.toObject().value(QStringLiteral("quantity")).toInteger();
            }
        }
        return units;
    }
    int stornoTickets()
    {
        const auto jobs = kitchen->jobs();
        return int(std::count_if(jobs.begin(), jobs.end(), [](const auto &job) { return job.text.contains("STORNO"); }));
    }
    // Till B, a process of its own, does `args` at the seat and is closed.
    // With `stornos`, until that many more STORNO tickets are at the kitchen.
    void otherTill(const QStringList &args, int stornos = 0)
    {
        const auto stornoTickets = [&] {
            const auto jobs = kitchen->jobs();
            return std::count_if(jobs.begin(), jobs.end(), [](const auto &job) { return job.text.contains("STORNO"); });
        };
        const auto before = stornoTickets();
        test::TillProcess b;
        b.start(QStringList{"--server", server().baseUrl()} + args);
        ASSERT_TRUE(b.waitFor("READY", 60s)) << b.log();
        ASSERT_TRUE(test::waitUntil([&] {
            return stornoTickets() >= before + stornos && kitchen->openConnections() == 0;
        })) << b.log();
        b.write("close\n");
        ASSERT_TRUE(b.waitForEnd(30s)) << b.log();
    }
    // Till A taps "Stornieren" at the seat through `relay`: the server clears
    // the table, the answer is lost and the next `failedReads` reads of the
    // cart by its id are refused. A keeps running once it has said the clear
    // is not confirmed.
    void clearUnconfirmed(test::TillProcess &a, test::HttpRelay &relay, const QString &seat, int failedReads = 1)
    {
        a.start({"--server", relay.url(), "--seat", seat, "--then", "clear", "--hold"});
        ASSERT_TRUE(a.waitFor("LOADED", 60s)) << a.log();
        relay.loseNextAnswer("POST /api/pos/cart/clear-seat");
        for (int i = 0; i < failedReads; ++i)
            relay.failNext("cartId=", 500);
        a.write("go\n");
        ASSERT_TRUE(a.waitForLog("nicht bestätigt", 60s)) << a.log();
    }
    // Till A taps "Stornieren" at the seat and is killed while the clear's
    // answer is on its way (the server cleared the table).
    void clearHeldPastAKill(test::TillProcess &a, const QString &seat)
    {
        test::HttpRelay relay(server().port());
        a.start({"--server", relay.url(), "--seat", seat, "--then", "clear", "--hold"});
        ASSERT_TRUE(a.waitFor("LOADED", 60s)) << a.log();
        relay.holdNextAnswer("POST /api/pos/cart/clear-seat");
        a.write("go\n");
        ASSERT_TRUE(test::waitUntil([&] { return relay.held() == 1; })) << a.log();
        a.process.kill();
        ASSERT_TRUE(a.waitForEnd(10s));
    }
    // Till A sends the seat's lines; the claim lands, its answer is lost:
    // the units are named at A, nothing printed. A is closed.
    void nameByALostClaim(test::TillProcess &a, const QString &seat)
    {
        test::HttpRelay relay(server().port());
        a.start({"--server", relay.url(), "--seat", seat, "--then", "send", "--hold"});
        ASSERT_TRUE(a.waitFor("LOADED", 60s)) << a.log();
        relay.delayNext("PUT /api/pos/cart", 0);  // the save before the claim passes
        relay.loseNextAnswer("PUT /api/pos/cart");
        a.write("go\n");
        ASSERT_TRUE(a.waitFor("Antwort des Servers fehlte", 60s)) << a.log();
        a.write("close\n");
        ASSERT_TRUE(a.waitForEnd(30s)) << a.log();
    }
};

}  // namespace velquarin
