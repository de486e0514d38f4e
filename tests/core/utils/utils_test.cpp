#include "utils/json_reader.h"
#include "utils/log_redaction.h"
#include "utils/money.h"
#include "utils/preferences.h"
#include "utils/preferences_journal.h"

#include "support/qt_printers.h"
#include "support/temp_preferences.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <functional>

#include <gtest/gtest.h>

using namespace velquarin;

namespace {

TEST(Preferences, TypedValuesSurviveReopeningAndKeysMayHoldAnyCharacter)
{
    test::TempPreferences temp;
    const QStringList keys{"server_url", "split/seat/12", "a\\b", "100%", "pay method:/branch/1", "äöü €"};
    {
        auto p = temp.open();
        for (const auto &k : keys)
            p->setString(k, "v:" + k);
        p->setInt("printer_port", 9100);
        p->setBool("device_lock_after_checkout", true);
        p->sync();
    }
    auto p = temp.open();
    for (const auto &k : keys)
        EXPECT_EQ(p->getString(k), "v:" + k) << k.toStdString();
    EXPECT_EQ(p->getInt("printer_port"), 9100);
    EXPECT_EQ(p->getBool("device_lock_after_checkout"), true);
    // A value read with another kind's getter has no value.
    EXPECT_FALSE(p->getString("printer_port"));
    EXPECT_FALSE(p->getInt("server_url"));
    EXPECT_FALSE(p->getBool("printer_port"));

    QStringList all = p->keys();
    EXPECT_EQ(all.size(), keys.size() + 2);
    for (const auto &k : keys)
        EXPECT_TRUE(all.contains(k)) << k.toStdString();

    p->remove("split/seat/12");
    EXPECT_FALSE(p->containsKey("split/seat/12"));
    EXPECT_TRUE(p->containsKey("server_url"));
}

// Records kept by one run are there for the next (another handle on the
// same file); a store whose file cannot be written says so, so its caller
// does not act as if the record were kept. (A store the till keeps: the
// key is on the list of kept stores.)
TEST(PreferencesJournal, KeepsRecordsOnDiskAndReportsAWriteThatFailed)
{
    test::TempPreferences temp;
    {
        auto p = temp.open();
        PreferencesJournal journal(*p, QStringLiteral("qr_open_claims"));
        EXPECT_TRUE(journal.keep(QStringLiteral("a"), QJsonObject{{"phase", "claiming"}}));
        EXPECT_TRUE(journal.keep(QStringLiteral("b"), QJsonObject{{"phase", "printing"}}));
        EXPECT_TRUE(journal.forget(QStringLiteral("a")));
    }
    auto p = temp.open();
    PreferencesJournal again(*p, QStringLiteral("qr_open_claims"));
    EXPECT_EQ(again.records(), (QJsonObject{{"b", QJsonObject{{"phase", "printing"}}}}));
    EXPECT_TRUE(again.forget(QStringLiteral("b")));
    EXPECT_FALSE(p->containsKey(QStringLiteral("qr_open_claims")));  // nothing left: no key

    QTemporaryDir dir;  // a folder where the file should be: nothing can be written
    Preferences unwritable(dir.path());
    PreferencesJournal failing(unwritable, QStringLiteral("qr_open_claims"));
    EXPECT_FALSE(failing.keep(QStringLiteral("a"), QJsonObject{{"phase", "claiming"}}));
}

// A stored text that is no object (cut as it was written) is no empty
// store: the next record kept does not write over it, it is set aside
// whole first, named until seen.
TEST(PreferencesJournal, AWriteNeverGoesOverAStoreThatDoesNotRead)
{
    test::TempPreferences temp;
    auto p = temp.open();
    const QString cut = QStringLiteral(R"({"c-1":{"branchId":"/branch/1","seatName":"Tisch 5","cl)");
    p->setString(QStringLiteral("qr_open_claims"), cut);
    PreferencesJournal journal(*p, QStringLiteral("qr_open_claims"));
    EXPECT_TRUE(journal.records().isEmpty());
    EXPECT_TRUE(journal.keep(QStringLiteral("c-2"), QJsonObject{{"phase", "claiming"}}));
    EXPECT_EQ(journal.records().keys(), QStringList{"c-2"});
    EXPECT_EQ(QJsonDocument::fromJson(p->getString(QStringLiteral("qr_open_claims_unreadable")).value_or("").toUtf8())
                  .array(),
              QJsonArray{cut});
}

TEST(JsonReader, StrictKinds)
{
    const auto obj = QJsonDocument::fromJson(R"({"s":"x","i":2.0,"f":2.5,"b":true,"n":null,"o":{},"a":[]})").object();
    const JsonReader r(obj, "Rec");
    EXPECT_EQ(r.requireInt("i"), 2);
    EXPECT_THROW(r.requireInt("f"), JsonFormatError);
    EXPECT_DOUBLE_EQ(r.requireDouble("i"), 2.0);
    EXPECT_THROW(r.requireString("n"), JsonFormatError);
    EXPECT_THROW(r.requireString("missing"), JsonFormatError);
    EXPECT_THROW(r.requireString("i"), JsonFormatError);
    EXPECT_FALSE(r.optString("n"));
    EXPECT_FALSE(r.optString("missing"));
    EXPECT_THROW(r.optString("b"), JsonFormatError);
    EXPECT_EQ(r.intOr("missing", 7), 7);
    EXPECT_TRUE(r.requireBool("b"));
    EXPECT_THROW(r.requireObject("a"), JsonFormatError);
    try {
        r.requireString("i");
    } catch (const JsonFormatError &e) {
        EXPECT_EQ(e.message(), R"(Rec: key "i" must be a text but is a number)");
    }
}

// Every integer is read for the type it lands in: a number that type cannot
// hold fails the record with the format error, as 2.5 does.
TEST(JsonReader, IntegersMustFitTheirTargetType)
{
    const auto obj = QJsonDocument::fromJson(R"({"big":1e300,"small":-1e300,"int":2147483647,"over":2147483648,
        "exact":9007199254740991,"inexact":9007199254740992,"cut":19200.7,"neg":-3.9})").object();
    const JsonReader r(obj, "Rec");
    EXPECT_EQ(r.requireInt<int>("int"), 2147483647);
    EXPECT_EQ(r.requireInt("exact"), 9007199254740991);
    EXPECT_EQ(r.optTruncated<int>("cut"), 19200);
    EXPECT_EQ(r.optTruncated<int>("neg"), -3);
    EXPECT_EQ(r.optTruncated<int>("missing"), std::nullopt);
    EXPECT_EQ(r.intOr<int>("missing", 7), 7);
    const std::vector<std::pair<const char *, std::function<void()>>> refused{
        {"int over", [&] { r.requireInt<int>("over"); }},
        {"int64 beyond 2^53", [&] { r.requireInt("inexact"); }},
        {"int64 1e300", [&] { r.optInt("big"); }},
        {"cut int over", [&] { r.optTruncated<int>("over"); }},
        {"cut int64 1e300", [&] { r.optTruncated<qint64>("big"); }},
        {"cut int64 -1e300", [&] { r.optTruncated<qint64>("small"); }},
        {"cut unsigned negative", [&] { r.optTruncated<quint16>("neg"); }},
    };
    for (const auto &[name, read] : refused) {
        SCOPED_TRACE(name);
        EXPECT_THROW(read(), JsonFormatError);
    }
    try {
        r.requireInt<int>("over");
    } catch (const JsonFormatError &e) {
        EXPECT_EQ(e.message(), R"(Rec: key "over" is out of range (-2147483648 to 2147483647))");
    }
}

