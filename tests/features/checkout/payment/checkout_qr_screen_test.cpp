// The QR page of a paid invoice: the payload the community site decodes,
// the tenant it names, and the way back.
#include "payment_fixture.h"

#include "checkout/payment/checkout_qr_screen_state.h"
#include "checkout/payment/qr_code_item.h"
#include "config/api_config.h"
#include "config/build_config.h"
#include "platform/share_sheet.h"
#include "routing/router.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QUrlQuery>

#include <qrencode.h>

namespace velquarin::test {
namespace {

// Returns an empty array when decoding fails, so a bad payload shows up as a failed comparison in
// the calling test instead of a crash.
QByteArray decodeBase64Url(const QString &payload)
{
    // Without the abort flag Qt skips characters outside the alphabet, and a payload in the
    // standard alphabet could still yield bytes. Missing padding is accepted.
    const auto decoded = QByteArray::fromBase64Encoding(payload.toLatin1(),
                                                        QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    return decoded ? *decoded : QByteArray();
}

TEST(CheckoutQrPayload, RoundTripsAndKeepsTheKeyOrder)
{
    // Each expected text is compared literally, which fixes the details a parser would hide: 24 is
    // written as 24.0, an absent tenant as null and not left out, the quote is escaped, and Ä
    // stays plain UTF-8.
    struct Case {
        QString invoice;
        double amount;
        std::optional<QString> tenant;
        const char *json;
    } cases[] = {
        {QStringLiteral("1001"), 24, QStringLiteral("acme"),
         R"({"posBaseUrl":"https://acme.velquarin.app","invoice":"1001","hash":"ab12","amount":24.0,"posTenantId":"acme"})"},
        {QStringLiteral("R-7"), 12.5, std::nullopt,
         R"({"posBaseUrl":"https://acme.velquarin.app","invoice":"R-7","hash":"ab12","amount":12.5,"posTenantId":null})"},
        {QStringLiteral("Ä\"1"), 0.1, std::nullopt,
         R"({"posBaseUrl":"https://acme.velquarin.app","invoice":"Ä\"1","hash":"ab12","amount":0.1,"posTenantId":null})"},
    };
    for (const Case &c : cases) {
        const QString payload = CheckoutQrScreenState::encodePayload(QStringLiteral("https://acme.velquarin.app"), c.invoice,
                                                                     QStringLiteral("ab12"), c.amount, c.tenant);
        EXPECT_FALSE(payload.contains(u'=') || payload.contains(u'+') || payload.contains(u'/')) << payload.toStdString();
        const QByteArray json = decodeBase64Url(payload);
        // Compares the raw text because QJsonObject sorts its keys, so a parsed object could not
        // show the order they were written in.
        EXPECT_EQ(QString::fromUtf8(json), QString::fromUtf8(c.json));
        // Without padding: (3 - n % 3) % 3 characters shorter than standard Base64.
        EXPECT_EQ(payload.size(), json.toBase64().size() - (3 - json.size() % 3) % 3);
        // Parsing as well proves that the escaped invoice reads back as the original string and
        // the amount as the same number.
        const QJsonObject parsed = QJsonDocument::fromJson(json).object();
        EXPECT_EQ(parsed.value("invoice").toString(), c.invoice);
        EXPECT_DOUBLE_EQ(parsed.value("amount").toDouble(), c.amount);
    }
}

TEST(CheckoutQrPayload, TenantIsTheSubDomainOfTheProductsDomain)
{
    // The suffix starts with a dot, so a host that merely ends in the same letters does not match.
    const QString suffix = QStringLiteral(".velquarin.app");
    EXPECT_EQ(CheckoutQrScreenState::extractTenantId(QStringLiteral("https://acme.velquarin.app"), suffix), QStringLiteral("acme"));
    // Case, port and path play no part: the host is compared in lower case and the tenant comes
    // back as "pizza".
    EXPECT_EQ(CheckoutQrScreenState::extractTenantId(QStringLiteral("https://Pizza.Velquarin.App:8443/x"), suffix),
              QStringLiteral("pizza"));
    // No tenant results from an IP address, the bare domain, the suffix in the middle of a host, a
    // missing dot before it, or text that is no address.
    for (const char *other : {"http://192.168.1.20:3000", "https://velquarin.app", "https://acme.velquarin.app.evil.com",
                              "https://evilvelquarin.app", "nicht eine adresse", ""})
        EXPECT_EQ(CheckoutQrScreenState::extractTenantId(QString::fromLatin1(other), suffix), std::nullopt) << other;
}

// Stands in for the platform's share sheet: it keeps each text and subject in call order and
// reports success.
class RecordingShareSheet : public ShareSheet {
public:
    QList<QPair<QString, QString>> shared;
    bool share(const QString &text, const QString &subject) override
    {
        shared.append({text, subject});
        return true;
    }
};

class CheckoutQrScreenTest : public ScreenStateTest<CheckoutQrScreenState> {};

TEST_F(CheckoutQrScreenTest, LinkCopyShareAndDone)
{
    auto sheet = std::make_unique<RecordingShareSheet>();
    // Taken before the move, which leaves the unique_ptr null. The controller owns the sheet from
    // then on, so this pointer is valid only while the controller keeps it.
    RecordingShareSheet *shares = sheet.get();
    context().paymentController().setShareSheet(std::move(sheet));
    CheckoutQrScreenState &screen = openScreen([](CheckoutQrScreenState &s) {
        s.setProperty("invoice", QStringLiteral("1001"));
        s.setProperty("hash", QStringLiteral("ab12"));
        s.setProperty("amount", 38.0);
    });
    const QString link = screen.communityLink();
    ASSERT_TRUE(link.startsWith(QLatin1String(build::kCommunityUrl) + QStringLiteral("/receipt?p=")));
    // The payload's alphabet needs no percent-encoding, so the query value can go straight to the
    // decoder.
    const QJsonObject payload = QJsonDocument::fromJson(decodeBase64Url(QUrlQuery(QUrl(link)).queryItemValue("p"))).object();
    EXPECT_EQ(payload.value("posBaseUrl").toString(), ApiConfig::baseUrl());
    EXPECT_TRUE(payload.value("posTenantId").isNull());  // a loopback server has no tenant

    screen.copyLink();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), link);
    screen.shareLink();
    // Must stop the test on a mismatch, since the next line reads element 0.
    ASSERT_EQ(shares->shared.size(), 1);
    EXPECT_EQ(shares->shared[0], qMakePair(link, QStringLiteral("Rechnung 1001")));

    // The code drawn is the link: same modules as the encoder's own.
    QrCodeItem item;
    item.setText(link);
    const QByteArray data = link.toUtf8();
    // Version 0 lets the library choose the smallest symbol that holds the data, so the width
    // follows from the byte count and level M.
    QRcode *code = QRcode_encodeData(int(data.size()), reinterpret_cast<const unsigned char *>(data.constData()), 0, QR_ECLEVEL_M);
    ASSERT_TRUE(code);
    // A non-fatal check, so the code is still freed when the widths differ.
    EXPECT_EQ(item.modules(), code->width);
    QRcode_free(code);

    // "Fertig" without a branch in the link: the map of the till's branch.
    signInAsStaff(*m_scope);
    screen.done();
    // Polls for the new location instead of expecting it as soon as done() returns.
    EXPECT_TRUE(waitUntil([&] { return m_scope->router().location() == QStringLiteral("/map/1"); }));
}

}  // namespace
}  // namespace velquarin::test
