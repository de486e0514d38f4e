// The kitchen monitor's derivation from the floor data, and what one card
// shows: pure functions, driven by tables.
#include "monitor/presentation/monitor_derivation.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTimeZone>

#include <gtest/gtest.h>

using namespace velquarin;
using monitor::derive;

namespace {

// The product id doubles as the name, so a pending key such as "c1:p1:1" can be read straight off
// the case. Without an accepted quantity the whole quantity is still open work, and the default
// tax of 10 makes the line kitchen work.
CartItem line(const QString &product, qint64 quantity, std::optional<qint64> accepted = std::nullopt, double tax = 10)
{
    CartItem l;
    l.productId = product;
    l.productName = product;
    l.quantity = quantity;
    l.acceptedQuantity = accepted;
    l.tax = tax;
    return l;
}

// The defaults give a cart that shows: status "checkout" and a fixed creation time. The seat is
// built from the cart id, so cart "c1" sits at "/seat/c1", which the title test relies on. The
// creation time stays plain text and may even be "t", because the derivation sorts it as text.
Cart cart(const QString &id, std::vector<CartItem> items, const QString &createdAt = "2026-12-14T12:00:00.000Z",
          const QString &status = "checkout")
{
    Cart c;
    c.id = id;
    c.seatId = SeatId::from("/seat/" + id);
    c.items = std::move(items);
    c.createdAt = createdAt;
    c.status = status;
    return c;
}

// Rates as the server writes them: 20 and 20.0 are the same number.
double rate(const char *json) { return QJsonDocument::fromJson(QByteArray("[") + json + "]").array().at(0).toDouble(); }

// The rows below fill this struct by position, so a field that is moved or inserted shifts the
// meaning of each row. Cart ids must differ within a row, since the keys and the completing set
// name carts by id.
struct DeriveCase {
    const char *name;
    std::vector<Cart> carts;
    MonitorFilter filter;
    QSet<QString> completing;
    QStringList shown;  // in order
    // A key is cart id, product id and open quantity: 3 ordered with 1 accepted gives "c3:p1:2".
    // Keys come from the shown carts, but cover both stations whatever the filter.
    QSet<QString> keys;
    // The counts ignore the filter. A cart with work at both stations counts once in each, so
    // kitchen plus bar can exceed all: beer alone and soup with beer give all 2, kitchen 1, bar 2.
    int all, kitchen, bar;
    // The ids that must stay hidden after this derivation. From c1, c2 and "gone" just c1 remains,
    // because c2 has no open work left and "gone" is not among the carts.
    QSet<QString> completingAfter;
};

std::vector<DeriveCase> deriveCases()
{
    // The two helpers differ in the tax alone: 10 sends a line to the kitchen, 20 to the bar.
    const auto k = [](const QString &p, qint64 q, std::optional<qint64> a = std::nullopt) { return line(p, q, a, 10); };
    const auto b = [](const QString &p, qint64 q, std::optional<qint64> a = std::nullopt) { return line(p, q, a, 20); };
    // Accepting more than was ordered must not turn into negative work: 2 ordered with 3 accepted
    // gives neither a card nor a key. In the same row c3 shows for p1 alone, since its p2 is
    // accepted in full.
    return {
        {"only sent carts show", {cart("c1", {k("p1", 1)}, "t", "active"), cart("c2", {k("p1", 1)}, "t", "completed"),
                                  cart("c3", {k("p1", 1)})},
         MonitorFilter::All, {}, {"c3"}, {"c3:p1:1"}, 1, 1, 0, {}},
        {"empty cart never shows", {cart("c1", {})}, MonitorFilter::All, {}, {}, {}, 0, 0, 0, {}},
        {"accepted equal to and above the quantity is no work",
         {cart("c1", {k("p1", 2, 2)}), cart("c2", {k("p1", 2, 3)}), cart("c3", {k("p1", 3, 1), k("p2", 1, 1)})},
         MonitorFilter::All, {}, {"c3"}, {"c3:p1:2"}, 1, 1, 0, {}},
        {"20 and 20.0 are bar, 19.99 is kitchen",
         {cart("c1", {line("p1", 1, std::nullopt, rate("20"))}), cart("c2", {line("p1", 1, std::nullopt, rate("20.0"))}),
          cart("c3", {line("p1", 1, std::nullopt, rate("19.99"))})},
         MonitorFilter::Bar, {}, {"c1", "c2"}, {"c1:p1:1", "c2:p1:1"}, 3, 1, 2, {}},
        {"kitchen filter keeps carts with kitchen work, keys of both stations",
         {cart("c1", {b("beer", 2)}), cart("c2", {k("soup", 1), b("beer", 1)})},
         MonitorFilter::Kitchen, {}, {"c2"}, {"c2:soup:1", "c2:beer:1"}, 2, 1, 2, {}},
        {"bar filter hides a cart whose bar work is done",
         {cart("c1", {k("soup", 1), b("beer", 1, 1)})}, MonitorFilter::Bar, {}, {}, {}, 1, 1, 0, {}},
        {"two lines with equal keys give one key",
         {cart("c1", {k("p1", 2), k("p1", 2)})}, MonitorFilter::All, {}, {"c1"}, {"c1:p1:2"}, 1, 1, 0, {}},
        {"oldest first, by the text",
         {cart("c1", {k("p", 1)}, "2026-12-14T12:05:00.000Z"), cart("c2", {k("p", 1)}, "2026-12-14T11:59:00.000Z"),
          cart("c3", {k("p", 1)}, "2026-12-14T12:01:00.000Z")},
         MonitorFilter::All, {}, {"c2", "c3", "c1"}, {"c1:p:1", "c2:p:1", "c3:p:1"}, 3, 3, 0, {}},
        {"completing carts are hidden and not counted; gone or done ids leave the set",
         {cart("c1", {k("p", 1)}), cart("c2", {k("p", 1, 1)}), cart("c3", {b("p", 1)})},
         MonitorFilter::All, {"c1", "c2", "gone"}, {"c3"}, {"c3:p:1"}, 1, 0, 1, {"c1"}},
    };
}

TEST(MonitorDerivation, ShownCartsKeysCountsAndClean_up)
{
    // All rows run in one test, so the trace is what names the failing row.
    for (const DeriveCase &c : deriveCases()) {
        SCOPED_TRACE(c.name);
        const auto d = derive(c.carts, c.filter, c.completing, std::nullopt);
        QStringList shown;
        // The derivation returns positions in the input vector, not carts. They are turned back
        // into ids here, and comparing lists rather than sets checks the order too.
        for (int i : d.shown)
            shown << c.carts[size_t(i)].id;
        EXPECT_EQ(shown, c.shown);
        EXPECT_EQ(d.pendingKeys, c.keys);
        EXPECT_EQ(d.countAll, c.all);
        EXPECT_EQ(d.countKitchen, c.kitchen);
        EXPECT_EQ(d.countBar, c.bar);
        EXPECT_EQ(d.completing, c.completingAfter);
        EXPECT_FALSE(d.ping);  // the first derivation is silent
    }
}

// The open quantity is part of the key, so a changed quantity counts as new work in either
// direction: going from "c1:p:3" to "c1:p:2" pings although less is left to do. A key that merely
// disappears, as "c9:p:1" does, stays silent.
TEST(MonitorDerivation, PingsForEveryNewKeyOnceTheMonitorRuns)
{
    const std::vector<Cart> three{cart("c1", {line("p", 3)})};
    const std::vector<Cart> two{cart("c1", {line("p", 3, 1)})};
    struct Step {
        const char *name;
        // No value means that nothing was derived before, which must stay silent. An empty set
        // means the monitor ran and had no work, so the next key pings. The two must not be
        // merged.
        std::optional<QSet<QString>> previous;
        // A reference, so the carts have to outlive the steps; both vectors are declared before
        // the loop for that.
        const std::vector<Cart> &carts;
        bool ping;
    };
    const QSet<QString> none;
    for (const Step &s : {Step{"first derivation", std::nullopt, three, false},
                          Step{"same work", QSet<QString>{"c1:p:3"}, three, false},
                          Step{"work after an empty set", none, three, true},
                          Step{"3 -> 2", QSet<QString>{"c1:p:3"}, two, true},
                          Step{"2 -> 3", QSet<QString>{"c1:p:2"}, three, true},
                          Step{"less work", QSet<QString>{"c1:p:3", "c9:p:1"}, three, false}}) {
        SCOPED_TRACE(s.name);
        EXPECT_EQ(derive(s.carts, MonitorFilter::All, {}, s.previous).ping, s.ping);
    }
}

TEST(MonitorCard, AgeTextAndTone)
{
    // A fixed time passed in as "now" keeps the results independent of the machine's clock.
    const QDateTime now(QDate(2026, 12, 14), QTime(12, 0), Qt::UTC);
    // Writes the time in UTC with milliseconds, the form the carts use. Negative seconds give a
    // time in the future.
    const auto ago = [&](qint64 seconds) { return now.addSecs(-seconds).toString(Qt::ISODateWithMs); };
    struct AgeCase {
        QString createdAt;
        QString text;
        QString tone;
    };
    // Minutes are cut, not rounded: 9 min 59 s is still "9 Min" and green. Orange starts at
    // exactly 10 minutes and red at 20, and from an hour on the text splits, so 65 minutes read
    // "1h 5m". The offset counts as well: 12:57+01:00 is 11:57 UTC, 3 minutes before now. Text
    // that is no date gives no age and grey.
    for (const AgeCase &c : {AgeCase{ago(0), "Gerade eben", "green"}, AgeCase{ago(59), "Gerade eben", "green"},
                             AgeCase{ago(-300), "Gerade eben", "green"},  // a clock ahead of ours
                             AgeCase{ago(60), "1 Min", "green"}, AgeCase{ago(9 * 60 + 59), "9 Min", "green"},
                             AgeCase{ago(10 * 60), "10 Min", "orange"}, AgeCase{ago(19 * 60), "19 Min", "orange"},
                             AgeCase{ago(20 * 60), "20 Min", "red"}, AgeCase{ago(59 * 60), "59 Min", "red"},
                             AgeCase{ago(65 * 60), "1h 5m", "red"}, AgeCase{ago(120 * 60), "2h 0m", "red"},
                             AgeCase{"2026-12-14T12:57:00+01:00", "3 Min", "green"},
                             AgeCase{"gestern", "", "grey"}, AgeCase{"", "", "grey"}}) {
        SCOPED_TRACE(c.createdAt.toStdString());
        EXPECT_EQ(monitor::elapsedText(c.createdAt, now), c.text);
        EXPECT_EQ(monitor::ageTone(c.createdAt, now), c.tone);
    }
}

TEST(MonitorCard, ColumnsFollowTheWidth)
{
    // The pairs sit on both sides of each step: 499 still has one column, 500 has two. The last
    // pair shows that the number stays at five on a very wide screen.
    const std::vector<std::pair<double, int>> cases{{320, 1},  {499, 1},  {500, 2},  {799, 2},  {800, 3},
                                                    {1099, 3}, {1100, 4}, {1399, 4}, {1400, 5}, {2560, 5}};
    for (const auto &[width, columns] : cases)
        EXPECT_EQ(monitor::gridColumns(width), columns) << width;
}

TEST(MonitorCard, LinesTitleAndStations)
{
    MapData data;
    data.sections = {Section{"/section/1", "Fenster", "F", "/branch/1"}};
    // The second seat names a section that is not in the list, so its title has to do without one.
    data.seats = {Seat{SeatId::from(u"/seat/c1"), "Tisch 5", true, "/section/1"},
                  Seat{SeatId::from(u"/seat/c2"), "Tisch 6", true, "/section/9"}};

    // 5 ordered and 3 accepted leave 2, which is why the row must read "2x" and not "5x".
    CartItem burger = line("burger", 5, 3);
    burger.sides = std::vector<CartItemSide>{{"s1", "Pommes"}, {"s2", "Salat"}};
    // The sign in the text comes from the modifier's type: "addition" gives plus, "removal" gives
    // minus.
    burger.modifiers = std::vector<CartItemModifier>{{"m1", "Käse", 0, "addition"}, {"m2", "Zwiebeln", 0, "removal"}};
    burger.notes = QStringLiteral("medium");
    CartItem done = line("soup", 2, 2);
    CartItem cola = line("cola", 1, std::nullopt, 20);
    cola.orderedViaQR = true;
    const Cart c = cart("c1", {burger, done, cola});

    // The null time is enough here, since title and lines do not depend on the age.
    const monitor::Card all = monitor::buildCard(c, data, MonitorFilter::All, QDateTime());
    EXPECT_EQ(all.title, "Tisch 5 • Fenster");
    ASSERT_EQ(all.kitchenLines.size(), 1);  // the finished soup is not shown
    const QVariantMap row = all.kitchenLines[0].toMap();
    EXPECT_EQ(row["quantity"], "2x");
    EXPECT_EQ(row["name"], "burger");
    EXPECT_EQ(row["sides"], "Pommes, Salat");
    EXPECT_EQ(row["modifiers"], "+Käse, -Zwiebeln");
    EXPECT_EQ(row["notes"], "medium");
    ASSERT_EQ(all.barLines.size(), 1);
    EXPECT_EQ(all.barLines[0].toMap()["qr"], true);
    EXPECT_EQ(all.barLines[0].toMap()["modifiers"], "");

    // The same cart under a station filter: the other station's list must be empty, although that
    // station still has open work.
    const monitor::Card bar = monitor::buildCard(c, data, MonitorFilter::Bar, QDateTime());
    EXPECT_TRUE(bar.kitchenLines.isEmpty());
    EXPECT_EQ(bar.barLines.size(), 1);
    EXPECT_TRUE(monitor::buildCard(c, data, MonitorFilter::Kitchen, QDateTime()).barLines.isEmpty());

    EXPECT_EQ(monitor::buildCard(cart("c2", {cola}), data, MonitorFilter::All, QDateTime()).title, "Tisch 6");
    Cart bare = cart("c2", {cola});
    bare.seatId = SeatId::from(u"c2");  // an older answer names the seat without "/seat/"
    EXPECT_EQ(monitor::buildCard(bare, data, MonitorFilter::All, QDateTime()).title, "Tisch 6");
    // No seat matches "/seat/c3", so the card falls back to a fixed title instead of an empty one.
    EXPECT_EQ(monitor::buildCard(cart("c3", {cola}), data, MonitorFilter::All, QDateTime()).title, "Unbekannt");
}

}  // namespace