// A value of any kind in a list of names or codes: numbers keep every
// digit (a 13-digit EAN stays a barcode), lists and objects read as JSON.
TEST(JsonReader, ValueTextOfEveryKind)
{
    const QJsonArray values = QJsonDocument::fromJson(
        R"(["Anna", 4006381333931, 1000000, 1.5, true, null, [1,"a"], {"k":2}])").array();
    const QStringList expected{"Anna", "4006381333931", "1000000", "1.5", "true", "null", R"([1,"a"])", R"({"k":2})"};
    ASSERT_EQ(values.size(), expected.size());
    for (qsizetype i = 0; i < values.size(); ++i)
        EXPECT_EQ(jsonValueText(values.at(i)), expected.at(i)) << i;
    EXPECT_EQ(jsonValueText(QJsonObject{}.value("absent")), QString());
}

TEST(Money, HalvesAwayFromZero)
{
    const std::pair<double, double> cases[] = {
        {1.005, 1.01}, {1.125, 1.13}, {2.675, 2.68}, {-1.125, -1.13}, {-0.005, -0.01},
        {0.1 + 0.2, 0.3}, {1.004999, 1.0}, {19.99 * 3, 59.97}, {0.0, 0.0},
    };
    for (const auto &[in, out] : cases)
        EXPECT_DOUBLE_EQ(roundMoney(in), out) << in;
    EXPECT_EQ(toCents(12.345), 1235);
    EXPECT_EQ(toCents(-0.015), -2);
}

