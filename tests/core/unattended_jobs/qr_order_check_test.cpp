// The QR-order check on its own: line keys, counting, the stored map and
// its failures, and the printed-unit rule of the marking.
#include "support/recording_haptics.h"
#include "services/qr_orders/qr_order_alerts.h"
#include "services/qr_orders/qr_order_notification_service.h"
#include "utils/preferences.h"

#include "support/log_capture.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace velquarin;

namespace {

// Without sides the optional stays unset instead of holding an empty list. lineId and
// printedQuantity keep their defaults, so a test that needs them sets them afterwards.
CartItem line(const char *product, qint64 quantity, bool viaQr = true, std::vector<const char *> sides = {})
{
    CartItem item;
    item.productId = QLatin1String(product);
    item.productName = QStringLiteral("Produkt ") + QLatin1String(product);
    item.quantity = quantity;
    item.price = 4.2;
    item.orderedViaQR = viaQr;
    if (!sides.empty()) {
        item.sides.emplace();
        for (const char *s : sides)
            item.sides->push_back(CartItemSide{QLatin1String(s), QStringLiteral("Beilage"), 0.5});
    }
    return item;
}

Cart cart(const char *id, const char *seat, std::vector<CartItem> items, const char *status = "active")
{
    Cart c;
    c.id = QLatin1String(id);
    c.seatId = SeatId::from(QString::fromLatin1(seat));
    c.items = std::move(items);
    c.status = QLatin1String(status);
    c.updatedAt = QStringLiteral("2026-05-01T12:00:00.000000Z");
    return c;
}

Seat seat(const char *id, const char *name)
{
    Seat s;
    s.id = SeatId::from(QString::fromLatin1(id));
    s.name = QLatin1String(name);
    return s;
}

// Gives each test its own preferences file below a temporary folder. Services from newService()
// share m_prefs, so building a second one plays an app restart over the same stored map. The store
// sits one level below m_dir so that a test can replace that folder by a plain file without
// touching the temporary folder itself.
class QrOrderCheckTest : public ::testing::Test {
protected:
    QString storeDir() const { return m_dir.filePath(QStringLiteral("store")); }
    QString storePath() const { return storeDir() + QStringLiteral("/preferences.ini"); }
    void SetUp() override
    {
        QDir().mkpath(storeDir());
        m_prefs = std::make_unique<Preferences>(storePath());
    }
    std::unique_ptr<QrOrderNotificationService> newService()
    {
        return std::make_unique<QrOrderNotificationService>(*m_prefs, m_haptics);
    }
    // Reads the map back through the preferences, not from the service. An absent key and a text
    // that is no JSON object both give nullopt, so an empty result alone does not tell the two
    // apart.
    std::optional<QJsonObject> stored()
    {
        const auto text = m_prefs->getString(QrOrderNotificationService::kPreferenceKey);
        if (!text)
            return std::nullopt;
        const QJsonDocument doc = QJsonDocument::fromJson(text->toUtf8());
        if (!doc.isObject())
            return std::nullopt;
        return doc.object();
    }

