/*
 * Drives the HTTP client against a local development server and against peers that refuse, accept
 * without answering or never complete a connection. Requests are coroutines: await runs one to its
 * end and rethrows its error, while observe lets one run on and notes how it ended. The target is
 * the static ApiConfig::runtimeBaseUrl, which has to be set before the request it is meant for.
 * The last tests destroy the client or its context in the middle of a request and expect the
 * waiting coroutine to be resumed as cancelled.
 */
#include "network/api_client.h"

#include "auth/auth_notifier.h"
#include "config/api_config.h"
#include "providers/async_value.h"
#include "models/company_settings.h"
#include "support/dev_server_fixture.h"
#include "support/tcp_peers.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gmock/gmock.h>

using namespace velquarin;
using velquarin::test::await;

namespace {

class ApiClientTest : public test::DevServerTest {
protected:
    ApiClient &api() { return context().apiClient(); }
};

TEST_F(ApiClientTest, EveryRequestCarriesBearerAndJsonHeaders)
{
    await(api().get(QStringLiteral("/api/health")));
    const QJsonObject login{{"username", "demo"}, {"password", "demo1234"}};
    await(api().post(QStringLiteral("/api/pos/login"), login));
    // Only the headers of this request matter, so both handlers are empty and an error status does
    // not end the test.
    await(api().del(QStringLiteral("/api/health")).then([](auto) {}, [](const std::exception &) {}));

    const auto received = server().received();
    // At least three, since the context may send requests of its own; the loop holds those to the
    // same headers.
    ASSERT_GE(received.size(), 3);
    const QByteArray bearer = "Bearer " + ApiConfig::apiToken().toLatin1();
    for (const auto &r : received) {
        SCOPED_TRACE(r.method.toStdString() + " " + r.path.toStdString());
        EXPECT_EQ(r.header("Authorization"), bearer);
        EXPECT_EQ(r.header("Content-Type"), "application/json");
        EXPECT_EQ(r.header("Accept"), "application/json");
    }
}

TEST_F(ApiClientTest, AuthHeadersHoldExactlyTheThree)
{
    const auto headers = ApiClient::authHeaders();
    ASSERT_EQ(headers.size(), 3);
    EXPECT_EQ(headers[0], qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
    EXPECT_EQ(headers[1], qMakePair(QByteArray("Accept"), QByteArray("application/json")));
    EXPECT_EQ(headers[2].first, "Authorization");
    EXPECT_EQ(headers[2].second, "Bearer " + ApiConfig::apiToken().toLatin1());
    EXPECT_EQ(ApiConfig::apiToken().size(), 128);
}

TEST_F(ApiClientTest, MissingEmptyOrDevModeUrlMeansDevelopmentAddress)
{
    // Unset, empty and the development marker all have to lead to the same address.
    for (const std::optional<QString> &url :
         {std::optional<QString>{}, std::optional<QString>{QString()}, std::optional<QString>{"__DEV_MODE__"}}) {
        ApiConfig::runtimeBaseUrl = url;
        EXPECT_EQ(ApiConfig::baseUrl(), ApiConfig::developmentUrl());
    }
    ApiConfig::runtimeBaseUrl = QStringLiteral("https://pos.example");
    EXPECT_EQ(ApiConfig::baseUrl(), "https://pos.example");
}

TEST_F(ApiClientTest, UrlChangeTakesEffectOnTheNextRequest)
{
    // The same client object is used for both requests, so the address must be looked up per
    // request and not kept from construction. Each server then sees exactly one.
    auto second = startAnotherServer();
    await(api().get(QStringLiteral("/api/health")));
    ApiConfig::runtimeBaseUrl = second->baseUrl();
    await(api().get(QStringLiteral("/api/health")));

    EXPECT_EQ(server().received().size(), 1);
    EXPECT_EQ(second->received().size(), 1);
    EXPECT_EQ(api().clientBaseUrl(), second->baseUrl());
}

TEST_F(ApiClientTest, ErrorStatusesRaiseBadResponseWithStatusAndBody)
{
    // An unknown path and a failing server give the same error kind; only the status in the kept
    // response tells them apart. The body need not be JSON.
    server().injectReply("GET", "/api/pos/me", dev::DevReply::text(500, "kaputt"));
    for (const auto &[path, status] : std::vector<std::pair<QString, int>>{{"/api/does-not-exist", 404}, {"/api/pos/me", 500}}) {
        SCOPED_TRACE(path.toStdString());
        try {
            await(api().get(path));
            FAIL() << "no error raised";
        } catch (const ApiError &e) {
            EXPECT_EQ(e.kind(), ApiError::Kind::BadResponse);
            ASSERT_TRUE(e.response());
            EXPECT_EQ(e.response()->status, status);
            EXPECT_FALSE(e.response()->body.isEmpty());
        }
    }
}

// Only exactly 200 is the promised answer: requireOk refuses any other 2xx,
// with the caller's name for the refusal when it gives one, and keeps the
// answer; okObject takes the answer's object only from a 200.
TEST(ApiClientStatusRule, OnlyExactly200IsTheAnswer)
{
    const QJsonObject body{{"ok", true}};
    const struct {
        int status;
        QJsonValue data;
        QString refusal;
        QString failure;  // empty: accepted
        bool object;
    } cases[] = {
        {200, body, {}, {}, true},
        {200, QJsonArray{1}, {}, {}, false},
        {201, body, {}, "Der Server antwortete mit Status 201", false},
        {204, QJsonValue(), "Die Sonderbuchung wurde nicht angenommen", "Die Sonderbuchung wurde nicht angenommen", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.status);
        const HttpResponse response{c.status, QJsonDocument::fromVariant(c.data.toVariant()).toJson(), c.data};
        // okObject needs both the status 200 and an object: the array with status 200 passes
        // requireOk but gives no object.
        EXPECT_EQ(ApiClient::okObject(response), c.object ? std::optional(body) : std::nullopt);
        try {
            ApiClient::requireOk(response, c.refusal);
            // Reached only when requireOk did not throw, so a row that expects a refusal fails
            // here. An accepted row that throws fails below, where its empty text is compared with
            // the message.
            EXPECT_TRUE(c.failure.isEmpty());
        } catch (const ApiError &e) {
            EXPECT_EQ(e.kind(), ApiError::Kind::BadResponse);
            EXPECT_EQ(e.message(), c.failure);
            ASSERT_TRUE(e.response());
            EXPECT_EQ(e.response()->status, c.status);
        }
    }
}

TEST_F(ApiClientTest, QueryValuesArePercentEncoded)
{
    await(api().get(QStringLiteral("/api/health"), {{"q", "a&b=c /branch/1"}}));
    ASSERT_FALSE(server().received().empty()) << "the till sent no request";
    const auto r = server().received().last();
    // Unencoded, the & and = inside the value would split it into further parameters. The blank
    // becomes %20, not a plus sign, and slashes are encoded too.
    EXPECT_EQ(r.query, "q=a%26b%3Dc%20%2Fbranch%2F1");
}

// Returns the kind of error a health request ends with. A request that succeeds gives Other, which
// matches none of the kinds the callers expect.
ApiError::Kind failureKind(ApiClient &api)
{
    try {
        await(api.get(QStringLiteral("/api/health")));
    } catch (const ApiError &e) {
        return e.kind();
    }
    return ApiError::Kind::Other;
}

TEST_F(ApiClientTest, TransportFailuresAreToldApart)
{
    // Both limits are cut to 400 ms, so the two timeouts below come quickly.
    context().setHttpLimits({std::chrono::milliseconds(400), std::chrono::milliseconds(400)});

    // The three cases fail at different stages: nothing listens on the port, then a peer accepts
    // and stays silent, then the connection itself is never completed.
    ApiConfig::runtimeBaseUrl = QStringLiteral("http://127.0.0.1:%1").arg(test::closedPort());
    EXPECT_EQ(failureKind(api()), ApiError::Kind::ConnectionError);

    test::SilentPeer silent;
    ApiConfig::runtimeBaseUrl = silent.url();
    EXPECT_EQ(failureKind(api()), ApiError::Kind::ReceiveTimeout);

    test::BlackholePeer blackhole;
    ApiConfig::runtimeBaseUrl = blackhole.url();
    EXPECT_EQ(failureKind(api()), ApiError::Kind::ConnectionTimeout);
}

// Records how a request ended without awaiting it.
struct Outcome {
    // Set last, on success as well as on an ApiError; done without an error therefore means that
    // the request succeeded.
    bool done = false;
    std::optional<ApiError::Kind> error;
};
// The task starts at once and runs until the request first suspends, so callers may drop the
// returned task. The request is moved out of the parameter held in the coroutine's frame, but out
// is only a reference and must outlive the coroutine.
QCoro::Task<void> observe(QCoro::Task<HttpResponse> request, Outcome &out)
{
    try {
        co_await std::move(request);
    } catch (const ApiError &e) {
        out.error = e.kind();
    }
    out.done = true;
}

TEST_F(ApiClientTest, ClientDestroyedMidRequestResumesItsAwaiterCancelled)
{
    test::SilentPeer silent;
    ApiConfig::runtimeBaseUrl = silent.url();
    // A client of its own on the context's network object, so that it can be destroyed while the
    // context lives on.
    auto client = std::make_unique<ApiClient>(context().network());
    Outcome out;
    observe(client->get(QStringLiteral("/api/pos/me")), out);
    // Waits until the peer has the connection; otherwise the client might be destroyed before the
    // request is really under way.
    ASSERT_TRUE(test::waitUntil([&] { return silent.connections() == 1; }));
    ASSERT_FALSE(out.done);
    client.reset();
    // No event loop runs between the reset and this check, so the awaiter must be resumed from
    // within the client's destruction.
    EXPECT_TRUE(out.done);  // at once, not after a time limit
    EXPECT_EQ(out.error, ApiError::Kind::Cancelled);
}

TEST_F(ApiClientTest, ContextDestroyedMidRequestLeavesNothingSuspended)
{
    test::SilentPeer silent;
    ApiConfig::runtimeBaseUrl = silent.url();
    // Stored before authNotifier() is called, so that the restore has a token to ask the server
    // about.
    prefs().setString("auth_token", "user-1");
    auto &auth = context().authNotifier();  // its restore waits on the peer
    context().companySettingsProvider().ensureLoaded();
    Outcome out;
    observe(context().apiClient().get(QStringLiteral("/api/pos/me")), out);
    // Two connections or more show that the observed request is not the only one open when the
    // context goes.
    ASSERT_TRUE(test::waitUntil([&] { return silent.connections() >= 2; }));
    ASSERT_TRUE(auth.isLoading());
    // auth refers to an object of the context and must not be used after this line.
    m_context.reset();
    EXPECT_TRUE(out.done);
    EXPECT_EQ(out.error, ApiError::Kind::Cancelled);
    // Leak checks (the "asan" preset) find any coroutine frame left behind.
}

}  // namespace