TEST(Money, SharedCentsAddUpToTheTotal)
{
    const struct {
        qint64 total;
        std::vector<double> weights;
        std::vector<qint64> shares;
    } cases[] = {
        {200, {0.7, 1.6}, {61, 139}},         // 60.87 and 139.13: the cent goes to the larger remainder
        {1, {5, 5}, {1, 0}},                  // equal remainders: the first
        {100, {1, 1, 1}, {34, 33, 33}},
        {-100, {1, 1, 1}, {-33, -33, -34}},   // a refund's tax
        {282, {1.5, 1.63}, {135, 147}},
        {10, {1, -1}, {5, 5}},                // weights that cancel share by size
        {7, {0, 0}, {7, 0}},
        {0, {}, {}},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(shareCents(c.total, c.weights), c.shares) << c.total;
    }
}

TEST(LogRedaction, SecretsAreMaskedWhereverTheySit)
{
    const QByteArray body = R"({"voucherCode":"GUT-1","order":{"paymentDetails":{"provider":"zvt","pan":"4111"},
        "lines":[{"posPin":"1234","name":"Bier"}]},"user":{"password":"pw","auth_token":"t0k","cardNumber":"5500"},
        "shipping":"frei","pinned":true,"seat":"/seat/1"})";
    const QString logged = redactedBodyForLog(body);
    for (const char *secret : {"GUT-1", "zvt", "4111", "1234", "pw\"", "t0k", "5500"})
        EXPECT_FALSE(logged.contains(QLatin1String(secret))) << secret;
    const QJsonObject o = QJsonDocument::fromJson(logged.toUtf8()).object();
    EXPECT_EQ(o.value("voucherCode").toString(), "***");
    EXPECT_EQ(o["order"].toObject().value("paymentDetails").toString(), "***");
    ASSERT_FALSE(o["order"].toObject()["lines"].toArray().empty()) << "no line";
    EXPECT_EQ(o["order"].toObject()["lines"].toArray()[0].toObject().value("name").toString(), "Bier");
    EXPECT_EQ(o.value("shipping").toString(), "frei");  // only whole names count
    EXPECT_TRUE(o.value("pinned").toBool());
    EXPECT_EQ(o.value("seat").toString(), "/seat/1");

    EXPECT_EQ(redactedBodyForLog(R"([{"pin":"9"}])"), R"([{"pin":"***"}])");
    EXPECT_EQ(redactedBodyForLog(R"({"receiptImageUrl":"data:image/jpeg;base64,/9j/4AAQ"})"),
              R"({"receiptImageUrl":"***"})");
    EXPECT_EQ(redactedBodyForLog("Warenkorb leer"), "Warenkorb leer");  // plain text stays readable
    EXPECT_EQ(redactedBodyForLog(""), "");
}

TEST(LogRedaction, VoucherAndCardBodiesHideCodesAndCardNumbers)
{
    // A validation request, a card lookup answer and a top-up request.
    for (const QByteArray body : {QByteArray(R"({"code":"GS-4711","orderTotal":12.5})"),
                                  QByteArray(R"({"found":true,"code":"KK-77740828","remainingValue":25})"),
                                  QByteArray(R"({"cardNumber":"77740828","paidAmount":10,"guestType":"internal"})")}) {
        const QString logged = redactedVoucherBodyForLog(body);
        EXPECT_FALSE(logged.contains("4711") || logged.contains("77740828")) << logged.toStdString();
        EXPECT_TRUE(logged.contains("***"));
    }
    EXPECT_TRUE(redactedVoucherBodyForLog(R"({"remainingValue":25,"type":"value"})").contains("25"));
    // Elsewhere a "code" is no secret (an error code, an article code).
    EXPECT_EQ(redactedBodyForLog(R"({"code":"E42"})"), R"({"code":"E42"})");
}

}  // namespace