    QTemporaryDir m_dir;
    std::unique_ptr<Preferences> m_prefs;
    test::RecordingHaptics m_haptics;
};

TEST(QrLineKey, ProductAndSideIdsInLineOrder)
{
    EXPECT_EQ(QrOrderNotificationService::lineKey(QStringLiteral("cart-1"), line("/product/cola", 1)),
              QStringLiteral("cart-1_/product/cola_"));
    EXPECT_EQ(QrOrderNotificationService::lineKey(QStringLiteral("cart-1"), line("p", 1, true, {"a", "b"})),
              QStringLiteral("cart-1_p_a,b"));
    // The side ids are not sorted: "b,a" and "a,b" give two keys, so the same sides in another
    // order count separately.
    EXPECT_NE(QrOrderNotificationService::lineKey(QStringLiteral("cart-1"), line("p", 1, true, {"b", "a"})),
              QrOrderNotificationService::lineKey(QStringLiteral("cart-1"), line("p", 1, true, {"a", "b"})));
}

TEST_F(QrOrderCheckTest, NewUnitsFollowTheQuantityUpAndDown)
{
    auto service = newService();
    // Each call checks the same cart with the same service, so a result depends on the quantity of
    // the call before it and the expectations cannot be reordered.
    auto unitsAt = [&](qint64 quantity) {
        const auto orders = service->checkForNewQrOrders({cart("cart-1", "/seat/107", {line("cola", quantity)})},
                                                         {seat("/seat/107", "Tisch 7")});
        return orders.isEmpty() ? 0 : orders.first().unitCount();
    };
    EXPECT_EQ(unitsAt(2), 2);
    EXPECT_EQ(unitsAt(2), 0);  // the next refresh is silent
    EXPECT_EQ(unitsAt(3), 1);
    EXPECT_EQ(unitsAt(1), 0);
    // The fall from 3 to 1 is stored although it announces nothing. Were 3 kept, the rise to 2
    // below would stay silent; against 1 it gives 2 - 1 = 1 new unit.
    EXPECT_EQ(stored()->value(QStringLiteral("cart-1_cola_")).toInteger(), 1);
    EXPECT_EQ(unitsAt(2), 1);
}

TEST_F(QrOrderCheckTest, OnlyQrLinesOfOpenCartsCountAndSeatNamesFallBackToTheId)
{
    auto service = newService();
    // Two of the four carts drop out: "done" is completed and "waiter" holds a line not ordered by
    // QR. "paying" is in checkout but still counts, and "stray" sits on a seat missing from the
    // seat list.
    const auto orders = service->checkForNewQrOrders(
        {cart("done", "/seat/101", {line("cola", 5)}, "completed"),
         cart("waiter", "/seat/102", {line("cola", 5, false)}),
         cart("paying", "102", {line("bier", 1)}, "checkout"),
         cart("stray", "/seat/999", {line("cola", 2)})},
        {seat("/seat/102", "Tisch 2")});
    ASSERT_EQ(orders.size(), 2);
    EXPECT_EQ(orders[0].cartId, QStringLiteral("paying"));
    EXPECT_EQ(orders[0].seatName, QStringLiteral("Tisch 2"));  // "102" matches "/seat/102"
    // With no seat to take a name from, the last part of the id is shown, while seatId keeps the
    // full "/seat/999".
    EXPECT_EQ(orders[1].seatName, QStringLiteral("999"));
    EXPECT_EQ(orders[1].seatId.toServer(), QStringLiteral("/seat/999"));
}

TEST_F(QrOrderCheckTest, LinesSharingAKeyAreCountedTogetherAndNotAnnouncedAgain)
{
    auto service = newService();
    CartItem noIce = line("cola", 2);
    noIce.notes = QStringLiteral("ohne Eis");
    // The note is not part of the line key, so both lines count under "cart-1_cola_": 2 + 1 = 3
    // units are known after the first check, though they are reported as two lines.
    const Cart both = cart("cart-1", "/seat/107", {noIce, line("cola", 1)});
    const auto first = service->checkForNewQrOrders({both}, {});
    ASSERT_EQ(first.size(), 1);
    ASSERT_EQ(first[0].newItems.size(), 2u);
    EXPECT_EQ(first[0].newItems[0].notes, QStringLiteral("ohne Eis"));
    EXPECT_EQ(first[0].newItems[0].quantity, 2);
    EXPECT_EQ(first[0].newItems[1].quantity, 1);
    // The quantities have to be added up per key. If the second line's 1 replaced the first line's
    // 2 in the map, 3 units would meet a stored 1 on each refresh and be announced again.
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(service->checkForNewQrOrders({both}, {}).isEmpty());

    // One more unit on a third line of the same drink: only that line is new.
    Cart more = both;
    // Now 4 units meet a stored 3. The first two lines account for the known units, 2 + 1, which
    // leaves the one new unit to the last line.
    more.items.push_back(line("cola", 1));
    const auto third = service->checkForNewQrOrders({more}, {});
    ASSERT_EQ(third.size(), 1);
    ASSERT_EQ(third[0].newItems.size(), 1u);
    EXPECT_EQ(third[0].newItems[0].quantity, 1);
    EXPECT_FALSE(third[0].newItems[0].notes);
}

TEST_F(QrOrderCheckTest, ARestartKeepsWhatWasAnnounced)
{
    const Cart c = cart("cart-1", "/seat/107", {line("cola", 2)});
    // The service is a temporary and is gone at the end of this statement, so the next one can
    // know the announced units only from the preferences.
    EXPECT_EQ(newService()->checkForNewQrOrders({c}, {}).size(), 1);
    auto restarted = newService();
    EXPECT_TRUE(restarted->checkForNewQrOrders({c}, {}).isEmpty());
    EXPECT_TRUE(restarted->checkForNewQrOrders({c}, {}).isEmpty());
}

// Units already sent to kitchen or bar are never new: not when a QR line
// moves into another cart (a transfer onto an occupied table, a split), nor
// when the stored map was lost.
TEST_F(QrOrderCheckTest, UnitsAlreadySentAreNeverAnnouncedAgain)
{
    auto printed = [](CartItem item, qint64 units) {
        item.printedQuantity = units;
        return item;
    };
    struct Case {
        const char *what;
        std::vector<Cart> after;
        qint64 newUnits;
    };
    // The moved lines have a new cart id and thus a key the map does not know, so only
    // printedQuantity can hold them back. In the last case 3 ordered minus 2 printed leaves 1 new
    // unit; in the others nothing is left.
    const std::vector<Case> cases{
        {"moved onto an occupied table",
         {cart("cart-5", "/seat/105", {line("bier", 1, false), printed(line("cola", 2), 2)})}, 0},
        {"split: one unit each",
         {cart("cart-7", "/seat/107", {printed(line("cola", 1), 1)}),
          cart("cart-5", "/seat/105", {printed(line("cola", 1), 1)})}, 0},
        {"moved, and the guest orders one more there",
         {cart("cart-5", "/seat/105", {printed(line("cola", 3), 2)})}, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Removing the key is not enough for a fresh start, because a service keeps its counts in
        // memory, so each case builds a new one as well.
        m_prefs->remove(QrOrderNotificationService::kPreferenceKey);
        auto service = newService();
        ASSERT_EQ(service->checkForNewQrOrders({cart("cart-7", "/seat/107", {line("cola", 2)})}, {}).size(), 1);
        qint64 units = 0;
        for (const auto &info : service->checkForNewQrOrders(c.after, {}))
            units += info.unitCount();
        EXPECT_EQ(units, c.newUnits);
    }
    // A stored map that cannot be read: what was sent stays sent.
    m_prefs->setString(QrOrderNotificationService::kPreferenceKey, QStringLiteral("kaputt"));
    test::LogCapture log;
    const auto orders = newService()->checkForNewQrOrders(
        {cart("cart-7", "/seat/107", {printed(line("cola", 2), 2), printed(line("bier", 3), 1)})}, {});
    // cola has 2 of 2 units printed and drops out; bier has 1 of 3 printed, so 3 - 1 = 2 are
    // announced.
    ASSERT_EQ(orders.size(), 1);
    ASSERT_EQ(orders[0].newItems.size(), 1u);
    EXPECT_EQ(orders[0].newItems[0].productId, QStringLiteral("bier"));
    EXPECT_EQ(orders[0].newItems[0].quantity, 2);
}

// The stored map holds the open carts only (a cart another branch's map
// listed stays), and an unchanged check writes nothing.
TEST_F(QrOrderCheckTest, TheStoredMapForgetsCartsThatAreGone)
{
    auto service = newService();
    const Cart kept = cart("cart_1", "/seat/101", {line("cola", 1)});  // "_" inside a cart id
    const Cart closed = cart("cart-2", "/seat/102", {line("bier", 2)});
    const Cart elsewhere = cart("cart-9", "/seat/901", {line("wein", 1)});
    service->checkForNewQrOrders({elsewhere}, {}, BranchId::from(u"2"));
    service->checkForNewQrOrders({kept, closed}, {}, BranchId::from(u"1"));
    // cart-2 is no longer among branch 1's carts and loses its entry. cart-9 is missing too, but
    // it came from branch 2's check, so its absence here says nothing about it.
    service->checkForNewQrOrders({kept}, {}, BranchId::from(u"1"));
    const auto map = stored();
    ASSERT_TRUE(map);
    // QJsonObject returns its keys sorted, and "-" comes before "_".
    EXPECT_EQ(map->keys(), (QStringList{QStringLiteral("cart-9_wein_"), QStringLiteral("cart_1_cola_")}));

    // The key is deleted behind the service's back. The next check finds the quantities it already
    // has in memory and skips the write, so the key stays absent.
    m_prefs->remove(QrOrderNotificationService::kPreferenceKey);
    service->checkForNewQrOrders({kept}, {}, BranchId::from(u"1"));
    EXPECT_FALSE(stored());
}

TEST_F(QrOrderCheckTest, AnUnreadableStoredMapCountsAsEmptyAndIsOverwritten)
{
    // The texts fail in different ways: no JSON, JSON but no object, then a fractional, a quoted
    // and a negative count. Taken at face value, "2" would silence the order and -1 would turn 2
    // units into 2 - (-1) = 3; each text must give 2.
    for (const char *text : {"kaputt", "[1,2]", R"({"cart-1_cola_":2.5})", R"({"cart-1_cola_":"2"})",
                             R"({"cart-1_cola_":-1})"}) {
        m_prefs->setString(QrOrderNotificationService::kPreferenceKey, QString::fromUtf8(text));
        test::LogCapture log;
        auto service = newService();
        const Cart c = cart("cart-1", "/seat/107", {line("cola", 2)});
        const auto orders = service->checkForNewQrOrders({c}, {});
        ASSERT_EQ(orders.size(), 1) << text;
        EXPECT_EQ(orders[0].unitCount(), 2) << text;
        EXPECT_TRUE(service->checkForNewQrOrders({c}, {}).isEmpty()) << text;
        ASSERT_TRUE(stored()) << text;
        EXPECT_EQ(stored()->value(QStringLiteral("cart-1_cola_")).toInteger(), 2) << text;
        EXPECT_EQ(log.lines().filter(QStringLiteral("unreadable")).size(), 1) << text;
    }
}

TEST_F(QrOrderCheckTest, AFailedWriteStillAnnouncesAndTheNextCheckWritesAgain)
{
    auto service = newService();
    const Cart c = cart("cart-1", "/seat/107", {line("cola", 2)});
    ASSERT_TRUE(service->checkForNewQrOrders({}, {}).isEmpty());  // loads the empty store

    // The store's folder is replaced by a file: nothing can be written there.
    ASSERT_TRUE(QDir(storeDir()).removeRecursively());
    // A plain file at the folder's path makes "store/preferences.ini" impossible to create, and
    // unlike withdrawn permissions this also holds for root.
    QFile blocker(storeDir());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    test::LogCapture log;
    const auto orders = service->checkForNewQrOrders({c}, {});
    ASSERT_EQ(orders.size(), 1);
    EXPECT_EQ(orders[0].unitCount(), 2);
    QCoreApplication::processEvents();  // the store writes in its own time
    EXPECT_TRUE(service->checkForNewQrOrders({c}, {}).isEmpty());
    EXPECT_TRUE(log.contains(QStringLiteral("Could not store QR quantities")));

    ASSERT_TRUE(QFile::remove(storeDir()));
    ASSERT_TRUE(QDir().mkpath(storeDir()));
    // The quantity has not changed since the last check, so only the memory of the failed write
    // can lead to a new one. The check stays silent all the same.
    EXPECT_TRUE(service->checkForNewQrOrders({c}, {}).isEmpty());
    QCoreApplication::processEvents();
    // A second Preferences on the same path shows what reached the file, not what m_prefs holds in
    // memory.
    Preferences reread(storePath());
    const auto text = reread.getString(QrOrderNotificationService::kPreferenceKey);
    ASSERT_TRUE(text);
    EXPECT_EQ(QJsonDocument::fromJson(text->toUtf8()).object().value(QStringLiteral("cart-1_cola_")).toInteger(), 2);
}

// A QR order's units are claimed on their own lines, named as every ticket
// names its line: a waiter's line of the same product keeps its count, no
// line is raised beyond its quantity, and a give-back put on the lines
// twice lowers them once.
TEST(QrPrintedUnits, ClaimedOnTheirOwnLinesAndGivenBackOnce)
{
    CartItem waiter = line("cola", 4, false);
    waiter.lineId = QStringLiteral("w");
    waiter.printedQuantity = 1;
    CartItem first = line("cola", 2);
    first.lineId = QStringLiteral("q-1");
    first.printedQuantity = 1;
    CartItem second = line("cola", 3);
    second.lineId = QStringLiteral("q-2");
    std::vector<CartItem> lines{waiter, first, second};

    // The stored announcements were lost: the check calls both lines new.
    NewQrOrderInfo info;
    info.newItems = {first, second};
    const std::vector<PrintedUnits> claimed = claimUnits(lines, QrOrderAlerts::wantedUnits(info));
    ASSERT_EQ(claimed.size(), 2u);
    // Both lines entered with their full quantity. q-1 has room for 2 - 1 = 1 unit, q-2 for 3 - 0
    // = 3. The waiter's line has 3 unprinted units of the same product, yet the unit q-1 cannot
    // take does not move there.
    EXPECT_EQ(claimed[0].units, 1);
    EXPECT_EQ(claimed[1].units, 3);
    EXPECT_EQ(lines[0], waiter);
    EXPECT_EQ(lines[1].printedQuantity, 2);
    EXPECT_EQ(lines[2].printedQuantity, 3);

    // The first pass takes back what was claimed: 2 - 1 = 1 and 3 - 3 = 0. The second must change
    // nothing; lowering q-1 again would make it 0 and lose the unit printed before the claim.
    for (int twice = 0; twice < 2; ++twice)
        releaseUnits(lines, claimed);
    EXPECT_EQ(lines[0], waiter);
    EXPECT_EQ(lines[1].printedQuantity, 1);
    EXPECT_EQ(lines[2].printedQuantity, 0);
}

TEST(QrNotice, TitleCountAndRoute)
{
    NewQrOrderInfo info;
    info.seatId = SeatId::from(u"/seat/107");
    info.seatName = QStringLiteral("Tisch 7");
    info.newItems = {line("cola", 2), line("bier", 1)};
    const QrOrderNotice notice = QrOrderAlerts::noticeFor(BranchId::from(u"1"), info);
    EXPECT_EQ(notice.title, QStringLiteral("Neue QR-Bestellung - Tisch 7"));
    // The count adds up units, 2 + 1 = 3, not the two lines.
    EXPECT_EQ(notice.subtitle, QStringLiteral("3 Artikel"));
    EXPECT_EQ(notice.route, QStringLiteral("/order/1/107"));
    // An id without the leading slash has to give the same form of route, with only its last part
    // after the branch.
    info.seatId = SeatId::from(u"seat/12");
    EXPECT_EQ(QrOrderAlerts::noticeFor(BranchId::from(u"1"), info).route, QStringLiteral("/order/1/12"));
}

}  // namespace
