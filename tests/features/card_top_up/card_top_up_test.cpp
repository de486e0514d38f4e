// The customer-card sheet against the in-process stand-in: lookup states,
// top-ups (with the bonus of internal guests, exactly once after a lost
// answer), paying with the card, and the NFC scan through the reader layer.
#include "card_top_up/presentation/card_lookup_part.h"
#include "card_top_up/presentation/card_top_up_action_part.h"
#include "card_top_up/presentation/card_top_up_screen_state.h"

#include "dev_json.h"
#include "dev_server.h"
#include "providers/app_context.h"
#include "support/await.h"
#include "support/log_capture.h"
#include "support/recording_nfc_reader.h"
#include "support/screen_state_fixture.h"
#include "support/signed_in_till.h"

#include <QJsonArray>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace velquarin;
using velquarin::dev::DevReply;
using velquarin::test::waitUntil;

namespace {

const QString kLookup = QStringLiteral("/api/pos/voucher/card/lookup");
const QString kTopUp = QStringLiteral("/api/pos/voucher/card/topup");

// Puts a recording NFC reader into the till and binds the two parts of the sheet to the screen
// under test. Tests type and tap on the screen state and read most of the visible texts from
// lookupPart and actionPart.
class CardTopUpTest : public test::ScreenStateTest<CardTopUpScreenState> {
protected:
    void SetUp() override
    {
        ScreenStateTest::SetUp();
        server().recordRequests();
        auto reader = std::make_unique<test::RecordingNfcReader>();
        // Keeps a plain pointer before ownership passes to the context; it is valid as long as the
        // context holds this reader.
        nfc = reader.get();
        context().setNfcReader(std::move(reader));
    }

    CardTopUpScreenState &open(std::optional<CustomerCardSettings> settings = CustomerCardSettings{true, "Personal", 20})
    {
        // The parts are members of the fixture and are pointed at the new screen on every call,
        // which lets a test open several screens in turn.
        auto &s = openScreen([&](CardTopUpScreenState &screen) {
            screen.setBranchId(QStringLiteral("/branch/1"));
            screen.setCardSettings(settings);
            // The parts as CardTopUpScreen.qml declares them.
            lookupPart.setScreen(&screen);
            actionPart.setScreen(&screen);
        });
        // The payment methods load after opening, and the preselected index can be checked only
        // once they are there.
        EXPECT_TRUE(waitUntil([&] { return !s.loadingMethods(); }));
        return s;
    }

    // Runs a lookup to its end, whether it succeeds or fails; the outcome is left in the screen
    // and the parts.
    void lookup(CardTopUpScreenState &s, const QString &number)
    {
        s.setCardNumberInput(number);
        s.lookupManual();
        ASSERT_TRUE(waitUntil([&] { return !s.lookingUp(); }));
    }

    // Returns once the screen is idle again, after a credit and a failure alike; callers tell the
    // two apart by errorText().
    void topUp(CardTopUpScreenState &s, const QString &amount)
    {
        s.setAction(QStringLiteral("topUp"));
        s.setAmountInput(amount);
        s.executeTopUp();
        ASSERT_TRUE(waitUntil([&] { return !s.busy(); }));
    }

    // Resends by the network layer are included, so the size counts requests and not taps.
    QList<QJsonObject> bodies(const QString &path)
    {
        QList<QJsonObject> out;
        for (const auto &r : server().received("POST", path))
            out << r.json();
        return out;
    }

