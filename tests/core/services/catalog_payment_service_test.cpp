/*
 * Runs the catalogue, payment and order services against the development server of the fixture and
 * checks results, errors, logs and the checkout body that was sent. A test either uses the
 * server's seed data or sets up a reply with injectReply before the call it is meant for; await
 * then hands back the result or throws the failure. The checkout tests read back what the server
 * received. A LogCapture has to exist before the call whose log entries are checked.
 */
#include "services/catalog_service.h"
#include "services/order_service.h"
#include "services/payment_service.h"

#include "providers/async_value.h"
#include "utils/json_reader.h"
#include "support/dev_server_fixture.h"
#include "support/log_capture.h"

#include <gmock/gmock.h>

using namespace velquarin;
using velquarin::test::await;

namespace {

class CatalogPaymentTest : public test::DevServerTest {};

TEST_F(CatalogPaymentTest, SeedCatalogueHoldsEveryKindOfProduct)
{
    test::LogCapture log;
    const CatalogData data = await(context().catalogService().getCatalog());
    EXPECT_TRUE(log.contains("[CatalogService] Fetching catalog from: " + m_server->baseUrl() + "/api/pos/catalog"));
    // The counts come from the returned data, so the seed can grow without breaking this check.
    EXPECT_TRUE(log.contains(QStringLiteral("[CatalogService] Loaded %1 categories, %2 products, %3 meta-categories, %4 sides")
                                 .arg(data.categories.size())
                                 .arg(data.products.size())
                                 .arg(data.metaCategories.size())
                                 .arg(data.sides.size())));
    auto find = [&](const char *id) {
        for (const auto &p : data.products)
            if (p.id == QLatin1String(id))
                return p;
        // A missing id records a failure and hands back an empty Product, so the remaining checks
        // still run and the output names the id.
        ADD_FAILURE() << id;
        return Product{};
    };
    EXPECT_TRUE(find("/product/schnitzel").hasSides);
    EXPECT_TRUE(find("/product/burger").sideGroups.has_value());
    EXPECT_TRUE(find("/product/tagesgericht").isPriceFlexible);
    EXPECT_EQ(find("/product/cola").depositProductId, "/product/pfand-flasche");
    EXPECT_EQ(find("/product/pfand-rueckgabe").depositKind, "return");
    std::set<double> rates;
    for (const auto &p : data.products)
        rates.insert(p.tax);
    // The set drops repeats, so the seed must use both 10 and 20 and no third rate.
    EXPECT_EQ(rates, (std::set<double>{10, 20}));
}

TEST_F(CatalogPaymentTest, CatalogueFailuresReachTheCaller)
{
    server().injectReply("GET", "/api/pos/catalog", dev::DevReply::error(404, "none"));
    // The inner catch checks the text and throws again so that EXPECT_THROW sees the exception; a
    // call that succeeds fails here instead of silently skipping the text check.
    EXPECT_THROW(
        {
            try {
                await(context().catalogService().getCatalog());
            } catch (const std::exception &e) {
                EXPECT_STREQ(e.what(), "Der Server antwortete mit Status 404");
                throw;
            }
        },
        std::exception);
    // Well-formed JSON that has categories but none of the other lists is refused, not read as an
    // empty catalogue.
    server().injectReply("GET", "/api/pos/catalog", dev::DevReply::json(QJsonObject{{"categories", QJsonArray{}}}));
    EXPECT_THROW(await(context().catalogService().getCatalog()), JsonFormatError);

    auto &provider = context().catalogDataProvider();
    server().injectReply("GET", "/api/pos/catalog", dev::DevReply::text(500, "x"));
    EXPECT_ANY_THROW(await(provider.future()));
    EXPECT_TRUE(provider.hasError());
    // Drops the failed result so that the next future() fetches again; the injected 500 is used up
    // by then and the seed catalogue answers.
    provider.invalidate();
    EXPECT_FALSE(await(provider.future()).products.empty());
}

TEST_F(CatalogPaymentTest, PaymentMethodsFromListOrObject)
{
    const QJsonArray list{QJsonObject{{"id", "c"}, {"name", "Bar"}, {"isCash", true}}};
    // The list may come bare or under the key payments; both shapes have to give the same single
    // method.
    for (const auto &body : {QJsonValue(list), QJsonValue(QJsonObject{{"payments", list}})}) {
        server().injectReply("GET", "/api/pos/payments", dev::DevReply::json(body));
        const auto methods = await(context().paymentService().getPaymentMethods());
        ASSERT_EQ(methods.size(), 1u);
        EXPECT_TRUE(methods[0].isCash);
        // The body has no isDefault, so an absent flag reads as false.
        EXPECT_FALSE(methods[0].isDefault);
    }
    // An object without payments counts as no methods, not as an error.
    server().injectReply("GET", "/api/pos/payments", dev::DevReply::json(QJsonObject{}));
    EXPECT_TRUE(await(context().paymentService().getPaymentMethods()).empty());

    // Bodies that must not pass as a list of methods: a bare number, an entry with only an id, and
    // an entry that is no object.
    for (const auto &reply : {dev::DevReply::json(QJsonValue(3)),
                              dev::DevReply::json(QJsonArray{QJsonObject{{"id", "c"}}}),
                              dev::DevReply::json(QJsonArray{1})}) {
        server().injectReply("GET", "/api/pos/payments", reply);
        EXPECT_THROW(await(context().paymentService().getPaymentMethods()), JsonFormatError);
    }
    server().injectReply("GET", "/api/pos/payments", dev::DevReply::error(500, "x"));
    try {
        await(context().paymentService().getPaymentMethods());
        // Reached only if the call wrongly succeeds. The reply's text x is not part of the
        // expected message, unlike in a refused checkout, where the body is appended.
        FAIL();
    } catch (const std::exception &e) {
        EXPECT_STREQ(e.what(), "Der Server antwortete mit Status 500");
    }
}

TEST_F(CatalogPaymentTest, SeedPaymentMethods)
{
    const auto methods = await(context().paymentService().getPaymentMethods());
    // Fatal, because the checks below index up to 2.
    ASSERT_GE(methods.size(), 3u);
    EXPECT_TRUE(methods[0].isDefault && methods[0].isCash);
    EXPECT_EQ(methods[1].resolvedTerminalProvider(), "zvt");
    EXPECT_EQ(methods[2].name, "Gutschein");
}

// The tests look at the JSON that reaches the server, not at the request object, because that is
// where omitted, kept and filled-in fields show.
class CheckoutBodyTest : public test::DevServerTest {
protected:
    QJsonObject sentBody(CheckoutRequest request)
    {
        // Set up first so that the checkout succeeds with a known order id, which the log test
        // looks for.
        server().injectReply("POST", "/api/cart/checkout", dev::DevReply::json(QJsonObject{{"id", "/order/1"}}));
        await(context().orderService().checkout(std::move(request)));
        const auto sent = server().received("POST", "/api/cart/checkout");
        // The fatal gtest macros return without a value and so do not compile in a function with a
        // result; ADD_FAILURE and a return take their place. The check keeps last() off an empty
        // list.
        if (sent.isEmpty()) { ADD_FAILURE() << "the till sent no checkout"; return {}; }
        return sent.last().json();
    }
};

TEST_F(CheckoutBodyTest, EmptyOptionalsAreLeftOutExceptCustomerAndTransaction)
{
    CheckoutRequest r;
    r.seat = "101";
    r.payment = "/payment/cash";
    // From here on the fields are set but empty, which is a different case from never setting
    // them.
    r.splitItems = QJsonArray{};
    r.paymentSplits = std::vector<PaymentSplit>{};
    r.voucherCode = "";
    r.checkoutStaffId = "";
    r.customerId = "";
    r.transactionCode = "";
    r.paymentDetails = QJsonObject{};
    const QJsonObject body = sentBody(r);
    // The matcher is exact: cartId, tipAmount and manualDiscount, which were never set, must be
    // absent as well as the empty fields.
    EXPECT_THAT(body.keys(), ::testing::UnorderedElementsAre("seat", "payment", "customerId", "transactionCode",
                                                             "idempotencyKey"));
    EXPECT_EQ(body.value("customerId").toString(), "");
    // The test sets no key, yet the body must carry one.
    EXPECT_FALSE(body.value("idempotencyKey").toString().isEmpty());
}

TEST_F(CheckoutBodyTest, EveryGivenPartIsSent)
{
    CheckoutRequest r;
    r.seat = "101";
    r.payment = "/payment/card";
    r.cartId = "cart-1";
    r.checkoutStaffId = "/staff/1";
    r.splitItems = QJsonArray{QJsonObject{{"lineId", "l1"}, {"quantity", 1}}};
    r.tipAmount = 1.5;
    r.paymentSplits = std::vector<PaymentSplit>{{"/payment/cash", 10}, {"/payment/card", 5.5}};
    r.voucherCode = "GUT-123";
    r.manualDiscount = ManualDiscount{"percent", 10};
    r.paymentDetails = QJsonObject{{"provider", "zvt"}, {"receiptLines", QJsonArray{"**** 1234"}}};
    // A key given by the caller has to arrive unchanged and not be replaced by a generated one.
    r.idempotencyKey = "attempt-1";
    const QJsonObject body = sentBody(r);
    EXPECT_EQ(body.value("cartId").toString(), "cart-1");
    EXPECT_EQ(body.value("checkoutStaffId").toString(), "/staff/1");
    EXPECT_EQ(body.value("splitItems").toArray().size(), 1);
    EXPECT_EQ(body.value("tipAmount").toDouble(), 1.5);
    // Compared as a whole object, so an extra or renamed key fails. Finding 5.5 by card at index 1
    // also shows that the order of the splits is kept.
    EXPECT_EQ(body.value("paymentSplits").toArray().at(1).toObject(),
              (QJsonObject{{"paymentId", "/payment/card"}, {"amount", 5.5}}));
    EXPECT_EQ(body.value("voucherCode").toString(), "GUT-123");
    EXPECT_EQ(body.value("manualDiscount").toObject(), (QJsonObject{{"kind", "percent"}, {"value", 10}}));
    EXPECT_EQ(body.value("paymentDetails").toObject().value("provider").toString(), "zvt");
    EXPECT_EQ(body.value("idempotencyKey").toString(), "attempt-1");
}

TEST_F(CheckoutBodyTest, LogMasksVoucherCodeAndTerminalDetails)
{
    test::LogCapture log;
    test::DebugLogging bodies({"OrderService"});
    CheckoutRequest r;
    r.seat = "101";
    r.payment = "/payment/card";
    r.voucherCode = "SECRET-VOUCHER";
    r.paymentDetails = QJsonObject{{"provider", "zvt"}, {"receiptLines", QJsonArray{"PAN ****6789"}}};
    // Two empty objects are enough, because the log gives just the number of items.
    r.splitItems = QJsonArray{QJsonObject{}, QJsonObject{}};
    const QJsonObject body = sentBody(r);
    EXPECT_EQ(body.value("voucherCode").toString(), "SECRET-VOUCHER");  // the request itself is unchanged
    // Searches the whole captured log, so the code may not turn up in another entry than the
    // request body either.
    EXPECT_FALSE(log.joined().contains("SECRET-VOUCHER"));
    // The masked number itself: the stand-in's port in the logged URL may hold the same four digits.
    EXPECT_FALSE(log.joined().contains("****6789"));
    EXPECT_TRUE(log.contains("[OrderService] Processing checkout for seat: 101 with payment: /payment/card"));
    EXPECT_TRUE(log.contains("[OrderService] Request URL: " + m_server->baseUrl() + "/api/cart/checkout"));
    EXPECT_TRUE(log.contains("[OrderService] Split checkout: true"));
    EXPECT_TRUE(log.contains("[OrderService] Split items: 2 items"));
    EXPECT_TRUE(log.contains("[OrderService] Request body: "));
    // The key stays in the logged body and only its value is masked, so the log still tells that a
    // voucher was used.
    EXPECT_TRUE(log.contains("\"voucherCode\":\"***\""));
    EXPECT_TRUE(log.contains("[OrderService] Checkout successful: /order/1"));
}

TEST_F(CheckoutBodyTest, RefusedCheckoutNamesStatusAndBody)
{
    test::LogCapture log;
    server().injectReply("POST", "/api/cart/checkout", dev::DevReply::text(400, "Warenkorb leer"));
    CheckoutRequest r;
    r.seat = "101";
    r.payment = "/payment/cash";
    try {
        await(context().orderService().checkout(r));
        FAIL();
    } catch (const std::exception &e) {
        // The reply's body follows the status after a dash, so the caller learns the reason for
        // the refusal as well as the number.
        EXPECT_STREQ(e.what(), "Der Server antwortete mit Status 400 - Warenkorb leer");
    }
    // One refusal leaves two entries: one for the reply and one for the exception that carries its
    // text to the caller.
    EXPECT_TRUE(log.contains("[OrderService] Checkout failed: 400 - Warenkorb leer"));
    EXPECT_TRUE(log.contains("[OrderService] Checkout exception: Der Server antwortete mit Status 400 - Warenkorb leer"));
}

}  // namespace
