// The list of stores the till keeps across a quit, and its one strict
// reader: every store the till writes is on the list (a test whose till
// writes another fails), and a record, or any part of one, that does not
// read as written is set aside whole and named, never kept in its store.
// The damaged records are generated from a record as the till writes it:
// its text cut, each field and each list of another kind, each key every
// till wrote missing.
#include "auth/auth_state.h"
#include "network/pending_request_key.h"
#include "services/closing_reports.h"
#include "services/closing_service.h"
#include "services/kept_stores.h"
#include "services/payment/pending_bookings.h"
#include "services/pre_orders/pre_order_auto_print_controller.h"
#include "services/printing/set_aside_records.h"
#include "services/qr_orders/qr_order_alerts.h"
#include "services/qr_orders/qr_order_notification_service.h"
#include "support/kept_store_check.h"
#include "support/temp_preferences.h"
#include "utils/preferences.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

namespace velquarin {
namespace {

QString compact(const QJsonValue &v)
{
    return QString::fromUtf8(v.isArray() ? QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact)
                                         : QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact));
}

TEST(KeptStores, TheListNamesEachStoreUnderTheKeyItsOwnerWrites)
{
    const QStringList written{
        PendingBookings::keyOf(QStringLiteral("k-1")),
        PendingBookings::owedKeyOf(QStringLiteral("k-1")),
        PendingBookings::redemptionPrefix() + QStringLiteral("5a3c"),
        PendingBookings::reversedKey(),
        kept_requests::cardTopUp(),
        kept_requests::voucherSale(),
        kept_requests::expense(),
        QStringLiteral("kitchen_unfinished_work"),
        QrOrderAlerts::kOpenClaimsPreference,
        QrOrderNotificationService::kPreferenceKey,
        PreOrderAutoPrintController::kClaimsPreference,
        PreOrderAutoPrintController::kUnmarkedPreference,
        ClosingService::keptPrefix(ClosingKind::Day) + u'1',
        ClosingService::keptPrefix(ClosingKind::Interim) + u'1',
        ClosingReports::owedKey(),
        ClosingReports::meanwhileKey(),
        prefkeys::kUserData,
    };
    for (const QString &key : written) {
        const KeptStore *store = KeptStores::of(key);
        ASSERT_NE(store, nullptr) << key.toStdString();
        // Its records set aside are named in the list's words, and no start
        // takes the aside key for the store.
        const QString aside = store->asidePrefix ? QLatin1String(store->asidePrefix) + QStringLiteral("x")
                                                 : unreadableAsideKey(key);
        EXPECT_TRUE(KeptStores::isAsideKey(aside)) << aside.toStdString();
        EXPECT_EQ(KeptStores::of(aside), nullptr) << aside.toStdString();
        EXPECT_EQ(KeptStores::ofAside(aside), store) << aside.toStdString();
        EXPECT_FALSE(SetAsideRecords::wordsFor(aside, QStringLiteral("[\"x\"]")).startsWith(u"Gespeicherter Eintrag"))
            << key.toStdString();
    }
    // Each entry once: no key belongs to two stores.
    for (const KeptStore &a : KeptStores::all()) {
        const QString sample = QString::fromLatin1(a.key) + (a.perKey ? QStringLiteral("1") : QString());
        EXPECT_EQ(KeptStores::of(sample), &a) << a.key;
    }
    // Settings are no stores.
    EXPECT_EQ(KeptStores::of(QStringLiteral("printer_ip")), nullptr);
}

