/*
 * Checks how images that need the till's token are loaded: the request carries the bearer header,
 * failures arrive as exceptions, and an image source string keeps the whole address. The fetches
 * go through a real HTTP client to the in-process server.
 */
#include "widgets/auth_image_provider.h"

#include "config/api_config.h"
#include "network/http_client.h"
#include "support/dev_server_fixture.h"

namespace velquarin {
namespace {

class AuthImageTest : public test::DevServerTest {};

TEST_F(AuthImageTest, HeaderImageIsFetchedWithTheBearerToken)
{
    HttpClient http(context().network());
    const QImage image = test::await(fetchAuthorizedImage(http, QUrl(server().baseUrl() + "/api/pos/hero-image/image")));
    EXPECT_FALSE(image.isNull());
    const auto sent = server().received("GET", "/api/pos/hero-image/image");
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent.first().header("Authorization"), "Bearer " + ApiConfig::apiToken().toLatin1());
}

TEST_F(AuthImageTest, FailedOrUnreadableImagesRaise)
{
    HttpClient http(context().network());
    server().injectReply("GET", "/api/pos/hero-image/image", dev::DevReply::error(404, "none"));
    EXPECT_THROW(test::await(fetchAuthorizedImage(http, QUrl(server().baseUrl() + "/api/pos/hero-image/image"))),
                 ApiError);
    // The request succeeds this time, so it is the undecodable body that must raise instead of
    // giving a null image.
    server().injectReply("GET", "/api/pos/hero-image/image", dev::DevReply::text(200, "kein Bild"));
    EXPECT_THROW(test::await(fetchAuthorizedImage(http, QUrl(server().baseUrl() + "/api/pos/hero-image/image"))),
                 std::runtime_error);
}

TEST(AuthImageSource, CarriesTheWholeAddress)
{
    const QString url = "http://127.0.0.1:3000/api/pos/hero-image/image?x=a%20b";
    const QString source = AuthImageProvider::sourceFor(url);
    EXPECT_TRUE(source.startsWith("image://auth/"));
    EXPECT_EQ(QUrl::fromPercentEncoding(source.mid(13).toLatin1()), url);
}

}  // namespace
}  // namespace velquarin
