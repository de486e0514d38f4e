/*
 * Checks the warehouse service against the dev server: the queries and bodies it sends, and what
 * becomes of bad answers. The lookups, searches, catalogue and meta data turn a failure into an
 * empty result, so order taking goes on. Booking, creating, updating and reading a single article
 * report refusals as WarehouseStockException with a text for the user. Tests plant a reply right
 * before the call that should receive it, then look at the result or at the last request recorded
 * for the path.
 */
#include "services/warehouse_lookup_service.h"

#include "support/dev_server_fixture.h"
#include "utils/json_reader.h"

#include <gmock/gmock.h>

using namespace velquarin;
using velquarin::test::await;
using ::testing::UnorderedElementsAre;

namespace {

class WarehouseServiceTest : public test::DevServerTest {
protected:
    WarehouseLookupService &service() { return context().warehouseLookupService(); }
    // Returns the decoded pairs in the order they were sent, so a comparison checks the order too.
    // If no request was made it records a failure and returns an empty list, which avoids calling
    // last() on nothing.
    QList<QPair<QString, QString>> lastQuery(const QString &path)
    {
        const auto r = server().received("GET", path);
        if (r.isEmpty()) { ADD_FAILURE() << "the till sent no GET " << path.toStdString(); return {}; }
        return QUrlQuery(r.last().query).queryItems(QUrl::FullyDecoded);
    }
    QJsonObject lastBody(const QString &path)
    {
        const auto r = server().received("POST", path);
        if (r.isEmpty()) { ADD_FAILURE() << "the till sent no POST " << path.toStdString(); return {}; }
        return r.last().json();
    }
    // Runs the task and turns its refusal into a comparable text. Other exception types pass
    // through and fail the test, and a task that succeeds gives a marker that matches none of the
    // expected messages.
    QString messageOf(QCoro::Task<void> task)
    {
        try {
            await(std::move(task));
        } catch (const WarehouseStockException &e) {
            return e.message();
        }
        return QStringLiteral("<no error>");
    }
    // Drops the result by wrapping the task in a Task<void>, for which the non-template overload
    // is chosen, so this does not call itself. The task is passed as a parameter and not captured:
    // parameters are moved into the coroutine frame, while captures would die with the temporary
    // lambda.
    template <typename T>
    QString messageOf(QCoro::Task<T> task)
    {
        return messageOf([](QCoro::Task<T> t) -> QCoro::Task<void> { co_await std::move(t); }(std::move(task)));
    }
    void answer(const char *method, const char *path, dev::DevReply reply) { server().injectReply(method, path, reply); }
};

using Query = QList<QPair<QString, QString>>;

TEST_F(WarehouseServiceTest, LookupQueriesAndSeedArticles)
{
    const auto found = await(service().findByBarcode("4006381333931", ""));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->name, "Kürbiskernöl 250 ml");
    // The empty branch and the default for non-sellable articles leave no keys in the query.
    EXPECT_EQ(lastQuery("/api/pos/warehouse-lookup"), (Query{{"barcode", "4006381333931"}}));

    // A non-sellable article is found only when asked for.
    EXPECT_FALSE(await(service().findByBarcode("9001234000048", "/branch/1")));
    const auto flour = await(service().findByBarcode("9001234000048", "/branch/1", true));
    ASSERT_TRUE(flour);
    EXPECT_FALSE(flour->available);
    EXPECT_EQ(lastQuery("/api/pos/warehouse-lookup"),
              (Query{{"barcode", "9001234000048"}, {"branchId", "/branch/1"}, {"includeNonSellable", "true"}}));
    // The raw query keeps the id encoded.
    ASSERT_FALSE(server().received("GET", "/api/pos/warehouse-lookup").empty()) << "the till sent no such request";
    // Checked on the raw text, because the fully decoded pairs above look the same whether or not
    // the slash was encoded.
    EXPECT_THAT(server().received("GET", "/api/pos/warehouse-lookup").last().query.toStdString(),
                ::testing::HasSubstr("branchId=%2Fbranch%2F1"));

