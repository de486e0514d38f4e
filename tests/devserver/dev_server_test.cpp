#include "dev_server.h"

#include "network/http_client.h"
#include "support/await.h"
#include "support/qt_printers.h"

#include <QNetworkAccessManager>

#include <gtest/gtest.h>

using namespace velquarin;
using velquarin::test::await;

namespace {

TEST(DevServer, BearerTokenGuardsEveryApiPathButHealthAndLogo)
{
    dev::DevServer server;
    ASSERT_NE(server.start(), 0);
    QNetworkAccessManager network;
    HttpClient http(network);
    auto get = [&](const QString &path, const QByteArray &auth) {
        HttpRequest r;
        r.url = QUrl(server.baseUrl() + path);
        if (!auth.isEmpty())
            r.headers.append({"Authorization", auth});
        return await(http.send(r)).status;
    };
    EXPECT_EQ(get("/api/health", {}), 200);
    EXPECT_EQ(get("/api/pos/me", {}), 401);
    EXPECT_EQ(get("/api/pos/me", "Bearer wrong"), 401);
    EXPECT_EQ(get("/api/pos/unknown", {}), 401);  // unknown paths do not leak past the check
    EXPECT_EQ(get("/api/pos/company-logo", {}), 200);
    EXPECT_EQ(server.received().size(), 5);
    EXPECT_EQ(server.received().at(3).status, 401);
}

}  // namespace
