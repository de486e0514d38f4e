/*
 * Checks the seat presence client from both ends: the requests it sends and the answers it hands
 * back, against the fixture's dev server. Registering both announces a till and asks who is there,
 * so the tests register again whenever they need a fresh view of a seat. A second service object
 * on the same API client plays another till, because the client id belongs to the service object.
 * Injected replies replace the dev server's own answers where a fixed body or status is needed.
 */
#include "services/cart/seat_presence_service.h"

#include "dev_server.h"
#include "network/api_client.h"
#include "support/dev_server_fixture.h"
#include "utils/json_reader.h"

#include <QUrlQuery>
#include <QUuid>

#include <gmock/gmock.h>

using namespace velquarin;
using velquarin::test::await;

namespace {

std::vector<QString> clientIds(const std::vector<SeatPresenceClient> &clients)
{
    std::vector<QString> ids;
    for (const auto &c : clients)
        ids.push_back(c.clientId);
    return ids;
}

class SeatPresenceTest : public test::DevServerTest {
protected:
    SeatPresenceService &presence() { return context().seatPresenceService(); }
};

}  // namespace

TEST_F(SeatPresenceTest, ClientIdIsOneRandomUuidForTheRun)
{
    await(presence().registerPresence(SeatId::from(u"/seat/1"), "/staff/1", "Dana Demo"));
    await(presence().registerPresence(SeatId::from(u"/seat/2"), "/staff/1", "Dana Demo"));
    const auto sent = server().received("POST", "/api/pos/seat-presence");
    ASSERT_EQ(sent.size(), 2);
    const QString id = sent[0].json().value("clientId").toString();
    EXPECT_EQ(sent[1].json().value("clientId").toString(), id);
    // 32 hex digits and four hyphens make 36, so the id travels without braces.
    EXPECT_EQ(id.size(), 36);
    EXPECT_EQ(QUuid::fromString(id).version(), QUuid::Random);
    // Comparing the whole object also fails on a field too many.
    EXPECT_EQ(sent[0].json(),
              (QJsonObject{{"seatId", "/seat/1"}, {"clientId", id}, {"staffId", "/staff/1"}, {"staffName", "Dana Demo"}}));
    SeatPresenceService anotherRun(context().apiClient());
    EXPECT_NE(anotherRun.clientId(), id);
}

TEST_F(SeatPresenceTest, OtherTillsOnTheSeatComeAndGo)
{
    SeatPresenceService other(context().apiClient());
    const auto alone = await(presence().registerPresence(SeatId::from(u"/seat/4"), "/staff/1", "Dana"));
    EXPECT_EQ(alone.seatId.toServer(), "/seat/4");
    EXPECT_FALSE(alone.shouldPoll);
    EXPECT_TRUE(alone.otherClients().empty());
    // The caller's own entry is part of clients and only otherClients() leaves it out: alone on a
    // seat means one client and no others.
    ASSERT_EQ(alone.clients.size(), 1u);
    EXPECT_TRUE(alone.clients[0].isMe);

    await(other.registerPresence(SeatId::from(u"/seat/4"), "/staff/2", "Hanna"));
    const auto together = await(presence().registerPresence(SeatId::from(u"/seat/4"), "/staff/1", "Dana"));
    EXPECT_TRUE(together.shouldPoll);
    EXPECT_EQ(clientIds(together.otherClients()), std::vector<QString>{other.clientId()});
    ASSERT_FALSE(together.otherClients().empty()) << "no other till is listed";
    EXPECT_EQ(together.otherClients()[0].staffName, "Hanna");
    // Another seat is not affected.
    EXPECT_TRUE(await(other.registerPresence(SeatId::from(u"/seat/5"), "/staff/2", "Hanna")).otherClients().empty());

    // Hanna is on seats 4 and 5 by now, so the request must name the seat as well as the client.
    await(other.leavePresence(SeatId::from(u"/seat/4")));
    ASSERT_FALSE(server().received("DELETE", "/api/pos/seat-presence").empty()) << "the till sent no such request";
    const QUrlQuery query(server().received("DELETE", "/api/pos/seat-presence").last().query);
    // FullyDecoded turns escaped slashes back into plain ones, and comparing lists also fixes the
    // order of the two items.
    EXPECT_EQ(query.queryItems(QUrl::FullyDecoded),
              (QList<QPair<QString, QString>>{{"seatId", "/seat/4"}, {"clientId", other.clientId()}}));
    EXPECT_TRUE(await(presence().registerPresence(SeatId::from(u"/seat/4"), "/staff/1", "Dana")).otherClients().empty());
}

TEST_F(SeatPresenceTest, AnEntryThatIsNotRenewedExpires)
{
    SeatPresenceService other(context().apiClient());
    await(other.registerPresence(SeatId::from(u"/seat/6"), "/staff/2", "Hanna"));
    // The entry has to be seen first, otherwise the empty list at the end would prove nothing
    // about expiry.
    ASSERT_EQ(await(presence().registerPresence(SeatId::from(u"/seat/6"), "/staff/1", "Dana")).otherClients().size(), 1u);
    // Let the other till's entry run out as if it had stopped renewing.
    dev::exec(server().db(), "UPDATE seat_presence SET expires_at_ms = 0 WHERE client_id = ?", {other.clientId()});
    EXPECT_TRUE(await(presence().registerPresence(SeatId::from(u"/seat/6"), "/staff/1", "Dana")).otherClients().empty());
}

TEST_F(SeatPresenceTest, RegistrationAnswers)
{
    server().injectReply("POST", "/api/pos/seat-presence",
                         {200,
                          R"({"seatId":"/seat/1","clientCount":2,"shouldPoll":true,"clients":[)"
                          R"({"clientId":"me","staffId":"1","staffName":"A","isMe":true},)"
                          R"({"clientId":"b","staffId":"2","staffName":"B"}]})",
                          "application/json"});
    // Who is "me" comes from the answer's isMe flag, not from comparing ids: "me" is not this
    // till's UUID and is still left out. Entry "b" has no isMe at all and counts as another till.
    const auto answer = await(presence().registerPresence(SeatId::from(u"/seat/1"), "1", "A"));
    EXPECT_EQ(clientIds(answer.otherClients()), std::vector<QString>{"b"});

    // 204 is a success status but carries no body to read, so it must surface as an ApiError
    // rather than as an empty seat.
    server().injectReply("POST", "/api/pos/seat-presence", dev::DevReply::noContent());
    try {
        await(presence().registerPresence(SeatId::from(u"/seat/1"), "1", "A"));
        ADD_FAILURE() << "204 accepted";
    } catch (const ApiError &e) {
        EXPECT_STREQ(e.what(), "Der Server antwortete mit Status 204");
    }

    // All three arrive with status 200, so only parsing can reject them: an array instead of an
    // object, an object without clientCount, and a client that has nothing but its id.
    for (const QByteArray body : {QByteArray("[]"), QByteArray(R"({"seatId":"/seat/1","clients":[],"shouldPoll":false})"),
                                  QByteArray(R"({"seatId":"/seat/1","clientCount":0,"clients":[{"clientId":"x"}],"shouldPoll":false})")}) {
        SCOPED_TRACE(body.toStdString());
        server().injectReply("POST", "/api/pos/seat-presence", {200, body, "application/json"});
        EXPECT_THROW(await(presence().registerPresence(SeatId::from(u"/seat/1"), "1", "A")), JsonFormatError);
    }
}