    const auto hits = await(service().search("öl", "1"));
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].supplierName, "Feinkost Steiner");
    // The branch goes out as it was given: "1" is not extended to "/branch/1".
    EXPECT_EQ(lastQuery("/api/pos/warehouse-lookup"), (Query{{"q", "öl"}, {"branchId", "1"}}));
}

TEST_F(WarehouseServiceTest, ReadsForOrderTakingNeverFail)
{
    answer("GET", "/api/pos/warehouse-lookup", dev::DevReply::json(QJsonObject{{"item", QJsonValue()}}));
    EXPECT_FALSE(await(service().findByBarcode("1", "")));
    // An item with an id but no name does not count as found.
    answer("GET", "/api/pos/warehouse-lookup", dev::DevReply::json(QJsonObject{{"item", QJsonObject{{"id", "w"}}}}));
    EXPECT_FALSE(await(service().findByBarcode("1", "")));
    answer("GET", "/api/pos/warehouse-lookup", dev::DevReply::text(500, "down"));
    EXPECT_FALSE(await(service().findByBarcode("1", "")));

    // The number and the null are skipped because they are no objects, which leaves the one
    // article.
    answer("GET", "/api/pos/warehouse-lookup",
           dev::DevReply::json(QJsonObject{{"items", QJsonArray{QJsonObject{{"id", "a"}, {"name", "A"}}, 3, QJsonValue()}}}));
    EXPECT_EQ(await(service().search("a", "")).size(), 1u);
    // Unlike the entries above, an object without a name is not skipped: it empties the whole
    // result, including the valid "a".
    answer("GET", "/api/pos/warehouse-lookup",
           dev::DevReply::json(QJsonObject{{"items", QJsonArray{QJsonObject{{"id", "a"}, {"name", "A"}}, QJsonObject{{"id", "b"}}}}}));
    EXPECT_TRUE(await(service().search("a", "")).empty());

    answer("GET", "/api/pos/warehouse-catalog", dev::DevReply::error(404, "x"));
    EXPECT_EQ(await(service().loadCatalog("1")), WarehouseCatalog::empty());
    // An array where an object is expected is treated like a failed request.
    answer("GET", "/api/pos/warehouse-meta", dev::DevReply::json(QJsonArray{}));
    EXPECT_EQ(await(service().loadMeta()), WarehouseMeta::empty());

    // Blank searches send nothing.
    const auto before = server().received().size();
    // Spaces alone count as blank, and the unchanged request count proves that nothing was sent.
    EXPECT_TRUE(await(service().searchArticles("   ", "1")).empty());
    EXPECT_EQ(server().received().size(), before);
    answer("GET", "/api/pos/warehouse-item", dev::DevReply::json(QJsonObject{{"items", QJsonArray{QJsonObject{}, 1}}}));
    EXPECT_TRUE(await(service().searchArticles("x", "")).empty());
}

TEST_F(WarehouseServiceTest, SeedCatalogueMetaAndArticleSearch)
{
    const auto catalog = await(service().loadCatalog("/branch/1"));
    EXPECT_TRUE(catalog.stockTrackingEnabled);
    EXPECT_EQ(catalog.items.size(), 3u);
    EXPECT_EQ(catalog.categories.size(), 2u);
    const auto meta = await(service().loadMeta());
    EXPECT_EQ(meta.suppliers.size(), 3u);
    ASSERT_FALSE(meta.taxRates.empty()) << "the answer has no tax rate";
    EXPECT_EQ(meta.taxRates.front().value, 20);
    // The spaces around the term are removed before sending, as the query below shows.
    const auto hits = await(service().searchArticles("  mehl ", "/branch/1"));
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(lastQuery("/api/pos/warehouse-item"), (Query{{"q", "mehl"}, {"branchId", "/branch/1"}}));
    const auto detail = await(service().getArticle(hits[0].id));
    EXPECT_EQ(detail.unit, "kg");
    // The article search also finds articles that are not sold at the till, without the extra flag
    // the barcode lookup needs.
    EXPECT_FALSE(detail.isSellableViaPos);
}

