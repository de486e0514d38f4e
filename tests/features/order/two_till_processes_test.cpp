// Two tills as processes of their own on one table, each driven through its
// order screen like a waiter; judged by the processes' ends and the server's
// cart.
#include "services/cart/cart_service.h"
#include "support/dev_server_fixture.h"
#include "till_process.h"

namespace velquarin {
namespace {

using namespace std::chrono_literals;

class TwoTillProcessesOneTable : public test::DevServerTest {
protected:
    std::vector<CartItem> serverLines(const QString &seat)
    {
        const auto cart = test::await(context().cartService().getCart(SeatId::from(seat)));
        return cart ? cart->items : std::vector<CartItem>{};
    }
};

// Till A opens the empty table and waits; till B opens it too and writes its
// lines. A's four quick taps then queue saves behind a first save that finds
// the table changed (B's cart with its lines) and fails as a conflict: the
// queued saves are abandoned one after another within one turn of the event
// loop. A stays up, keeps B's lines, and both tills close normally.
TEST_F(TwoTillProcessesOneTable, SavesQueuedBehindARefusedSaveEndNoTill)
{
    const QString seat = QStringLiteral("/seat/106");
    const QString url = server().baseUrl();
    test::TillProcess a;
    a.start({"--server", url, "--seat", "106", "--hold", "--tap", "/product/cola", "--tap", "/product/bier", "--tap",
             "/product/kaiserschmarrn", "--tap", "/product/cola"});
    ASSERT_TRUE(a.waitFor("LOADED", 60s)) << a.log();

    test::TillProcess b;
    b.start({"--server", url, "--seat", "106", "--tap", "/product/kaiserschmarrn", "--tap", "/product/kaiserschmarrn"});
    ASSERT_TRUE(b.waitFor("READY", 60s)) << b.log();
    ASSERT_TRUE(test::waitUntil([&] {
        const auto lines = serverLines(seat);
        return lines.size() == 1 && lines[0].quantity == 2;
    })) << b.log();

    a.write("go\n");
    ASSERT_TRUE(a.waitFor("READY", 60s)) << a.log();
    test::waitUntil([&] { return a.process.state() == QProcess::NotRunning; }, 2s);
    ASSERT_EQ(a.process.state(), QProcess::Running)
        << "exit " << a.process.exitStatus() << " code " << a.process.exitCode() << "\n" << a.log();
    const auto lines = serverLines(seat);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].productId, QStringLiteral("/product/kaiserschmarrn"));
    EXPECT_EQ(lines[0].quantity, 2);

    for (test::TillProcess *till : {&a, &b}) {
        till->write("close\n");
        ASSERT_TRUE(till->waitForEnd(20s)) << till->log();
        EXPECT_EQ(till->process.exitStatus(), QProcess::NormalExit) << till->log();
    }
}

}  // namespace
}  // namespace velquarin