    test::RecordingNfcReader *nfc = nullptr;
    CardLookupPart lookupPart;
    CardTopUpActionPart actionPart;
};

// Entries in extra replace the defaults of the same name. A QJsonValue() sets the field to null
// instead of leaving it out.
QJsonObject knownCard(const QJsonObject &extra = {})
{
    QJsonObject o{{"found", true},          {"voucherId", "/voucher/77"}, {"code", "KARTE-77"},
                  {"remainingValue", 42.5}, {"guestType", "internal"},    {"customerName", "Eva Gruber"},
                  {"isVoided", false}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        o.insert(it.key(), it.value());
    return o;
}

}  // namespace

TEST_F(CardTopUpTest, LookupShowsTheCardAsTheServerKnowsIt)
{
    auto &s = open();
    EXPECT_EQ(actionPart.paymentMethodNames().value(s.selectedMethodIndex()), "Bar");

    struct Case {
        const char *name;
        DevReply reply;
        QString kind, title, balance, error, badge;
        bool actions, known;
    };
    // A failed or unreadable lookup looks like a new card plus an error text: the balance is 0,00,
    // the actions stay open and known is false. A blocked card is known and shows its balance but
    // offers no action.
    const std::vector<Case> cases = {
        {"known internal card", DevReply::json(knownCard()), "found", "Karte gefunden", "42,50 EUR", "",
         "Personal (+20% Bonus)", true, true},
        {"unknown card", DevReply::json(QJsonObject{{"found", false}}), "new",
         "Neue Karte — wird beim ersten Aufladen angelegt", "0,00 EUR", "", "Personal (+20% Bonus)", true, false},
        {"blocked card", DevReply::json(knownCard({{"isVoided", true}, {"guestType", QJsonValue()}})), "blocked",
         "Karte gesperrt", "42,50 EUR", "", "Normalgast", false, true},
        {"nulls read as defaults", DevReply::json(knownCard({{"remainingValue", QJsonValue()}, {"guestType", QJsonValue()}})),
         "found", "Karte gefunden", "0,00 EUR", "", "Normalgast", true, true},
        {"server error", DevReply::error(500, "kaputt"), "new", "Neue Karte — wird beim ersten Aufladen angelegt",
         "0,00 EUR", "Karte konnte nicht abgefragt werden.", "Normalgast", true, false},
        {"unreadable answer", DevReply::json(knownCard({{"remainingValue", "viel"}})), "new",
         "Neue Karte — wird beim ersten Aufladen angelegt", "0,00 EUR", "Karte konnte nicht abgefragt werden.",
         "Normalgast", true, false},
    };
    // The cases share one screen, so each lookup must also clear what the last one left, such as
    // the 42,50 EUR before the unknown card.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        server().injectReply("POST", kLookup, c.reply);
        // The blanks around the number must be gone both in the request and in cardNumber().
        lookup(s, QStringLiteral(" 4711 "));
        ASSERT_FALSE(bodies(kLookup).empty()) << "the till sent no card lookup";
        EXPECT_EQ(bodies(kLookup).last(), (QJsonObject{{"cardNumber", "4711"}}));
        EXPECT_EQ(s.cardNumber(), "4711");
        EXPECT_EQ(lookupPart.statusKind(), c.kind);
        EXPECT_EQ(lookupPart.statusTitle(), c.title);
        EXPECT_EQ(lookupPart.balanceText(), c.balance);
        EXPECT_EQ(s.errorText(), c.error);
        EXPECT_EQ(lookupPart.badgeText(), c.badge);
        EXPECT_EQ(actionPart.shown(), c.actions);
        EXPECT_EQ(s.known(), c.known);
    }

    s.setCardNumberInput(QStringLiteral("   "));
    s.lookupManual();
    EXPECT_EQ(s.errorText(), "Bitte Kartennummer eingeben.");
}

