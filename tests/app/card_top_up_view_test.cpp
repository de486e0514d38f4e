// The customer-card sheet as staff reach it: from the kiosk page, a typed card
// looked up, a top-up, and closing; every control named, no QML warning.
#include "app_shell_fixture.h"
#include "support/signed_in_till.h"

#include "auth/auth_notifier.h"
#include "config/server_config.h"
#include "dev_server.h"
#include "routing/router.h"
#include "support/log_capture.h"

namespace velquarin {
namespace {

using namespace std::chrono_literals;

QStringList qmlProblems(const test::LogCapture &log)
{
    QStringList problems;
    for (const QString &line : log.lines())
        if (line.contains("qrc:/Velquarin") || line.contains("ReferenceError") || line.contains("TypeError"))
            problems << line;
    return problems;
}

class CardTopUpViewTest : public test::AppShellTest {
protected:
    QQuickWindow *startOnTheMap()
    {
        ServerConfigService::setServerUrl(prefs(), server().baseUrl());
        QQuickWindow *w = startApp();
        if (!w)
            return nullptr;
        w->resize(1280, 800);
        auto &auth = context().authNotifier();
        test::waitUntil([&] { return !auth.isLoading(); });
        test::signIn(auth);
        if (!test::waitUntil([&] { return router().location() == "/map/1"; }, 15s))
            return nullptr;
        return test::waitForItem(w, "tableMapScreen", 15s) ? w : nullptr;
    }
};

TEST_F(CardTopUpViewTest, TheKioskPageOpensTheSheetWhichLooksUpAndTopsUpACard)
{
    test::LogCapture log;
    QQuickWindow *w = startOnTheMap();
    ASSERT_TRUE(w);
    router().go("/map/3");
    auto *entry = test::waitForItem(w, "kioskEntryTopUp", 15s);
    ASSERT_TRUE(entry);
    ASSERT_TRUE(test::waitUntilStill(w));  // the page has faded in
    test::click(w, entry);
    auto *scan = test::waitForItem(w, "cardScanButton", 15s);
    ASSERT_TRUE(scan);
    EXPECT_EQ(scan->property("text").toString(), "Karte scannen (NFC)");
    auto *screen = test::findItem(w, "cardTopUpScreen");
    ASSERT_TRUE(screen);
    auto *card = screen->property("cardState").value<QObject *>();
    auto *lookup = screen->property("cardLookup").value<QObject *>();
    auto *action = screen->property("cardAction").value<QObject *>();
    ASSERT_TRUE(card && lookup && action);

    lookup->setProperty("cardNumberInput", "880011");
    test::click(w, test::waitForItem(w, "cardLookupButton"));
    auto *title = test::waitForItem(w, "cardStatusTitle");
    ASSERT_TRUE(title);
    ASSERT_TRUE(test::waitUntil([&] { return !lookup->property("lookingUp").toBool(); }));
    EXPECT_EQ(title->property("text").toString(), "Neue Karte — wird beim ersten Aufladen angelegt");
    EXPECT_TRUE(test::isShown(test::findItem(w, "paymentMethodBox")));
    EXPECT_FALSE(test::isShown(test::findItem(w, "actionRedeem")));

    // Paid with "Karte": the page says that the card is taken at the
    // terminal by hand (the top-up starts none); with cash it says nothing.
    const QStringList methods = action->property("paymentMethodNames").toStringList();
    ASSERT_TRUE(methods.contains("Karte") && methods.contains("Bar")) << methods.join(',').toStdString();
    action->setProperty("selectedMethodIndex", int(methods.indexOf("Karte")));
    QQuickItem *note = test::waitForItem(w, "topUpCardNote");
    ASSERT_TRUE(note);
    EXPECT_TRUE(test::waitUntil([&] { return test::isShown(note); }));
    EXPECT_EQ(note->property("text").toString(), "Am Kartenterminal von Hand kassieren – die Aufladung startet kein Terminal.");
    action->setProperty("selectedMethodIndex", int(methods.indexOf("Bar")));
    EXPECT_TRUE(test::waitUntil([&] { return !test::isShown(note); }));

    action->setProperty("amountInput", "25");
    test::click(w, test::waitForItem(w, "cardActionButton"));
    ASSERT_TRUE(test::waitUntil([&] { return !card->property("successText").toString().isEmpty(); }))
        << card->property("errorText").toString().toStdString();
    EXPECT_EQ(title->property("text").toString(), "Karte gefunden");
    EXPECT_TRUE(test::isShown(test::findItem(w, "actionRedeem")));

    test::click(w, test::findItem(w, "cardTopUpClose"));
    EXPECT_TRUE(test::waitUntil([&] { return !test::findItem(w, "cardTopUpScreen"); }));
    EXPECT_EQ(qmlProblems(log), QStringList{});
}

// An amount that is not whole cents, or no plain number, or above what the
// back office credits in one top-up, is refused at the field when
// "Aufladen" is tapped: the German message shows and nothing is sent; whole
// cents up to the bound then top the card up.
TEST_F(CardTopUpViewTest, AnAmountThatIsNotWholeCentsIsRefusedAndNotSent)
{
    QQuickWindow *w = startOnTheMap();
    ASSERT_TRUE(w);
    server().recordRequests();
    router().go("/map/3");
    auto *entry = test::waitForSettledItem(w, "kioskEntryTopUp", 15s);
    ASSERT_TRUE(entry);
    test::click(w, entry);
    ASSERT_TRUE(test::waitForItem(w, "cardScanButton", 15s));
    auto *screen = test::findItem(w, "cardTopUpScreen");
    ASSERT_TRUE(screen);
    auto *card = screen->property("cardState").value<QObject *>();
    auto *lookup = screen->property("cardLookup").value<QObject *>();
    auto *action = screen->property("cardAction").value<QObject *>();
    ASSERT_TRUE(card && lookup && action);
    lookup->setProperty("cardNumberInput", "880012");
    test::click(w, test::waitForItem(w, "cardLookupButton"));
    ASSERT_TRUE(test::waitForItem(w, "cardStatusTitle"));
    ASSERT_TRUE(test::waitUntil([&] { return !lookup->property("lookingUp").toBool(); }));
    const QStringList methods = action->property("paymentMethodNames").toStringList();
    ASSERT_TRUE(methods.contains("Bar")) << methods.join(',').toStdString();
    action->setProperty("selectedMethodIndex", int(methods.indexOf("Bar")));

    const QString topUp = QStringLiteral("/api/pos/voucher/card/topup");
    const QString invalid = QStringLiteral("Bitte einen gültigen Betrag eingeben.");
    const std::vector<std::pair<const char *, QString>> refused = {
        {"1e2", invalid}, {"12,345", invalid}, {"12.345", invalid}, {"0x10", invalid},
        {"10000,01", QStringLiteral("Höchstens 10.000,00 EUR pro Aufladung.")},
    };
    for (const auto &[typed, message] : refused) {
        SCOPED_TRACE(typed);
        action->setProperty("amountInput", QString::fromLatin1(typed));
        test::click(w, test::waitForItem(w, "cardActionButton"));
        QQuickItem *error = test::waitForItem(w, "cardErrorBox");
        ASSERT_TRUE(error);
        EXPECT_EQ(card->property("errorText").toString(), message);
        // The refusal is the top-up's end: the sheet takes taps again.
        ASSERT_TRUE(test::waitUntil([&] { return !card->property("busy").toBool(); }));
        EXPECT_TRUE(server().received("POST", topUp).isEmpty());
        EXPECT_TRUE(card->property("successText").toString().isEmpty());
    }

    action->setProperty("amountInput", "12,34");
    test::click(w, test::waitForItem(w, "cardActionButton"));
    ASSERT_TRUE(test::waitUntil([&] { return !card->property("successText").toString().isEmpty(); }))
        << card->property("errorText").toString().toStdString();
    ASSERT_EQ(server().received("POST", topUp).size(), 1);
    EXPECT_DOUBLE_EQ(server().received("POST", topUp).first().json().value("paidAmount").toDouble(), 12.34);

    // The bound itself is taken.
    action->setProperty("amountInput", "10000");
    test::click(w, test::waitForItem(w, "cardActionButton"));
    ASSERT_TRUE(test::waitUntil([&] { return server().received("POST", topUp).size() == 2; }))
        << card->property("errorText").toString().toStdString();
    ASSERT_TRUE(test::waitUntil([&] { return !card->property("busy").toBool(); }));
    EXPECT_TRUE(card->property("errorText").toString().isEmpty()) << card->property("errorText").toString().toStdString();
    EXPECT_DOUBLE_EQ(server().received("POST", topUp).last().json().value("paidAmount").toDouble(), 10000);
}

// The shared drawer names no card type; the order screen (in direct sale, with
// its menu) hands it the sheet, and "Kundenkarte aufladen" opens it for the
// screen's branch.
TEST_F(CardTopUpViewTest, TheOrderScreensDrawerOpensTheSheetItIsHanded)
{
    test::LogCapture log;
    QQuickWindow *w = startOnTheMap();
    ASSERT_TRUE(w);
    router().go("/direct-sale/3");
    auto *menu = test::waitForItem(w, "orderMenuButton", 15s);
    ASSERT_TRUE(menu);
    ASSERT_TRUE(test::waitUntilStill(w));  // the page has faded in
    ASSERT_TRUE(test::waitUntilCartLoaded(w));
    test::click(w, menu);
    auto *special = test::waitForItem(w, "drawer:specialBookings", 15s);
    ASSERT_TRUE(special);
    ASSERT_TRUE(test::waitUntilStill(w));  // the drawer has come in
    test::click(w, special);
    auto *entry = test::findItem(w, "drawer:cardTopUp");
    ASSERT_TRUE(entry);
    ASSERT_TRUE(test::waitUntil([&] { return test::isShown(entry); }));
    EXPECT_EQ(entry->property("text").toString(), "Kundenkarte aufladen");
    test::click(w, entry);
    auto *scan = test::waitForItem(w, "cardScanButton", 15s);
    ASSERT_TRUE(scan);
    EXPECT_EQ(test::propertyOf(test::findItem(w, "cardTopUpScreen"), "branchId").toString(), "3");

    ASSERT_TRUE(test::waitUntilStill(w));  // the sheet has come in
    test::click(w, test::findItem(w, "cardTopUpClose"));
    EXPECT_TRUE(test::waitUntil([&] { return !test::findItem(w, "cardTopUpScreen"); }));
    EXPECT_EQ(qmlProblems(log), QStringList{});
}

}  // namespace
}  // namespace velquarin
