// Each screen part of the order screen alone over a session on the
// in-process stand-in: no screen shell, no QML.
#include "order_fixture.h"

#include "auth/auth_notifier.h"
#include "models/warehouse.h"
#include "network/http_client.h"
#include "support/dev_server_fixture.h"
#include "widgets/side_group_selection.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

namespace velquarin {
namespace {

using namespace std::chrono_literals;

class ScreenPartTest : public test::DevServerTest {
protected:
    void SetUp() override
    {
        DevServerTest::SetUp();
        ServerConfigService::setServerUrl(prefs(), server().baseUrl());
        ASSERT_TRUE(test::waitUntil([&] { return !context().authNotifier().isLoading(); }));
        test::await(context().authNotifier().login("demo", "demo1234"));
    }
    void TearDown() override
    {
        m_session.reset();
        DevServerTest::TearDown();
    }

    OrderSession &startSession(const QString &seatId)
    {
        OrderSeat seat;
        seat.branchId = BranchId::from(u"1");
        seat.seatId = SeatId::from(seatId);
        m_session = std::make_unique<OrderSession>(orderUses(context(), seat.branchId), nullptr, seat, test::shortTimings(), m_picker, m_split);
        m_session->start();
        EXPECT_TRUE(test::waitUntil([&] {
            return !m_session->core().cart.isLoadingCart && m_session->catalogStatus() == u"ready";
        }));
        return *m_session;
    }

    // Rows of a role, in order.
    static QStringList column(QObject *model, const char *role)
    {
        auto *m = qobject_cast<QAbstractItemModel *>(model);
        QStringList out;
        const int r = m->roleNames().key(role);
        for (int i = 0; i < m->rowCount(); ++i)
            out << m->index(i, 0).data(r).toString();
        return out;
    }

    SeatPicker m_picker;
    SplitDialog m_split;
    std::unique_ptr<OrderSession> m_session;
};

// The catalogue panel chooses the first category of the first meta-category,
// follows a category tap, and a search shows matches of every category
// until the next category tap ends it.
TEST_F(ScreenPartTest, CatalogPanelShowsTheChosenCategoryOrTheSearch)
{
    OrderCatalogPart catalog;
    QAbstractItemModelTester tester(qobject_cast<QAbstractItemModel *>(catalog.productsModel()),
                                    QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_TRUE(column(catalog.productsModel(), "productId").isEmpty());  // no session, nothing shown

    catalog.setSession(&startSession("105"));
    EXPECT_EQ(catalog.selectedMetaCategoryId(), "/meta-category/speisen");
    EXPECT_EQ(catalog.selectedCategoryId(), "/category/vorspeisen");
    EXPECT_EQ(column(catalog.productsModel(), "label"), (QStringList{"Tomatensuppe", "Brusch."}));

    catalog.selectMetaCategory("/meta-category/getraenke");
    EXPECT_EQ(catalog.selectedCategoryId(), "/category/alkoholfrei");
    catalog.selectCategory("/category/heiss");
    EXPECT_EQ(column(catalog.productsModel(), "productId"), (QStringList{"/product/espresso", "/product/melange"}));

    catalog.setSearchText("schn");
    ASSERT_TRUE(test::waitUntil([&] { return catalog.searchQuery() == "schn"; }));
    EXPECT_EQ(column(catalog.productsModel(), "productId"), (QStringList{"/product/schnitzel"}));
    catalog.selectCategory("/category/desserts");
    EXPECT_EQ(catalog.searchQuery(), "");
    EXPECT_EQ(column(catalog.productsModel(), "productId"),
              (QStringList{"/product/kaiserschmarrn", "/product/apfelstrudel"}));
}

// Direct sale alone: the warehouse loads, its chips start with "Alle
// Artikel", a chip narrows the articles and a tap puts one on the cart.
// A product the till cannot read costs that product, not the catalogue:
// the others are offered and the order screen names it.
TEST_F(ScreenPartTest, AnUnreadableProductIsLeftOutAndNamed)
{
    HttpClient http(context().network());
    const HttpResponse stored = test::await(http.send(serverRequest("GET", "/api/pos/catalog")));
    ASSERT_EQ(stored.status, 200);
    QJsonObject answer = stored.object();
    QJsonArray products = answer.value("products").toArray();
    bool broken = false;
    for (qsizetype i = 0; i < products.size(); ++i) {
        QJsonObject product = products.at(i).toObject();
        if (product.value("id") == "/product/bruschetta") {
            product.insert("price", "6,50");
            products[i] = product;
            broken = true;
        }
    }
    ASSERT_TRUE(broken) << "the stand-in's catalogue has no Bruschetta";
    answer.insert("products", products);
    server().injectReply("GET", "/api/pos/catalog", dev::DevReply::json(answer), 100);

    OrderCatalogPart catalog;
    OrderSession &session = startSession("105");
    ASSERT_EQ(session.catalogStatus(), "ready") << session.catalogError().toStdString();
    catalog.setSession(&session);
    EXPECT_EQ(catalog.selectedCategoryId(), "/category/vorspeisen");
    EXPECT_EQ(column(catalog.productsModel(), "label"), (QStringList{"Tomatensuppe"}));
    EXPECT_EQ(session.catalogNotice(), "Produkt Bruschetta nicht lesbar");
}

TEST_F(ScreenPartTest, DirectSaleShowsTheWarehouseAndBooksATappedArticle)
{
    OrderDirectSalePart directSale;
    QAbstractItemModelTester products(qobject_cast<QAbstractItemModel *>(directSale.productsModel()),
                                      QAbstractItemModelTester::FailureReportingMode::Fatal);
    QAbstractItemModelTester tiles(qobject_cast<QAbstractItemModel *>(directSale.warehouseTilesModel()),
                                   QAbstractItemModelTester::FailureReportingMode::Fatal);
    OrderSession &session = startSession("direct-sale");
    directSale.setSession(&session);
    ASSERT_TRUE(test::waitUntil([&] { return directSale.status() == OrderDirectSalePart::Status::Ready; }));
    const QVariantList chips = directSale.chips();
    ASSERT_FALSE(chips.isEmpty());
    EXPECT_EQ(chips[0].toMap().value("name").toString(), "Alle Artikel");
    EXPECT_TRUE(chips[0].toMap().value("selected").toBool());
    EXPECT_TRUE(column(directSale.warehouseTilesModel(), "warehouseId").contains("/warehouse/1"));

    directSale.selectCategory("/category/feinkost");
    EXPECT_EQ(column(directSale.warehouseTilesModel(), "warehouseId"), (QStringList{"/warehouse/2", "/warehouse/3"}));
    directSale.tapWarehouseArticle("/warehouse/2");
    ASSERT_EQ(session.core().cart.items.size(), 1u);
    EXPECT_EQ(column(directSale.warehouseTilesModel(), "inCart"), (QStringList{"1", "0"}));
}

// The dialogs part books a plain product at once and asks first for one
// with side groups or a typed price; a bad price keeps its dialog open.
TEST_F(ScreenPartTest, DialogsBookOrAskFirst)
{
    OrderSession &session = startSession("105");
    OrderDialogsPart dialogs;
    dialogs.setSession(&session);
    QSignalSpy asked(&dialogs, &OrderDialogsPart::dialogRequested);
    QSignalSpy snacks(&session, &OrderSession::snackShown);

    dialogs.tapProduct("/product/burger");
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0].at(0).toString(), "sideGroups");
    EXPECT_EQ(dialogs.dialogTitle(), "Hausburger");
    EXPECT_FALSE(dialogs.sideGroupSelection().canConfirm());  // "Beilage" is required