TEST_F(CardTopUpTest, GuestTypeLabelsFollowTheCardSettings)
{
    struct Case {
        const char *name;
        std::optional<CustomerCardSettings> settings;
        QString label;
    };
    // Percentages are shown as whole numbers, 12.5 rounded up to 13. Default settings carry the
    // label Personal and 20%, while absent settings give the word Intern.
    const std::vector<Case> cases = {
        {"no settings", std::nullopt, "Intern +20%"},
        {"defaults of the settings", CustomerCardSettings{}, "Personal +20%"},
        {"own label and percent", CustomerCardSettings{true, "Team", 12.5}, "Team +13%"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        open(c.settings);
        EXPECT_EQ(actionPart.internalGuestLabel(), c.label);
    }
}

TEST_F(CardTopUpTest, ANewCardIsCreatedByItsFirstTopUpWithTheBonus)
{
    // Debug output of these categories must be on, otherwise the search for the card number at the
    // end would pass without the request bodies having been logged.
    test::DebugLogging debug({"CustomerCardService", "NfcCardService", "ApiClient", "HttpClient"});
    test::LogCapture log;
    test::signInAsStaff(*m_scope);
    auto &s = open();
    lookup(s, QStringLiteral("990011"));
    ASSERT_EQ(lookupPart.statusKind(), "new");
    s.setGuestType(QStringLiteral("internal"));
    // The preview adds the bonus to the paid sum: 12.50 plus 20%, which is 2.50, gives 15.00. Text
    // that is no number gives no preview.
    s.setAmountInput(QStringLiteral("12,5"));
    EXPECT_EQ(actionPart.creditPreview(), "Gutschrift: 15,00 EUR  (bezahlt: 12,50 EUR)");
    s.setAmountInput(QStringLiteral("abc"));
    EXPECT_EQ(actionPart.creditPreview(), "");
    topUp(s, QStringLiteral("12,5"));

    ASSERT_FALSE(bodies(kTopUp).empty()) << "the till sent no top-up";
    const QJsonObject sent = bodies(kTopUp).last();
    EXPECT_EQ(sent.value("cardNumber"), "990011");
    // The till sends what was paid; the bonus is not part of it.
    EXPECT_EQ(sent.value("paidAmount").toDouble(), 12.5);
    EXPECT_EQ(sent.value("guestType"), "internal");
    EXPECT_EQ(sent.value("paymentId"), "/payment/cash");
    EXPECT_EQ(sent.value("branchId"), "/branch/1");
    EXPECT_EQ(sent.value("staffId"), "1");
    EXPECT_FALSE(sent.value("staffName").toString().isEmpty());
    EXPECT_FALSE(sent.contains("customerName"));
    EXPECT_FALSE(sent.value("idempotencyKey").toString().isEmpty());

    EXPECT_EQ(s.errorText(), "");
    EXPECT_EQ(s.successText(), "Aufgeladen: 15,00 EUR (+20% Bonus)\nNeues Guthaben: 15,00 EUR");
    EXPECT_EQ(lookupPart.statusKind(), "found");
    EXPECT_EQ(lookupPart.balanceText(), "15,00 EUR");
    EXPECT_EQ(s.amountInput(), "");

    // A standard top-up of the same card: no bonus; the server's balance.
    s.setGuestType(QStringLiteral("standard"));
    topUp(s, QStringLiteral("10"));
    EXPECT_EQ(s.successText(), "Aufgeladen: 10,00 EUR\nNeues Guthaben: 25,00 EUR");
    lookup(s, QStringLiteral("990011"));
    EXPECT_EQ(lookupPart.balanceText(), "25,00 EUR");

    // The bodies were logged, the card number and the card's code never.
    EXPECT_TRUE(log.contains("Top-up answer:")) << log.joined().toStdString();
    EXPECT_FALSE(log.contains("990011")) << log.joined().toStdString();
    // The expected code is nowhere in the test, so it is read from the server's database to know
    // what to search for.
    const QString cardCode =
        dev::scalar(server().db(), "SELECT voucher_code FROM customer_cards WHERE card_number = '990011'").toString();
    // An empty code would be contained in any log, and the next check could not pass.
    ASSERT_FALSE(cardCode.isEmpty());
    EXPECT_FALSE(log.contains(cardCode)) << log.joined().toStdString();
}

// The server credited the card but its answer was lost: the repeat sends the
// same key and the card holds the money once.
TEST_F(CardTopUpTest, RepeatedTopUpAfterALostAnswerCreditsOnce)
{
    auto &s = open();
    lookup(s, QStringLiteral("990022"));
    // Lost twice: the network layer's own resend loses its answer too.
    server().cutAnswers("POST", kTopUp, 2);
    topUp(s, QStringLiteral("20"));
    EXPECT_EQ(s.errorText(), "Aufladen fehlgeschlagen.");
    EXPECT_EQ(lookupPart.statusKind(), "new");

    topUp(s, QStringLiteral("20"));
    EXPECT_EQ(s.errorText(), "");
    EXPECT_EQ(lookupPart.balanceText(), "20,00 EUR");
    const auto sent = bodies(kTopUp);
    // Two requests from the first tap and one from the second, all with one key.
    ASSERT_EQ(sent.size(), 3);
    for (const QJsonObject &body : sent)
        EXPECT_EQ(body.value("idempotencyKey"), sent[0].value("idempotencyKey"));
    // Asks the server again, so the 20,00 EUR is its own balance and not a sum kept by the screen.
    lookup(s, QStringLiteral("990022"));
    EXPECT_EQ(lookupPart.balanceText(), "20,00 EUR");

    // The next top-up is one of its own.
    topUp(s, QStringLiteral("20"));
    EXPECT_EQ(lookupPart.balanceText(), "40,00 EUR");
    ASSERT_FALSE(bodies(kTopUp).empty()) << "the till sent no top-up";
    // A confirmed top-up ends the use of its key; the same amount again is a new credit, 20 plus
    // 20 making 40.
    EXPECT_NE(bodies(kTopUp).last().value("idempotencyKey"), sent[0].value("idempotencyKey"));
}

// A different top-up while one is unanswered first asks whether that one
// was credited: it is reported and nothing else is credited until tapped again.
TEST_F(CardTopUpTest, AChangedTopUpAfterALostAnswerAsksFirst)
{
    auto &s = open();
    lookup(s, QStringLiteral("990022"));
    server().cutAnswers("POST", kTopUp, 2);
    topUp(s, QStringLiteral("20"));
    EXPECT_EQ(s.errorText(), "Aufladen fehlgeschlagen.");

    topUp(s, QStringLiteral("25"));
    EXPECT_EQ(s.errorText(), "");
    EXPECT_EQ(s.successText(), "Die vorige Aufladung wurde bereits gebucht: 20,00 EUR. Für eine weitere Aufladung bitte erneut tippen.");
    // Still the two requests of the first tap: the open question was settled without posting
    // another top-up.
    EXPECT_EQ(bodies(kTopUp).size(), 2);
    lookup(s, QStringLiteral("990022"));
    EXPECT_EQ(lookupPart.balanceText(), "20,00 EUR");

    // With the earlier one settled, the same input now credits: 20 plus 25 makes 45.
    topUp(s, QStringLiteral("25"));
    EXPECT_EQ(lookupPart.balanceText(), "45,00 EUR");
}

TEST_F(CardTopUpTest, TopUpNeedsAnAmountAndAPaymentMethod)
{
    server().injectReply("GET", "/api/pos/payments", DevReply::json(QJsonArray{}));
    auto &s = open();
    EXPECT_EQ(s.selectedMethodIndex(), -1);
    lookup(s, QStringLiteral("990033"));
    // Refused are empty, zero and negative sums, plain text, a thousands separator, an exponent
    // and a third decimal.
    for (const char *amount : {"", "0", "-5", "abc", "1.234,5", "1e2", "12,345"}) {
        SCOPED_TRACE(amount);
        s.setAmountInput(QString::fromLatin1(amount));
        s.executeTopUp();
        EXPECT_EQ(s.errorText(), "Bitte einen gültigen Betrag eingeben.");
    }
    // The amount is checked first, so the missing payment method is reported only once the amount
    // is valid.
    s.setAmountInput(QStringLiteral("5"));
    s.executeTopUp();
    EXPECT_EQ(s.errorText(), "Bitte Zahlungsart wählen.");
    EXPECT_TRUE(bodies(kTopUp).isEmpty());

    // A second, new card after a known one with a name: no name is sent.
    server().injectReply("POST", kLookup, DevReply::json(knownCard()));
    lookup(s, QStringLiteral("4711"));
    EXPECT_EQ(s.customerName(), "Eva Gruber");
    // This card is unknown to the server, so the name shown for the previous one must not stay
    // behind.
    lookup(s, QStringLiteral("990044"));
    EXPECT_EQ(s.customerName(), "");
}

// Paying with the card hands back the code and at most the balance, and at
// most what the bill still asks.
TEST_F(CardTopUpTest, PayingWithTheCardIsCappedByBalanceAndAmountDue)
{
    struct Case {
        const char *name;
        // With -1 no bill limits the payment and the balance alone caps it.
        double amountDue;
        QString typed;
        std::optional<double> handed;
        QString error;
    };
    // The two limits act differently. Above the balance, 42,51 against 42,50, is an error and
    // hands over nothing; above the bill, 20 against 12,30, is lowered to 12,30 without an error.
    // The fraction 42.5009 is refused and not rounded to the balance.
    const std::vector<Case> cases = {
        {"exactly the balance", -1, "42,50", 42.5, ""},
        {"a fraction of a cent", -1, "42.5009", std::nullopt, "Bitte einen gültigen Betrag eingeben."},
        {"a cent above", -1, "42,51", std::nullopt, "Betrag überschreitet Guthaben (42,50 EUR)."},
        {"less than the bill", 60, "20", 20.0, ""},
        {"more than the bill", 12.3, "20", 12.3, ""},
        {"nothing typed", 12.3, "", std::nullopt, "Bitte einen gültigen Betrag eingeben."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto &s = open();
        s.setAmountDue(c.amountDue);
        server().injectReply("POST", kLookup, DevReply::json(knownCard()));
        lookup(s, QStringLiteral("4711"));
        s.setAction(QStringLiteral("redeem"));
        ASSERT_EQ(actionPart.action(), "redeem");
        EXPECT_EQ(actionPart.buttonText(), "Code in Checkout übernehmen");
        EXPECT_EQ(actionPart.amountLabel(), "Einlösebetrag (EUR)");
        // Connected before runAction(), since a spy records only what is emitted after its
        // creation.
        QSignalSpy spy(&s, &CardTopUpScreenState::redeemed);
        s.setAmountInput(c.typed);
        s.runAction();
        if (c.handed) {
            ASSERT_EQ(spy.size(), 1);
            EXPECT_EQ(spy[0][0].toString(), "KARTE-77");
            EXPECT_DOUBLE_EQ(spy[0][1].toDouble(), *c.handed);
        } else {
            EXPECT_EQ(spy.size(), 0);
        }
        EXPECT_EQ(s.errorText(), c.error);
    }
}

TEST_F(CardTopUpTest, NfcScanFillsTheFieldAndLooksTheCardUp)
{
    auto &s = open();
    server().injectReply("POST", kLookup, DevReply::json(knownCard()));
    s.scanNfc();
    // The tag may be presented only once the reader is waiting for one.
    ASSERT_TRUE(waitUntil([&] { return nfc->reading(); }));
    EXPECT_TRUE(s.scanning());
    EXPECT_FALSE(s.scanEnabled());
    NfcTag tag;
    // The id is read as one big-endian number: 0x04A23B1C is 77740828 in decimal.
    tag.nfcAIdentifier = QByteArray::fromHex("04A23B1C");
    nfc->present(tag);
    // The lookup follows the scan by itself, so both have to be over before the field and the
    // request are checked.
    ASSERT_TRUE(waitUntil([&] { return !s.scanning() && !s.lookingUp(); }));
    EXPECT_EQ(s.cardNumberInput(), "77740828");
    ASSERT_FALSE(bodies(kLookup).empty()) << "the till sent no card lookup";
    EXPECT_EQ(bodies(kLookup).last().value("cardNumber"), "77740828");
    EXPECT_EQ(lookupPart.statusKind(), "found");

    // A tag without a number: scanning ends, nothing on the sheet.
    s.scanNfc();
    ASSERT_TRUE(waitUntil([&] { return nfc->reading(); }));
    nfc->present(NfcTag{});
    ASSERT_TRUE(waitUntil([&] { return !s.scanning(); }));
    EXPECT_EQ(s.errorText(), "");

    // No NFC on this device: its message, scanning ends.
    nfc->available = false;
    s.scanNfc();
    ASSERT_TRUE(waitUntil([&] { return !s.scanning(); }));
    EXPECT_EQ(s.errorText(), "NFC ist auf diesem Gerät nicht verfügbar.");
}