TEST(KeptStores, AStoreTheTillWritesThatIsNotOnTheListFailsTheTest)
{
    EXPECT_NONFATAL_FAILURE(
        {
            test::TempPreferences folder;
            const std::unique_ptr<Preferences> store = folder.open();
            store->setString(QStringLiteral("tally_of_the_day"), QStringLiteral(R"({"open":2})"));
        },
        "not on KeptStores' list: tally_of_the_day");
    // A setting, a listed store and records set aside are not.
    test::TempPreferences folder;
    const std::unique_ptr<Preferences> store = folder.open();
    store->setString(QStringLiteral("printer_ip"), QStringLiteral("127.0.0.1"));
    store->setString(QStringLiteral("qr_notified_quantities"), QStringLiteral(R"({"c_p_":1})"));
    store->setString(QStringLiteral("qr_notified_quantities_unreadable"), QStringLiteral(R"(["{"])"));
    EXPECT_FALSE(test::isUnlistedStore(*store, QStringLiteral("printer_ip")));
}

// ---- the generated table -------------------------------------------------------

// A record of a store as the till writes it, with the keys every till
// wrote (a path "a/b": key b inside a) and the parts whose insides are the
// server's or the request's own (not walked, only their kind changed).
struct Sample {
    const char *name;
    const char *key;
    const char *record;
    QStringList required;
    QStringList opaque = {};
};

// A cart line as the till writes it.
#define VQ_LINE R"({"productId":"/product/cola","productName":"Cola","quantity":2,"price":3.5,"tax":20,"orderedViaQR":true})"

const Sample kSamples[] = {
    {"Booking", "pending_checkout_k-1",
     R"({"fingerprint":"f-1","idempotencyKey":"k-1","body":{"cartId":"c-1"},"branchId":"1","seatId":"105",)"
     R"("seatName":"Tisch 5","approved":false,"unclear":"offen",)"
     R"("voucher":{"code":"G-1","amount":5,"type":"value","grossTotal":9.8,"staffId":"1","staffName":"Anna"},)"
     R"("after":{"receiptMode":"print","opensDrawer":true,"kioskMode":false,"paymentMethodName":"Bar","amountDue":4.8,)"
     R"("cart":{"id":"c-1","seatId":"/seat/105","status":"active","createdAt":"2026-01-01T10:00:00Z",)"
     R"("updatedAt":"2026-01-01T10:05:00Z","items":[)" VQ_LINE R"(]}},)"
     R"("card":{"providerId":"p-1","amount":4.8,"receiptNumber":3,"kioskMode":false},)"
     R"("owes":{"tableName":"Tisch 5","staffName":"Anna","lines":[)" VQ_LINE R"(]},"reversal":{"receiptNumber":3}})",
     {"fingerprint", "idempotencyKey", "body", "owes/tableName", "owes/lines"},
     {"body"}},
    {"OwedSteps", "payment_owed_steps_k-1",
     R"({"booking":{"fingerprint":"","idempotencyKey":"k-1","body":{"cartId":"c-1"},"seatName":"Tisch 1"},)"
     R"("answer":{"id":"/order/1001","invoiceNumber":"R-1001"},"drawer":true,"receipt":true,"receiptAtPrinter":false,)"
     R"("redemption":"pending_voucher_redeem_5a3c"})",
     {"booking", "answer", "drawer", "receipt", "booking/idempotencyKey"},
     {"booking/body", "answer"}},
    {"VoucherUse", "pending_voucher_redeem_5a3c",
     R"({"request":{"code":"G-1","orderId":"/order/1001","amountUsed":5,"orderTotal":9.8,"staffId":"/staff/1",)"
     R"("staffName":"Anna"},"invoiceNumber":"R-1001","tableName":"Tisch 3","paidOtherwise":4.8,"tip":0,)"
     R"("paidWith":"Bar","refused":"nicht eingelöst"})",
     {"request", "request/code", "request/orderId", "request/amountUsed"}},
    {"Reversals", "card_reversed_receipts",
     R"([{"terminal":"127.0.0.1:22000","number":17,"slip":false,"at":"2099-01-01T00:00:00.000Z"},)"
     R"({"terminal":"127.0.0.1:22000","number":18,"slip":true,"at":"2099-01-01T00:00:00.000Z"}])",
     {"number", "at"}},
    {"ExpenseRequest", "expense.pending", R"({"fingerprint":"f-1","key":"k-1","kept":{"date":"2026-01-01"}})",
     {"fingerprint", "key"}, {"kept"}},
    {"SpecialBooking", "special_booking_1_105", R"({"idempotencyKey":"k-5","cartId":"c-5","booked":false})",
     {"idempotencyKey", "cartId", "booked"}},
    {"QrClaims", "qr_open_claims",
     R"({"c-1":{"branchId":"/branch/1","seatName":"Tisch 5","claim":{"phase":"printing","cartId":"/cart/1",)"
     R"("seatId":"/seat/105","status":"active","updatedAt":"2026-01-01T10:00:00Z","lines":[)" VQ_LINE R"(],)"
     R"("records":[{"productId":"/product/cola","sideKey":"","target":2,"units":2}]}},)"
     R"("c-2":{"branchId":"/branch/1","seatName":"Tisch 6","claim":{"phase":"claimed","cartId":"/cart/2",)"
     R"("seatId":"/seat/106","status":"active","lines":[],"records":[]}}})",
     {"branchId", "seatName", "claim", "claim/phase", "claim/cartId", "claim/seatId", "claim/lines", "claim/records"}},
    {"QrQuantities", "qr_notified_quantities", R"({"c-1":2,"c-2":1})", {}},
    {"PreOrderUnmarked", "pre_order_printed_unmarked",
     R"({"/pre-order/7#kitchen":{"printerId":"/printer/k","branchId":"/branch/1"},)"
     R"("/pre-order/8#kitchen":{"printerId":"/printer/k","branchId":"/branch/1"}})",
     {"printerId", "branchId"}},
    {"ClosingCreate", "pending_turnover_create_1",
     R"({"key":"k-1","request":"{\"date\":\"2026-01-01\",\"branchId\":\"1\"}","answer":502})", {"key", "request"}},
    {"ClosingReports", "closing_reports_owed",
     R"([{"branch":"1","date":"2026-01-01","turnoverId":"/turnover/1","state":"atPrinter","report":true,)"
     R"("at":"2026-01-01T10:00:00","unconfirmed":false},{"branch":"1","date":"2026-01-02"}])",
     {"branch", "date"}},
    {"ReportsPrintedMeanwhile", "closing_reports_printed_meanwhile",
     R"([{"branch":"1","turnoverId":"/turnover/1","state":"printed"},{"branch":"1","turnoverId":"/turnover/2",)"
     R"("state":"atPrinter"}])",
     {"branch", "turnoverId", "state"}},
    {"LastSlip", "zvt_last_receipt_lines_p-1", R"(["KARTENZAHLUNG","Betrag 4,80"])", {}},
    {"TerminalJournal", "zvt_device_journal",
     R"([{"address":"127.0.0.1:22000","terminalId":"52500001","number":17,"at":"2099-01-01T00:00:00.000Z"}])",
     {"address", "terminalId", "number", "at"}},
};

#undef VQ_LINE

struct Damage {
    std::string name;
    const Sample *sample;
    QString text;  // the store as damaged
};

void PrintTo(const Damage &d, std::ostream *os) { *os << d.name; }

// `value` with its kind changed: a text becomes a number, anything else a text.
QJsonValue otherKind(const QJsonValue &value)
{
    if (value.isString())
        return 7;
    if (value.isArray())
        return QJsonObject{{"x", 1}};
    return QStringLiteral("7");
}

QJsonValue at(const QJsonValue &root, const QStringList &path)
{
    QJsonValue v = root;
    for (const QString &step : path)
        v = v.isArray() ? v.toArray().at(step.toInt()) : v.toObject().value(step);
    return v;
}

// `root` with the value at `path` replaced (none: removed).
QJsonValue with(const QJsonValue &root, const QStringList &path, const std::optional<QJsonValue> &value)
{
    if (path.isEmpty())
        return value.value_or(QJsonValue());
    const QString step = path.first();
    const QStringList rest = path.mid(1);
    if (root.isArray()) {
        QJsonArray a = root.toArray();
        a[step.toInt()] = with(a.at(step.toInt()), rest, value);
        return a;
    }
    QJsonObject o = root.toObject();
    if (rest.isEmpty() && !value)
        o.remove(step);
    else
        o.insert(step, with(o.value(step), rest, value));
    return o;
}

// Every path below `path` in `v` (an array: its first element), but the opaque ones.
void paths(const QJsonValue &v, const QStringList &path, const QStringList &opaque, QList<QStringList> &out)
{
    const auto visit = [&](const QString &step, const QJsonValue &child, const QStringList &named) {
        const QStringList p = path + QStringList{step};
        out << p;
        if (!opaque.contains(named.join(u'/')))
            paths(child, p, opaque, out);
    };
    if (v.isObject()) {
        const QJsonObject o = v.toObject();
        for (auto it = o.begin(); it != o.end(); ++it) {
            QStringList named;
            for (const QString &s : path + QStringList{it.key()}) {
                bool index = false;
                s.toInt(&index);
                if (!index)
                    named << s;
            }
            visit(it.key(), it.value(), named);
        }
    } else if (v.isArray() && !v.toArray().isEmpty()) {
        visit(QStringLiteral("0"), v.toArray().first(), {});
    }
}

// The record the damage is made in: the store's first record, and where it sits.
QStringList recordPath(const Sample &s, const QJsonValue &store)
{
    if (store.isArray())
        return {QStringLiteral("0")};
    const KeptStore *kept = KeptStores::of(QString::fromLatin1(s.key));
    return kept->shape == KeptStore::Shape::RecordsById ? QStringList{store.toObject().keys().first()} : QStringList{};
}

std::vector<Damage> damages()
{
    std::vector<Damage> out;
    for (const Sample &s : kSamples) {
        const QJsonValue store = QJsonDocument::fromJson(s.record).isArray()
                                     ? QJsonValue(QJsonDocument::fromJson(s.record).array())
                                     : QJsonValue(QJsonDocument::fromJson(s.record).object());
        const QString text = compact(store);
        out.push_back({std::string(s.name) + "_CutText", &s, text.left(text.size() / 2)});
        const QStringList base = recordPath(s, store);
        const QJsonValue record = at(store, base);
        QList<QStringList> all;
        if (base.isEmpty() || record.isObject())
            paths(record, {}, s.opaque, all);
        if (!base.isEmpty())
            all.prepend({});  // the record itself of another kind
        for (const QStringList &p : all) {
            const QString name = p.isEmpty() ? QStringLiteral("Record") : p.join(u'_');
            out.push_back({std::string(s.name) + "_" + name.toStdString() + "_OtherKind", &s,
                           compact(with(store, base + p, otherKind(at(record, p))))});
        }
        for (const QString &required : s.required) {
            const QStringList p = required.split(u'/');
            out.push_back({std::string(s.name) + "_" + p.join(u'_').toStdString() + "_Missing", &s,
                           compact(with(store, base + p, std::nullopt))});
        }
    }
    for (Damage &d : out) {
        for (char &ch : d.name) {
            if (!std::isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        }
    }
    return out;
}

class KeptStoreDamage : public ::testing::TestWithParam<Damage> {};

// The strict reader sets the damaged record aside whole and names it in the
// store's words; the store keeps only what reads (the other records as
// they were), so nothing acts on a guess of it.
TEST_P(KeptStoreDamage, IsSetAsideWholeAndNamedAndTheRestKept)
{
    const Damage &d = GetParam();
    test::TempPreferences folder;
    const std::unique_ptr<Preferences> store = folder.open();
    const QString key = QString::fromLatin1(d.sample->key);
    store->setString(key, d.text);

    KeptStores::read(*store, key);

    const std::optional<QJsonValue> original = parsedStore(QString::fromLatin1(d.sample->record));
    const std::optional<QJsonValue> left = parsedStore(store->getString(key).value_or(QString()));
    const KeptStore *kept = KeptStores::of(key);
    if (kept->shape == KeptStore::Shape::Record) {
        EXPECT_FALSE(store->containsKey(key)) << store->getString(key).value_or(QString()).toStdString();
    } else if (left) {
        // Only the records that were not damaged are left, as they were.
        const QJsonValue intact = original->isArray()
                                         ? QJsonValue(QJsonArray(original->toArray()).last())
                                         : QJsonValue(original->toObject().value(original->toObject().keys().last()));
        const QJsonValue firstLeft = left->isArray() ? left->toArray().first()
                                                     : left->toObject().value(left->toObject().keys().first());
        EXPECT_EQ(left->isArray() ? left->toArray().size() : left->toObject().size(), 1) << d.text.toStdString();
        EXPECT_EQ(firstLeft, intact) << d.text.toStdString();
    }
    SetAsideRecords aside(*store);
    const QList<SetAsideRecords::Named> named = aside.current();
    ASSERT_EQ(named.size(), 1) << d.text.toStdString();
    EXPECT_EQ(KeptStores::ofAside(named.first().asideKey), kept);
    EXPECT_TRUE(named.first().text.startsWith(QString::fromUtf8(kept->what)) ||
                named.first().text.contains(u"nicht gelesen") || named.first().text.contains(u"möglicherweise"))
        << named.first().text.toStdString();
    // Seen, it is gone; the sweep of the next start finds nothing more.
    aside.nameAll();
    aside.markSeen(named.first().asideKey);
    KeptStores::read(*store, key);
    EXPECT_TRUE(SetAsideRecords(*store).current().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Generated, KeptStoreDamage, ::testing::ValuesIn(damages()),
                         [](const ::testing::TestParamInfo<Damage> &info) { return info.param.name; });

// ---- the file's own lines ------------------------------------------------------

// Every listed store (its sample above, where the table has one) with its
// line in the preferences file damaged, so that it reads back as no text:
// a list (its quotes lost), another kind mark, a value of another type,
// nothing. The line is set aside whole, as the file holds it, and named
// like a damaged record; nothing of it stays in its store.
struct LineRow {
    std::string name;
    QString key;
    QString record;
    test::LineDamage damage;
};

void PrintTo(const LineRow &r, std::ostream *os) { *os << r.name; }

std::vector<LineRow> lineDamages()
{
    const std::pair<test::LineDamage, const char *> damages[] = {{test::LineDamage::QuotesLost, "QuotesLost"},
                                                                 {test::LineDamage::KindChanged, "KindChanged"},
                                                                 {test::LineDamage::OtherType, "OtherType"},
                                                                 {test::LineDamage::Emptied, "Emptied"}};
    std::vector<LineRow> out;
    for (const KeptStore &store : KeptStores::all()) {
        QString key = QString::fromLatin1(store.key) + (store.perKey ? QStringLiteral("1") : QString());
        QString record = QStringLiteral(R"({"key":"k-1","kept":{"a":1,"b":2}})");
        for (const Sample &s : kSamples) {
            if (KeptStores::of(QString::fromLatin1(s.key)) == &store) {
                key = QString::fromLatin1(s.key);
                record = QString::fromUtf8(s.record);
                break;
            }
        }
        for (const auto &[damage, name] : damages) {
            std::string rowName = key.toStdString() + "_" + name;
            for (char &ch : rowName) {
                if (!std::isalnum(static_cast<unsigned char>(ch)))
                    ch = '_';
            }
            out.push_back({rowName, key, record, damage});
        }
    }
    return out;
}

class KeptStoreLineDamage : public ::testing::TestWithParam<LineRow> {};

TEST_P(KeptStoreLineDamage, IsSetAsideWholeAndNamed)
{
    const LineRow &row = GetParam();
    test::TempPreferences folder;
    {
        const std::unique_ptr<Preferences> writer = folder.open();
        writer->setString(row.key, row.record);
        ASSERT_TRUE(writer->sync());
    }
    ASSERT_TRUE(test::damageLine(folder.path(), row.key, row.damage));
    const std::unique_ptr<Preferences> store = folder.open();
    ASSERT_TRUE(store->containsKey(row.key));
    ASSERT_FALSE(store->getString(row.key)) << "the damaged line still reads as a text";

    KeptStores::read(*store, row.key);

    EXPECT_FALSE(store->containsKey(row.key));
    SetAsideRecords aside(*store);
    const QList<SetAsideRecords::Named> named = aside.current();
    ASSERT_EQ(named.size(), 1);
    const KeptStore *kept = KeptStores::of(row.key);
    EXPECT_EQ(KeptStores::ofAside(named.first().asideKey), kept);
    EXPECT_TRUE(named.first().text.startsWith(QString::fromUtf8(kept->what)) ||
                named.first().text.contains(u"nicht gelesen") || named.first().text.contains(u"möglicherweise"))
        << named.first().text.toStdString();
    // A line that lost its quotes is set aside as the text it held.
    if (row.damage == test::LineDamage::QuotesLost) {
        const QString stored = store->getString(named.first().asideKey).value_or(QString());
        const std::optional<QJsonValue> list = parsedStore(stored);
        const QString text = kept->asidePrefix ? stored
                             : list && list->isArray() ? list->toArray().first().toString()
                                                       : QString();
        EXPECT_EQ(text, QStringLiteral("s:") + row.record);
    }
    // Seen, it is gone.
    aside.nameAll();
    aside.markSeen(named.first().asideKey);
    EXPECT_TRUE(SetAsideRecords(*store).current().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(GeneratedFileLines, KeptStoreLineDamage, ::testing::ValuesIn(lineDamages()),
                         [](const ::testing::TestParamInfo<LineRow> &info) { return info.param.name; });

// The records as the till writes them read: the sweep sets nothing aside.
TEST(KeptStores, RecordsAsTheTillWritesThemAreKeptAsTheyAre)
{
    test::TempPreferences folder;
    const std::unique_ptr<Preferences> store = folder.open();
    for (const Sample &s : kSamples) {
        store->setString(QString::fromLatin1(s.key), QString::fromLatin1(s.record));
        KeptStores::read(*store, QString::fromLatin1(s.key));
    }
    KeptStores::sweep(*store);
    for (const Sample &s : kSamples)
        EXPECT_EQ(store->getString(QString::fromLatin1(s.key)), QString::fromLatin1(s.record)) << s.name;
    EXPECT_TRUE(SetAsideRecords(*store).current().isEmpty());
}

}  // namespace
}  // namespace velquarin
