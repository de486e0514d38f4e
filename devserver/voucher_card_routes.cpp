// Customer cards: a card number tied to a value voucher (its balance), with a
// guest type ("standard" or "internal") and the holder's name.
// - POST /api/pos/voucher/card/lookup answers the card of a number, or
//   "found" false for a number the server does not know.
// - POST /api/pos/voucher/card/topup credits a payment taken at the till. A
//   card of the guest type "internal" gets the company's bonus on top
//   (customerCard.internalBonusPercent, 20 % when unset). A number new to
//   the server becomes a card with a voucher of its own on its first top-up.
//   A top-up is money taken: its "idempotencyKey" credits once, a repeat of
//   the same request answers the first result, and the same key with another
//   request is refused. GET /api/pos/voucher/card/topup?idempotencyKey=
//   answers what a key credited (404: nothing).
// The checkout pays with a card through its voucher code (voucher_routes).
#include "dev_json.h"
#include "dev_limits.h"
#include "dev_module.h"
#include "voucher_store.h"

#include "utils/money.h"

#include <QDateTime>
#include <QUuid>

#include <cmath>

namespace velquarin::dev {
namespace {

// Ties card numbers to vouchers and credits top-ups to them. The balance lives in the voucher row;
// the card row adds guest type, holder and the blocked flag, and findCard joins the two for lookup
// and top-up. A top-up first looks for an earlier answer under its key, then opens a transaction
// in which topUp checks the request and changes the balance, and the route records request and
// answer. A refusal inside the transaction travels as an exception, so that the route can roll
// back before it replies.
void schema(QSqlDatabase &db)
{
    // UNIQUE on voucher_code keeps two cards from sharing one balance. The reference means that
    // the voucher row has to be there before its card.
    exec(db, QStringLiteral("CREATE TABLE IF NOT EXISTS customer_cards (card_number TEXT PRIMARY KEY,"
                            " voucher_code TEXT NOT NULL UNIQUE REFERENCES vouchers(code),"
                            " guest_type TEXT NOT NULL DEFAULT 'standard' CHECK (guest_type IN ('standard', 'internal')),"
                            " customer_name TEXT, is_voided INTEGER NOT NULL DEFAULT 0, created_at TEXT NOT NULL)"));
    // The primary key lets a key be recorded once. The request is kept to tell a true repeat from
    // a reused key, the answer so that a repeat can get the first result.
    exec(db, QStringLiteral("CREATE TABLE IF NOT EXISTS card_topups (idempotency_key TEXT PRIMARY KEY,"
                            " card_number TEXT NOT NULL, paid_amount REAL NOT NULL, credited_amount REAL NOT NULL,"
                            " payment_id TEXT NOT NULL, branch_id TEXT NOT NULL, staff_id TEXT, staff_name TEXT,"
                            " request TEXT NOT NULL, answer TEXT NOT NULL, created_at TEXT NOT NULL)"));
}

QString now() { return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs); }

// Creates the voucher and its card together. The voucher goes in first because the card row refers
// to its code. The caller picks a code and a number that are not taken yet.
void addCard(QSqlDatabase &db, const QString &number, const QString &code, const QString &guestType,
             const QString &customerName, double balance, const QString &branchId)
{
    StoredVoucher v;
    v.code = code;
    v.branchId = branchId;
    v.type = QStringLiteral("value");
    v.originalValue = balance;
    v.remainingValue = balance;
    v.data = {{QStringLiteral("name"), QStringLiteral("Kundenkarte")}, {QStringLiteral("cardNumber"), number}};
    // The false is the quick flag: a card's voucher stays out of the branch's quick list.
    insertVoucher(db, v, false);
    // An empty name is stored as NULL, so the COALESCE in topUp can treat "no name" as one case.
    exec(db, QStringLiteral("INSERT INTO customer_cards(card_number, voucher_code, guest_type, customer_name, created_at)"
                            " VALUES (?, ?, ?, ?, ?)"),
         {number, code, guestType, customerName.isEmpty() ? QVariant(QMetaType(QMetaType::QString)) : customerName, now()});
}

// Demo cards get fixed codes built from their numbers, unlike cards made by a top-up, whose codes
// are random.
void seed(QSqlDatabase &db)
{
    // The demo's virtual NFC cards carry these numbers: card 1 by its NFC-A
    // identifier 04 A2 3B 1C (read as the decimal 77740828), card 2 by the
    // NDEF text record "900100200" (a staff card, guest type "internal").
    addCard(db, QStringLiteral("77740828"), QStringLiteral("KK-77740828"), QStringLiteral("standard"),
            QStringLiteral("Sophie Gast"), 25, QStringLiteral("/branch/1"));
    addCard(db, QStringLiteral("900100200"), QStringLiteral("KK-900100200"), QStringLiteral("internal"),
            QStringLiteral("Max Müller"), 40, QStringLiteral("/branch/1"));
}

// A snapshot of a card row and its voucher. Later updates in the database do not reach it, so the
// balance in it is the one at the time of reading.
struct Card {
    QString number;
    StoredVoucher voucher;
    QString guestType;
    QString customerName;
    bool voided = false;
};

// Gives nothing when either the card row or its voucher is absent. A blocked card is still
// returned: lookup reports the flag, topUp refuses the card.
std::optional<Card> findCard(QSqlDatabase &db, const QString &number)
{
    QSqlQuery q = exec(db, QStringLiteral("SELECT voucher_code, guest_type, customer_name, is_voided FROM customer_cards"
                                          " WHERE card_number = ?"),
                       {number});
    if (!q.next())
        return std::nullopt;
    auto voucher = findVoucher(db, q.value(0).toString());
    if (!voucher)
        return std::nullopt;
    return Card{number, *voucher, q.value(1).toString(), q.value(2).toString(), q.value(3).toInt() != 0};
}

// The card number of a request: a non-empty text of at most 64 characters.
std::optional<QString> cardNumberOf(const QJsonObject &body)
{
    // A number sent as a JSON number is refused, since digits alone would lose leading zeros. The
    // length is measured after trimming, and the trimmed text is what gets stored and searched.
    const QJsonValue v = body.value(QStringLiteral("cardNumber"));
    const QString number = v.toString().trimmed();
    if (!v.isString() || number.isEmpty() || number.size() > 64)
        return std::nullopt;
    return number;
}

// Reads without changing anything. An unknown number is a normal answer, not an error, because its
// first top-up will create the card.
DevReply lookup(DevServer &server, const DevRequest &req)
{
    const auto body = req.json();
    const auto number = body ? cardNumberOf(*body) : std::nullopt;
    if (!number)
        return DevReply::error(400, QStringLiteral("cardNumber ist erforderlich."));
    const auto card = findCard(server.db(), *number);
    if (!card)
        return DevReply::json(QJsonObject{{QStringLiteral("found"), false}, {QStringLiteral("cardNumber"), *number}});
    return DevReply::json(QJsonObject{
        {QStringLiteral("found"), true},
        {QStringLiteral("cardNumber"), *number},
        {QStringLiteral("voucherId"), card->voucher.voucherId()},
        {QStringLiteral("code"), card->voucher.code},
        {QStringLiteral("remainingValue"), roundMoney(card->voucher.balance())},
        {QStringLiteral("guestType"), card->guestType},
        {QStringLiteral("customerName"), card->customerName.isEmpty() ? QJsonValue() : QJsonValue(card->customerName)},
        {QStringLiteral("isVoided"), card->voided},
    });
}

// A configured number is held between 0 and 100, so 150 counts as 100 and 0 means no bonus. The 20
// applies when the setting is missing or is not a number.
double internalBonusPercent(QSqlDatabase &db)
{
    const QJsonObject company = jsonObject(scalar(db, QStringLiteral("SELECT data FROM company WHERE id = 1")));
    const QJsonValue bonus =
        company.value(QStringLiteral("customerCard")).toObject().value(QStringLiteral("internalBonusPercent"));
    return bonus.isDouble() ? std::clamp(bonus.toDouble(), 0.0, 100.0) : 20.0;
}

// Carries a finished error reply out of topUp to the catch in topUpRoute, which undoes the
// transaction first.
struct Refusal {
    DevReply reply;
};

// Must run inside the transaction opened by topUpRoute, since it writes to two tables and does not
// commit. The refusals all come before the first write. The returned object is both the reply and
// the record kept for repeats.
QJsonObject topUp(DevServer &server, const QJsonObject &body)
{
    QSqlDatabase &db = server.db();
    const auto number = cardNumberOf(body);
    const QJsonValue paidValue = body.value(QStringLiteral("paidAmount"));
    const double paid = paidValue.toDouble();
    // Testing the rounded amount refuses a payment that would round to nothing, such as 0.001.
    // Exactly 10000 is still accepted.
    if (!number || !paidValue.isDouble() || !std::isfinite(paid) || roundMoney(paid) <= 0 || paid > 10000)
        throw Refusal{DevReply::error(400, QStringLiteral("cardNumber und ein Betrag über 0 (höchstens 10.000 €) sind erforderlich."))};
    // What the guest paid follows the money rule of every sale.
    if (const auto reason = moneyRefusal(paidValue, MoneySign::Positive))
        throw Refusal{DevReply::error(400, QStringLiteral("Der Betrag ") + *reason + u'.')};
    // Left out means a standard guest; anything but the two names is refused.
    const QJsonValue guestValue = body.value(QStringLiteral("guestType"));
    // Just an absent member falls back to standard. A null or a number turns into an empty text
    // here and is refused below.
    const QString guestType = guestValue.isUndefined() ? QStringLiteral("standard") : guestValue.toString();
    if (guestType != QLatin1String("standard") && guestType != QLatin1String("internal"))
        throw Refusal{DevReply::error(400, QStringLiteral("Unbekannte Gastart."))};
    const QString paymentId = body.value(QStringLiteral("paymentId")).toString();
    const QJsonObject method =
        jsonObject(scalar(db, QStringLiteral("SELECT data FROM payment_methods WHERE id = ?"), {paymentId}));
    // An unknown payment id yields an empty object, so one test covers both the unknown and the
    // disabled method.
    if (method.isEmpty() || method.value(QStringLiteral("isDisabled")).toBool())
        throw Refusal{DevReply::error(400, QStringLiteral("Unbekannte oder gesperrte Zahlungsart."))};
    const QString branch = body.value(QStringLiteral("branchId")).toString();
    // Accepts "1" as well as "/branch/1"; the full form is what the branch table and the new
    // voucher use.
    const QString branchId = branch.startsWith(u"/branch/") ? branch : QStringLiteral("/branch/") + branch;
    if (!scalar(db, QStringLiteral("SELECT id FROM branches WHERE id = ?"), {branchId}).isValid())
        throw Refusal{DevReply::error(404, QStringLiteral("Filiale nicht gefunden."))};

    // The guest type of this request decides the bonus, and it is written to the card further
    // down.
    const double bonus = guestType == QLatin1String("internal") ? internalBonusPercent(db) : 0.0;
    // Paying 50 with a 20 percent bonus credits 60. Rounding matters for odd amounts: 33.33 gives
    // 39.996, credited as 40.00.
    const double credited = roundMoney(paid * (1 + bonus / 100.0));
    const QJsonValue nameValue = body.value(QStringLiteral("customerName"));
    const QString customerName = nameValue.isString() ? nameValue.toString().trimmed() : QString();

    auto card = findCard(db, *number);
    if (card && card->voided)
        throw Refusal{DevReply::error(409, QStringLiteral("Karte gesperrt."))};
    // A new card starts with a balance of 0 and is read back, so first and later top-ups share the
    // same crediting step below and the amount is not added twice.
    if (!card) {
        QString code;
        // The code is "KK-" and eight hexadecimal digits of a random UUID. So short a piece can
        // repeat, hence the loop until no voucher has the code.
        do
            code = QStringLiteral("KK-") + QUuid::createUuid().toString(QUuid::Id128).left(8).toUpper();
        while (findVoucher(db, code));
        addCard(db, *number, code, guestType, customerName, 0, branchId);
        card = findCard(db, *number);
    }
    const double balance = roundMoney(card->voucher.balance() + credited);
    // original_value grows by the same credit, so it stays the sum loaded so far. The demo card
    // with 40 left and 60 credited ends with 100 in both columns; had 10 been spent before, it
    // would be 90 left of 100.
    exec(db, QStringLiteral("UPDATE vouchers SET remaining_value = ?, original_value = original_value + ? WHERE code = ?"),
         {balance, credited, card->voucher.code});
    // The guest type is replaced, but a request without a name keeps the stored one, because
    // COALESCE skips the NULL.
    exec(db, QStringLiteral("UPDATE customer_cards SET guest_type = ?, customer_name = COALESCE(?, customer_name)"
                            " WHERE card_number = ?"),
         {guestType, customerName.isEmpty() ? QVariant(QMetaType(QMetaType::QString)) : customerName, *number});
    return {{QStringLiteral("success"), true},
            {QStringLiteral("cardNumber"), *number},
            {QStringLiteral("voucherId"), card->voucher.voucherId()},
            {QStringLiteral("code"), card->voucher.code},
            {QStringLiteral("paidAmount"), roundMoney(paid)},
            {QStringLiteral("creditedAmount"), credited},
            {QStringLiteral("bonusPercent"), bonus},
            {QStringLiteral("guestType"), guestType},
            {QStringLiteral("newRemainingValue"), balance}};
}

// Wraps topUp so that the credit and its record are committed together or not at all. Without the
// shared transaction, a credit could stand without its key, and a repeat would credit again.
DevReply topUpRoute(DevServer &server, const DevRequest &req)
{
    const auto body = req.json();
    if (!body)
        return DevReply::error(400, QStringLiteral("Ungültige Anfrage."));
    QSqlDatabase &db = server.db();
    std::optional<QString> key;
    // Comes before the checks in topUp, so a repeat gets its first answer even if the card has
    // been blocked since. The call also fills in key for the record below.
    if (auto earlier = earlierAnswer(db, QStringLiteral("card_topups"), *body,
                                     QStringLiteral("Diese Aufladung wurde bereits mit anderen Angaben gebucht."), key))
        return *earlier;
    if (!db.transaction())
        return DevReply::error(500, QStringLiteral("Datenbank nicht verfügbar."));
    try {
        const QJsonObject answer = topUp(server, *body);
        // Top-ups without a key are recorded under a key of their own.
        const QString recordKey = key.value_or(QUuid::createUuid().toString(QUuid::WithoutBraces));
        // Amounts come from the answer, not the body, so the row holds the rounded payment and the
        // credit with its bonus.
        exec(db,
             QStringLiteral("INSERT INTO card_topups(idempotency_key, card_number, paid_amount, credited_amount, payment_id,"
                            " branch_id, staff_id, staff_name, request, answer, created_at)"
                            " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
             {recordKey, answer.value(QStringLiteral("cardNumber")).toString(),
              answer.value(QStringLiteral("paidAmount")).toDouble(), answer.value(QStringLiteral("creditedAmount")).toDouble(),
              body->value(QStringLiteral("paymentId")).toString(), body->value(QStringLiteral("branchId")).toString(),
              body->value(QStringLiteral("staffId")).toString(), body->value(QStringLiteral("staffName")).toString(),
              jsonText(*body), jsonText(answer), now()});
        db.commit();
        return DevReply::json(answer);
    } catch (const Refusal &r) {
        // Ends the transaction before the reply goes out; the shared connection could not begin
        // the next one otherwise.
        db.rollback();
        return r.reply;
    } catch (...) {
        // Other exceptions are undone the same way, then passed on to the caller, as there is no
        // prepared reply for them.
        db.rollback();
        throw;
    }
}

void routes(DevServer &server)
{
    server.route("POST", QStringLiteral("/api/pos/voucher/card/lookup"),
                 [&server](const DevRequest &req) { return lookup(server, req); });
    server.route("POST", QStringLiteral("/api/pos/voucher/card/topup"),
                 [&server](const DevRequest &req) { return topUpRoute(server, req); });
    // Lets a till that lost the answer ask what its key credited, without sending the payment
    // again.
    server.route("GET", QStringLiteral("/api/pos/voucher/card/topup"), [&server](const DevRequest &req) {
        return answerUnderKey(server.db(), QStringLiteral("card_topups"), req,
                              QStringLiteral("Unter diesem Schlüssel wurde nichts aufgeladen."));
    });
}

}  // namespace
}  // namespace velquarin::dev

// The seed inserts into the vouchers table, which another module creates, so that table must exist
// before this seed runs.
VQ_DEV_MODULE(voucher_cards, 21, velquarin::dev::schema, velquarin::dev::seed, velquarin::dev::routes)
