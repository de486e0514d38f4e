// The stand-in's POST /api/pos/monitor/complete.
#include "network/api_client.h"
#include "network/api_error.h"
#include "services/monitor/monitor_service.h"
#include "support/dev_server_fixture.h"
#include "support/monitor_carts.h"

#include <gtest/gtest.h>

using namespace velquarin;
using test::await;

namespace {

// Checks the monitor's complete call against a running dev server, once at the HTTP level and once
// through MonitorService. The first test puts a cart in the server's database, posts its id and
// reads the cart back to see what changed. The second replaces the server's replies to see which
// statuses the service reports as errors.
class MonitorCompleteTest : public test::DevServerTest {
protected:
    // The status and the "error" text of a POST with `body`.
    std::pair<int, QString> post(const QJsonValue &body)
    {
        // The client reports an error status by throwing, so both outcomes are folded into one
        // pair: a 200 gives (200, empty text), an unknown cart gives 404 with the server's
        // message.
        try {
            const HttpResponse r = await(context().apiClient().post("/api/pos/monitor/complete", body));
            return {r.status, QString()};
        } catch (const ApiError &e) {
            return {e.status().value_or(0), e.response()->object().value("error").toString()};
        }
    }
};

TEST_F(MonitorCompleteTest, TakesOnEveryUnitOnceAndRefusesWhatItCannotFind)
{
    const QString cartId = test::putMonitorCart(
        server(), "/seat/105",
        {test::monitorLine({"/product/schnitzel", "Wiener Schnitzel", 3, 1}), test::monitorLine({"/product/bier", "Bier", 2, {}, 20})});
    const auto before = dev::cartById(server().db(), cartId);
    ASSERT_TRUE(before);
    const QString stamp = before->value("updatedAt").toString();

    EXPECT_EQ(post(QJsonObject{{"cartId", cartId}}), std::make_pair(200, QString()));
    const QJsonArray lines = test::monitorCartItems(server(), cartId);
    ASSERT_FALSE(lines.empty()) << "the stand-in holds no line";
    EXPECT_EQ(lines[0]["acceptedQuantity"].toInteger(), 3);
    EXPECT_EQ(lines[1]["acceptedQuantity"].toInteger(), 2);
    EXPECT_EQ(lines[1]["productName"].toString(), "Bier");  // the rest of the line is kept
    const auto changed = dev::cartById(server().db(), cartId);
    ASSERT_TRUE(changed);
    // QString compares by character, so later means greater only while both stamps share one
    // fixed-width format. An equal stamp fails too: the write must move it.
    EXPECT_GT(changed->value("updatedAt").toString(), stamp);  // tills holding the old version notice the change

    EXPECT_EQ(post(QJsonObject{{"cartId", cartId}}).first, 200);  // twice is fine
    EXPECT_EQ(post(QJsonObject{{"cartId", "cart-999"}}), std::make_pair(404, QString("Bestellung nicht gefunden: cart-999")));
    // The id missing, a number instead of text, and a body that is no object all get the same 400.
    for (const QJsonValue &bad : {QJsonValue(QJsonObject{}), QJsonValue(QJsonObject{{"cartId", 7}}), QJsonValue(QJsonArray{})})
        EXPECT_EQ(post(bad), std::make_pair(400, QString("cartId wird benötigt.")));
}

TEST_F(MonitorCompleteTest, ServiceTakesOnly200AsDone)
{
    const QString cartId = test::putMonitorCart(server(), "/seat/105", {test::monitorLine({"/product/x", "X", 1})});
    MonitorService service(context().apiClient());
    await(service.completeCart(cartId));

    server().injectReply("POST", "/api/pos/monitor/complete", dev::DevReply::json(QJsonObject{}, 202));
    // Caught by hand because the message is checked as well; returning without a throw reaches
    // ADD_FAILURE.
    try {
        await(service.completeCart(cartId));
        ADD_FAILURE() << "202 counted as done";
    } catch (const ApiError &e) {
        EXPECT_STREQ(e.what(), "Der Server antwortete mit Status 202");
    }
    server().injectReply("POST", "/api/pos/monitor/complete", dev::DevReply::error(503, "Wartung"));
    EXPECT_THROW(await(service.completeCart(cartId)), ApiError);
}

}  // namespace