TEST_F(WarehouseServiceTest, StockBookingAndItsErrors)
{
    // The seed stock is 48, so receiving 12 must give 60.
    const auto result = await(service().bookStock("receive", "/warehouse/1", 12));
    EXPECT_EQ(result.previousStock, 48);
    EXPECT_EQ(result.newStock, 60);
    EXPECT_EQ(lastBody("/api/pos/warehouse-stock"), (QJsonObject{{"quantity", 12}, {"mode", "receive"}, {"warehouseId", "/warehouse/1"}}));

    // No warehouse id: the key is left out (the stand-in refuses with its own text).
    EXPECT_EQ(messageOf(service().bookStock("set", "", 1)), "Kein Artikel angegeben.");
    EXPECT_FALSE(lastBody("/api/pos/warehouse-stock").contains("warehouseId"));

    // A refusal by the server keeps the server's own text. The cases after it, a 500, an "error"
    // that is no string and a failed connection, share one fixed text.
    EXPECT_EQ(messageOf(service().bookStock("set", "/warehouse/999", 1)), "Artikel nicht gefunden.");
    answer("POST", "/api/pos/warehouse-stock", dev::DevReply::text(500, "kaputt"));
    EXPECT_EQ(messageOf(service().bookStock("set", "/warehouse/1", 1)), "Buchung fehlgeschlagen.");
    answer("POST", "/api/pos/warehouse-stock", dev::DevReply::json(QJsonObject{{"error", 5}}, 400));
    EXPECT_EQ(messageOf(service().bookStock("set", "/warehouse/1", 1)), "Buchung fehlgeschlagen.");
    // Points the till at a port where no server is expected to listen. It comes last because later
    // requests would go there too.
    ApiConfig::runtimeBaseUrl = QStringLiteral("http://127.0.0.1:1");
    EXPECT_EQ(messageOf(service().bookStock("set", "/warehouse/1", 1)), "Buchung fehlgeschlagen.");
}

TEST_F(WarehouseServiceTest, CreateSendsSaleValuesOnlyForSellableArticles)
{
    WarehouseArticleValues v;
    v.name = "Senf";
    v.unit = "Stk";
    v.branch = "/branch/1";
    v.stock = 5;
    v.articleNumber = "";
    v.barcode = "9009999000011";
    // The three sale values are set although the article is not marked as sellable, so the key
    // list below can prove that they are held back.
    v.sellPrice = 3.5;
    v.sellTax = 10;
    v.posCategory = "/category/feinkost";
    const QString id = await(service().createArticle(v));
    EXPECT_TRUE(id.startsWith("/warehouse/"));
    // The list is exact: a missing key fails as much as an extra one. The empty articleNumber must
    // not appear, while fields left unset here, such as minStock and supplier, are sent all the
    // same.
    EXPECT_THAT(lastBody("/api/pos/warehouse-create").keys(),
                UnorderedElementsAre("name", "unit", "branch", "defaultUnit", "stock", "minStock", "price", "supplier",
                                     "category", "isSellableViaPos", "barcode"));

    v.isSellableViaPos = true;
    // The barcode now belongs to the article just created; sending it again would be refused as a
    // duplicate.
    v.barcode = std::nullopt;
    await(service().createArticle(v));
    const QJsonObject body = lastBody("/api/pos/warehouse-create");
    EXPECT_EQ(body.value("sellPrice").toDouble(), 3.5);
    EXPECT_EQ(body.value("sellTax").toInt(), 10);
    EXPECT_EQ(body.value("posCategory").toString(), "/category/feinkost");
    EXPECT_EQ(body.value("defaultUnit").toDouble(), 1.0);
}

