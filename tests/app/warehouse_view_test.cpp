// The warehouse screens through the real views: from the hub a code typed
// into the scan sheet books a goods receipt, and a dismissed sheet changes
// nothing.
#include "order_view_fixture.h"

#include "dev_json.h"

#include <QAccessible>
#include <QTest>

namespace velquarin {
namespace {

using namespace std::chrono_literals;

class WarehouseViewTest : public test::OrderViewTest {
protected:
    double storedStock(const QString &id)
    {
        const QVariant data = dev::scalar(server().db(), "SELECT data FROM warehouse_articles WHERE id = ?", {id});
        return dev::jsonObject(data).value("stock").toDouble();
    }
    static void typeAndEnter(QQuickWindow *w, QQuickItem *field, const QString &text)
    {
        test::typeInto(w, field, text);
        QTest::keyClick(w, Qt::Key_Return);
    }
    // `name` once the page or sheet holding it has finished coming in.
    static QQuickItem *settled(QQuickWindow *w, const char *name) { return test::waitForSettledItem(w, name, 15s); }
    // The scan sheet opened by `button`: its field.
    static QQuickItem *openSheet(QQuickWindow *w, const char *button)
    {
        test::click(w, settled(w, button));
        if (!test::waitUntilOpened(w, "barcodeScanSheet"))
            return nullptr;
        return settled(w, "scanManualInput");
    }
};

TEST_F(WarehouseViewTest, GoodsReceiptByATypedCodeFromTheHub)
{
    test::LogCapture log;
    QAccessible::setActive(true);
    QQuickWindow *w = startSignedIn();
    ASSERT_TRUE(w);
    server().recordRequests();
    router().go("/warehouse/1");
    test::click(w, settled(w, "warehouseTile_stock"));
    ASSERT_TRUE(test::waitForItem(w, "stockBookingScreen"));
    EXPECT_EQ(router().location(), "/warehouse/1/stock");

    // A dismissed sheet: no code, no lookup.
    ASSERT_TRUE(openSheet(w, "stockScanButton"));
    test::click(w, test::waitForItem(w, "scanClose"));
    ASSERT_TRUE(test::waitUntilClosed(w, "barcodeScanSheet"));
    EXPECT_TRUE(server().received("GET", "/api/pos/warehouse-lookup").isEmpty());
    EXPECT_EQ(test::propertyOf(test::findItem(w, "stockCodeField"), "text").toString(), "");

    // The manual entry of the sheet answers like a scan.
    typeAndEnter(w, openSheet(w, "stockScanButton"), "  9001234000017 ");
    ASSERT_TRUE(test::waitUntilClosed(w, "barcodeScanSheet"));
    ASSERT_TRUE(settled(w, "stockArticleCard"));
    EXPECT_EQ(test::propertyOf(test::findItem(w, "stockCodeField"), "text").toString(), "9001234000017");
    EXPECT_EQ(test::propertyOf(test::findItem(w, "stockArticleStock"), "text").toString(), "Aktueller Bestand: 48 Stk");
    EXPECT_EQ(test::unnamedControls("StockBookingScreen.qml", test::findItem(w, "stockBookingScreen")), QStringList{});

    test::click(w, settled(w, "stockMode_receive"));
    ASSERT_TRUE(test::waitUntil([&] {
        QQuickItem *receive = test::findItem(w, "stockMode_receive");
        return receive && receive->property("checked").toBool();
    }));
    typeAndEnter(w, test::waitForItem(w, "stockQuantityField"), "24");
    ASSERT_TRUE(test::waitUntil([&] { return !test::isShown(test::findItem(w, "stockArticleCard")); }));
    EXPECT_EQ(storedStock("/warehouse/1"), 72);
    EXPECT_TRUE(test::propertyOf(test::findItem(w, "stockCodeField"), "activeFocus").toBool());

    test::click(w, settled(w, "warehouseBack"));
    ASSERT_TRUE(test::waitUntil([&] { return router().location() == "/warehouse/1"; }));
    EXPECT_EQ(problems(log), QStringList{});
}

}  // namespace
}  // namespace velquarin