    dialogs.tapProduct("/product/tagesgericht");
    EXPECT_EQ(asked.last().at(0).toString(), "flexiblePrice");
    EXPECT_FALSE(dialogs.confirmFlexiblePrice("abc", "Gulasch"));
    ASSERT_FALSE(snacks.empty()) << "the screen showed no snack bar";
    EXPECT_EQ(snacks.last().at(0).toString(), "Bitte einen gültigen Preis eingeben.");
    EXPECT_TRUE(session.core().cart.items.empty());

    dialogs.tapProduct("/product/espresso");
    EXPECT_EQ(asked.size(), 2);
    ASSERT_TRUE(test::waitUntil([&] { return !session.core().cart.items.empty() && !session.core().cart.isSaving; }));
    EXPECT_EQ(session.core().cart.items[0].productId, "/product/espresso");
}

// The cart part shows the lines with their figures and takes plus and
// minus; the header part shows the same figures and the seat's title.
TEST_F(ScreenPartTest, CartAndHeaderFollowTheLines)
{
    OrderSession &session = startSession("105");
    OrderCartPart cart;
    OrderHeaderPart header;
    QAbstractItemModelTester lines(qobject_cast<QAbstractItemModel *>(cart.linesModel()),
                                   QAbstractItemModelTester::FailureReportingMode::Fatal);
    cart.setSession(&session);
    header.setSession(&session);
    ASSERT_TRUE(test::waitUntil([&] { return header.title() != u"Tisch"; }));

    const Product *espresso = findCatalogProduct(session.catalog(), "/product/espresso");
    ASSERT_TRUE(espresso);
    test::await(session.booking().addProduct(*espresso, 1));
    EXPECT_EQ(column(cart.linesModel(), "name"), QStringList{"Espresso"});
    cart.increase(0);
    ASSERT_TRUE(test::waitUntil([&] { return cart.itemCount() == 2 && !cart.isSaving(); }));
    EXPECT_EQ(column(cart.linesModel(), "quantity"), QStringList{"2"});
    EXPECT_EQ(cart.totalText(), "€5,60");
    EXPECT_EQ(header.cartItemCount(), 2);
    EXPECT_EQ(header.cartTotalText(), "€5,60");
    cart.decrease(0);
    ASSERT_TRUE(test::waitUntil([&] { return cart.itemCount() == 1 && !cart.isSaving(); }));
    EXPECT_EQ(column(cart.linesModel(), "quantity"), QStringList{"1"});
}

}  // namespace
}  // namespace velquarin