TEST_F(WarehouseServiceTest, CreateAndUpdateErrorTexts)
{
    WarehouseArticleValues v;
    v.name = "Doppelt";
    v.barcode = "9001234000017";
    EXPECT_EQ(messageOf(service().createArticle(v)), "Barcode bereits vergeben an \"Mineralwasser 0,5 l Flasche\".");
    // A conflict whose JSON names no article falls back to "Artikel". The 409 without JSON after
    // it gives the general text instead.
    answer("POST", "/api/pos/warehouse-create", dev::DevReply::json(QJsonObject{{"error", "x"}}, 409));
    EXPECT_EQ(messageOf(service().createArticle(v)), "Barcode bereits vergeben an \"Artikel\".");
    answer("POST", "/api/pos/warehouse-create", dev::DevReply::text(409, "conflict"));
    EXPECT_EQ(messageOf(service().createArticle(v)), "Anlegen fehlgeschlagen.");
    v.name = "";
    // Cleared so that the refusal can come from the empty name and not from the duplicate barcode.
    v.barcode = std::nullopt;
    EXPECT_EQ(messageOf(service().createArticle(v)), "Bitte einen Namen angeben.");

    WarehouseArticleValues u;
    u.name = "Mehl glatt 1 kg";
    EXPECT_EQ(messageOf(service().updateArticle("/warehouse/4", u, {"9001234000024"})),
              "EAN \"9001234000024\" bereits vergeben an \"Kürbiskernöl 250 ml\".");
    // An unset barcode is sent as an empty string on update, not left out.
    EXPECT_EQ(lastBody("/api/pos/warehouse-update").value("barcode"), QJsonValue(""));
    // The message is put together from what the conflict reply holds: a code without a name is
    // followed by "Artikel", and a name without a code drops the quoted code after "EAN".
    answer("POST", "/api/pos/warehouse-update", dev::DevReply::json(QJsonObject{{"conflictCode", "123"}}, 409));
    EXPECT_EQ(messageOf(service().updateArticle("/warehouse/4", u, {})), "EAN \"123\" bereits vergeben an \"Artikel\".");
    answer("POST", "/api/pos/warehouse-update", dev::DevReply::json(QJsonObject{{"conflictName", "X"}}, 409));
    EXPECT_EQ(messageOf(service().updateArticle("/warehouse/4", u, {})), "EAN bereits vergeben an \"X\".");
    answer("POST", "/api/pos/warehouse-update", dev::DevReply::text(500, "x"));
    EXPECT_EQ(messageOf(service().updateArticle("/warehouse/4", u, {})), "Speichern fehlgeschlagen.");
    EXPECT_EQ(messageOf(service().updateArticle("/warehouse/999", u, {})), "Artikel nicht gefunden");

    // The spaces must be gone from the request that is sent.
    u.barcode = " 9001234000048 ";
    await(service().updateArticle("/warehouse/4", u, {"9001234000048", "2000000000015"}));
    EXPECT_EQ(lastBody("/api/pos/warehouse-update").value("barcode").toString(), "9001234000048");
    // The main barcode was passed both as barcode and in the list, yet it is stored once.
    EXPECT_EQ(await(service().getArticle("/warehouse/4")).barcodes, QStringList({"9001234000048", "2000000000015"}));

    EXPECT_EQ(messageOf(service().getArticle("/warehouse/999")), "Artikel nicht gefunden");
    answer("GET", "/api/pos/warehouse-item", dev::DevReply::text(500, "x"));
    EXPECT_EQ(messageOf(service().getArticle("/warehouse/1")), "Artikel konnte nicht geladen werden.");
    answer("GET", "/api/pos/warehouse-item", dev::DevReply::json(QJsonObject{}));
    // A 200 without an article is a format error and not a refusal. messageOf would not catch this
    // type, so the throw is checked directly.
    EXPECT_THROW(await(service().getArticle("/warehouse/1")), JsonFormatError);
}

}  // namespace