#include "platform/notification_sound.h"

#include <QFile>
#include <QSignalSpy>

namespace {

// The ping is our own asset in the app's resources, an MP3 (ID3 tag or an
// MPEG audio frame first); a missing asset is reported, not played.
TEST(NotificationSound, PingIsAnMp3InTheResourcesAndAMissingAssetIsReported)
{
    QFile ping(":/assets/sounds/ping.mp3");
    ASSERT_TRUE(ping.open(QIODevice::ReadOnly));
    const QByteArray head = ping.read(3);
    // The size is asserted first because the next check reads the first two bytes by index.
    ASSERT_EQ(head.size(), 3) << "the ping sound is shorter than its header";
    // An MPEG frame starts with eleven set bits: a full 0xFF and the top three bits of the next
    // byte. The casts matter where char is signed, as 0xFF would then compare as -1.
    EXPECT_TRUE(head.startsWith("ID3") || (uchar(head[0]) == 0xFF && (uchar(head[1]) & 0xE0) == 0xE0));
    EXPECT_GT(ping.size(), 1000);

    auto sound = velquarin::makeMediaNotificationSound();
    // The spy has to exist before play, and no event loop runs before the count is read, so the
    // failure must be signalled within the call itself. The count of one also shows that stopping
    // an idle sound reports nothing.
    QSignalSpy failed(sound.get(), &velquarin::NotificationSound::failed);
    sound->stop();
    sound->play(":/assets/sounds/missing.mp3");
    ASSERT_EQ(failed.size(), 1);
    EXPECT_EQ(failed[0][0].toString(), "asset not found: :/assets/sounds/missing.mp3");
}

}  // namespace
