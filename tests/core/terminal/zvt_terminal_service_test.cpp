// The terminal service against the ZVT terminal simulator over loopback:
// every outcome a terminal and a network can produce, each ending with the
// simulator's journal holding exactly the charges the till believes in.
#include "services/terminal/zvt_terminal_service.h"

#include "network/api_client.h"
#include "support/await.h"
#include "support/log_capture.h"
#include "services/terminal/terminal_journal.h"
#include "support/qt_printers.h"
#include "support/temp_preferences.h"
#include "utils/async.h"
#include "zvt_simulator.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>

#include <gtest/gtest.h>

using namespace velquarin;
using namespace std::chrono_literals;
using sim::ZvtSimBehaviour;
using sim::ZvtSimulator;

namespace {

ZvtSimBehaviour behaviour(const char *text)
{
    const auto b = ZvtSimBehaviour::parse(QString::fromLatin1(text));
    if (!b)
        ADD_FAILURE() << "bad behaviour " << text;
    return b.value_or(ZvtSimBehaviour{});
}

QStringList stringList(const QJsonValue &value)
{
    QStringList out;
    for (const auto &v : value.toArray())
        out.append(v.toString());
    return out;
}

class ZvtTerminalTest : public ::testing::Test {
protected:
    ZvtTerminalTest() : m_api(m_network) {}

    void SetUp() override { ASSERT_TRUE(sim.listen()); }

    // The link keeps the till's own limits; the runs end within 15 s rather
    // than 90 s: far above any answer the simulator gives, so reaching one
    // means the till hung (or, where a test says so, is what it aims at).
    static ZvtTerminalService::Limits shortLimits()
    {
        ZvtTerminalService::Limits limits;
        limits.sale = limits.refund = limits.reversal = limits.endOfDay = limits.turnoverTotals = limits.topUp = 15s;
        return limits;
    }

    std::unique_ptr<ZvtTerminalService> terminal(const QString &password = defaultZvtTerminalPassword())
    {
        auto t = ZvtTerminalService::forTerminal(m_api, "/zvt-terminal/1", "Theke", "127.0.0.1", sim.port(), password);
        t->setLimits(shortLimits());
        return t;
    }

    static PaymentTerminalResult sale(ZvtTerminalService &t, double euros)
    {
        PaymentRequest request;
        request.amount = euros;
        request.orderId = "order-1";
        request.title = "Bestellung Tisch 7";
        return test::await(t.startSale(request));
    }

    QList<qint64> chargedCents() const
    {
        QList<qint64> out;
        for (const auto &e : sim.journal()) {
            if (e.kind == "charge")
                out.append(e.amountCents);
        }
        return out;
    }

    QNetworkAccessManager m_network;
    ApiClient m_api;
    ZvtSimulator sim;
};

TEST_F(ZvtTerminalTest, ApprovedSaleCarriesTheTerminalsDataAndKeepsTheLinkOpen)
{
    auto t = terminal();
    const PaymentTerminalResult result = sale(*t, 12.50);

    ASSERT_EQ(result.status(), PaymentTerminalStatus::success) << result.message().value_or("").toStdString();
    ASSERT_TRUE(result.transactionCode());
    const QJsonObject info = result.raw().value("statusInformation").toObject();
    EXPECT_EQ(info.value("amountCents").toInteger(), 1250);
    EXPECT_EQ(info.value("resultCode").toInt(-1), 0);
    EXPECT_EQ(info.value("receiptNumber").toInteger(), result.transactionCode()->toLongLong());
    EXPECT_EQ(info.value("pan").toString(), "************1234");
    EXPECT_EQ(info.value("cardName").toString(), "Mastercard");
    EXPECT_EQ(result.raw().value("controlField").toString(), "06 0F");
    const QStringList lines = stringList(result.raw().value("receiptLines"));
    EXPECT_TRUE(lines.contains("KUNDENBELEG")) << lines.join('|').toStdString();
    // The empty line the terminal flags as the last one ends the receipt, adds nothing.
    ASSERT_FALSE(lines.empty()) << "the terminal sent no receipt line";
    EXPECT_FALSE(lines.last().isEmpty());
    EXPECT_TRUE(lines.contains("Vielen Dank für Ihren Einkauf"));
    EXPECT_EQ(t->lastReceiptLines(), lines);
    EXPECT_EQ(t->lastStatusInformation()->receiptNumber, result.transactionCode()->toLongLong());

    EXPECT_EQ(sale(*t, 3.20).status(), PaymentTerminalStatus::success);
    EXPECT_EQ(chargedCents(), (QList<qint64>{1250, 320}));
    EXPECT_EQ(sim.connectionCount(), 1);
}

TEST_F(ZvtTerminalTest, RefusalsAndAbortsChargeNothingAndTheNextTryChargesOnce)
{
    struct Case {
        const char *behaviour;
        PaymentTerminalStatus status;
        const char *message;
    };
    const Case cases[] = {
        {"decline=05", PaymentTerminalStatus::failed,
         "Zahlung abgelehnt: vom Autorisierungssystem abgelehnt (Host-Code 5) — Karte abgelehnt"},
        // A refusing status information closed by a completion is still a refusal.
        {"decline-complete=71", PaymentTerminalStatus::failed,
         "Zahlung abgelehnt: Guthaben nicht ausreichend — Karte abgelehnt"},
        {"abort", PaymentTerminalStatus::cancelled, "Zahlung am Terminal abgebrochen: Abbruch (Timeout oder Abbruch-Taste)"},
        {"nack=83", PaymentTerminalStatus::failed, "Theke hat den Befehl abgelehnt (84 83: Funktion nicht möglich)"},
        {"nack=00", PaymentTerminalStatus::failed, "Theke hat den Befehl abgelehnt (84 00)"},
    };
    auto t = terminal();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.behaviour);
        sim.queueBehaviour(behaviour(c.behaviour));
        const PaymentTerminalResult refused = sale(*t, 9.90);
        EXPECT_EQ(refused.status(), c.status);
        EXPECT_EQ(refused.message(), QString::fromUtf8(c.message));
        EXPECT_FALSE(refused.transactionCode());
        EXPECT_FALSE(t->lastStatusInformation());
        EXPECT_TRUE(chargedCents().isEmpty());
    }
    EXPECT_EQ(sale(*t, 9.90).status(), PaymentTerminalStatus::success);
    EXPECT_EQ(chargedCents(), QList<qint64>{990});
}

// Fields the till does not read around the result code: the sale is
// approved by a result code 00 it read, and by nothing else.
TEST_F(ZvtTerminalTest, OnlyAResultCodeReadAsZeroApprovesASale)
{
    struct Case {
        const char *behaviour;
        PaymentTerminalStatus status;
        bool charged;
        bool outcomeUnknown;
    };
    const Case cases[] = {
        {"extra-field=before,decline-complete=05", PaymentTerminalStatus::failed, false, false},
        {"extra-field=before", PaymentTerminalStatus::success, true, false},
        {"extra-field=after", PaymentTerminalStatus::success, true, false},
        // The walk cannot step over the field, so the result code stays unread.
        {"extra-field=unknowable,decline-complete=05", PaymentTerminalStatus::failed, false, true},
        {"extra-field=unknowable", PaymentTerminalStatus::failed, true, true},
    };
    auto t = terminal();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.behaviour);
        const auto before = sim.journal().size();
        sim.queueBehaviour(behaviour(c.behaviour));
        const PaymentTerminalResult result = sale(*t, 29.50);
        EXPECT_EQ(result.status(), c.status) << result.message().value_or("").toStdString();
        ASSERT_EQ(sim.journal().size() - before, c.charged ? 1 : 0);
        EXPECT_EQ(result.raw().value("outcomeUnknown").toBool(), c.outcomeUnknown);
        if (c.outcomeUnknown)
            EXPECT_EQ(result.message(), "Zahlungsergebnis vom Terminal nicht lesbar – bitte am Terminal prüfen");
        if (result.isSuccess())
            EXPECT_EQ(result.transactionCode(), QString::number(sim.journal().last().receiptNumber));
    }
}

// An approval the till cannot take as a whole is not taken at all: a sale
// that may have charged the card comes back as an outcome only the terminal
// knows (the waiter checks the terminal), with what the terminal reported;
// one read as refused stays refused.
TEST_F(ZvtTerminalTest, ASaleIsApprovedOnlyByACompleteAnswerForTheAmountAsked)
{
    // A refusal (6C) whose text holds the bytes of an approval (27 00), read
    // by the TLV container's three length bytes.
    std::string text;
    for (int i = 0; i < 117; ++i)
        text += "41";
    const std::string refusalWithApprovalBytes =
        "status=0683000005" "1f0a010203" "276c" "3cf1f2f0" + text + "2700" "41" ",decline-complete=6c";
    struct Case {
        std::string behaviour;
        std::chrono::milliseconds saleLimit;
        PaymentTerminalStatus status;
        const char *message;
    };
    const Case cases[] = {
        // The completion does not come within the sale's limit.
        {"hold=3000", 1500ms, PaymentTerminalStatus::failed,
         "Zahlung genehmigt, aber vom Terminal nicht abgeschlossen – bitte am Terminal prüfen"},
        {"amount=4500", 15s, PaymentTerminalStatus::failed, "Terminal meldet 45,00 € statt 38,00 € – bitte am Terminal prüfen"},
        {"amount=2000", 15s, PaymentTerminalStatus::failed, "Terminal meldet 20,00 € statt 38,00 € – bitte am Terminal prüfen"},
        {"no-receipt", 15s, PaymentTerminalStatus::failed,
         "Zahlung genehmigt, aber ohne Beleg-Nr. – bitte die Beleg-Nr. vom Terminalbeleg eingeben"},
        // An unknown tag right behind the result code: neither the receipt
        // number nor the amount read.
        {"status=2700990102870042", 15s, PaymentTerminalStatus::failed,
         "Zahlung genehmigt, aber Beleg-Nr. und Betrag sind nicht lesbar – bitte beide vom Terminal-Beleg eingeben"},
        // The amount read, a tag nothing defines, then bytes that may name
        // another amount: the 38,00 says nothing sure.
        {"status=2700040000000038008700429904000000004500", 15s, PaymentTerminalStatus::failed,
         "Zahlung genehmigt, aber der Betrag ist nicht lesbar – bitte den Betrag vom Terminal-Beleg eingeben"},
        // Two result codes: neither can be trusted.
        {"status=276c2700870042", 15s, PaymentTerminalStatus::failed,
         "Zahlungsergebnis vom Terminal nicht lesbar – bitte am Terminal prüfen"},
        {"status=27000680270087004204000000003800", 15s, PaymentTerminalStatus::failed,
         "Zahlungsergebnis vom Terminal nicht lesbar – bitte am Terminal prüfen"},
        // A second amount or receipt number: which one the approval is for
        // cannot be told.
        {"status=270004000000003800040000000038008700420b000042", 15s, PaymentTerminalStatus::failed,
         "Zahlungsergebnis vom Terminal nicht lesbar – bitte am Terminal prüfen"},
        {"status=27000400000000380087004287004300", 15s, PaymentTerminalStatus::failed,
         "Zahlungsergebnis vom Terminal nicht lesbar – bitte am Terminal prüfen"},
        // No amount: what was charged is not known.
        {"status=27008700420b000042", 15s, PaymentTerminalStatus::failed,
         "Zahlung genehmigt, aber ohne Betrag – bitte am Terminal prüfen"},
        // The till's acknowledgement of the approval lost and an 80 00 sent
        // in place of the completion: the terminal counted nothing.
        {"ack-answer", 15s, PaymentTerminalStatus::failed,
         "Zahlung genehmigt, aber vom Terminal nicht abgeschlossen – bitte am Terminal prüfen"},
        {refusalWithApprovalBytes, 15s, PaymentTerminalStatus::failed,
         "Zahlung abgelehnt: Abbruch (Timeout oder Abbruch-Taste) — " },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.behaviour.substr(0, 40));
        auto t = terminal();
        auto limits = shortLimits();
        limits.sale = c.saleLimit;
        t->setLimits(limits);
        sim.queueBehaviour(behaviour(c.behaviour.c_str()));
        const PaymentTerminalResult result = sale(*t, 38.00);
        EXPECT_EQ(result.status(), c.status);
        EXPECT_TRUE(result.message().value_or("").startsWith(QString::fromUtf8(c.message)))
            << result.message().value_or("").toStdString();
        EXPECT_FALSE(result.transactionCode());
        const bool refused = result.raw().contains("resultCode");
        EXPECT_EQ(result.raw().value("outcomeUnknown").toBool(), !refused);
        if (!refused)
            EXPECT_TRUE(result.raw().contains("statusInformation"));
    }
}

// The terminal finishes a sale after the till gave up on it and sends the
// approval on the next link, right after its registration: it goes to the
// sale it belongs to (held there as unclear), and the command that waited
// for the registration is not sent, so no second charge follows.
TEST_F(ZvtTerminalTest, AnApprovalAtTheNextRegistrationGoesToItsSaleAndNothingNewIsSent)
{
    auto t = terminal();
    auto limits = shortLimits();
    limits.sale = 800ms;
    t->setLimits(limits);
    sim.queueBehaviour(behaviour("after-registration"));
    QList<QJsonObject> lateApprovals;
    PaymentRequest first;
    first.amount = 38.00;
    first.onApproved = [&](const QJsonObject &info) { lateApprovals.append(info); };
    const PaymentTerminalResult timedOut = test::await(t->startSale(first));
    EXPECT_EQ(timedOut.message(), "Keine Antwort vom Theke erhalten (Timeout)");
    EXPECT_TRUE(lateApprovals.isEmpty());

    test::LogCapture log;
    const PaymentTerminalResult next = sale(*t, 12.00);
    EXPECT_EQ(next.status(), PaymentTerminalStatus::failed);
    EXPECT_TRUE(next.message().value_or("").contains("hat eine frühere Zahlung über 38,00 € (Beleg-Nr. "))
        << next.message().value_or("").toStdString();
    ASSERT_EQ(lateApprovals.size(), 1);
    ASSERT_FALSE(lateApprovals.empty()) << "no late approval was reported";
    ASSERT_FALSE(sim.journal().empty()) << "the terminal simulator journaled nothing";
    EXPECT_EQ(lateApprovals[0].value("receiptNumber").toInteger(), sim.journal().first().receiptNumber);
    EXPECT_EQ(chargedCents(), QList<qint64>{3800});
    int sales = 0;
    for (const QByteArray &frame : sim.framesReceived())
        sales += frame.startsWith(QByteArray("\x06\x01", 2)) ? 1 : 0;
    EXPECT_EQ(sales, 1);

    EXPECT_EQ(sale(*t, 12.00).status(), PaymentTerminalStatus::success);
    EXPECT_EQ(chargedCents(), (QList<qint64>{3800, 1200}));
}

TEST_F(ZvtTerminalTest, ADeclineKeepsTheAbortCodeAndStatusInformation)
{
    auto t = terminal();
    sim.queueBehaviour(behaviour("decline=05"));
    const PaymentTerminalResult declined = sale(*t, 4.00);
    EXPECT_EQ(declined.raw().value("abortCode").toInt(), 5);
    EXPECT_EQ(declined.raw().value("statusInformation").toObject().value("resultCode").toInt(), 5);
}

TEST_F(ZvtTerminalTest, SilentTerminalTimesOutAndTheNextSaleConnectsAnew)
{
    auto limits = shortLimits();
    limits.sale = 800ms;
    auto t = terminal();
    t->setLimits(limits);
    sim.queueBehaviour(behaviour("silent"));
    const PaymentTerminalResult silent = sale(*t, 5.00);
    EXPECT_EQ(silent.status(), PaymentTerminalStatus::failed);
    EXPECT_EQ(silent.message(), "Keine Antwort vom Theke erhalten (Timeout)");
    EXPECT_FALSE(t->isReady());

    EXPECT_EQ(sale(*t, 5.00).status(), PaymentTerminalStatus::success);
    EXPECT_EQ(sim.connectionCount(), 2);
    EXPECT_EQ(chargedCents(), QList<qint64>{500});
}

// The terminal closes the link in the middle of a sale. Before it approved,
// nothing was charged; once the till acknowledged its approval the card may
// be charged, but without the completion the till cannot know: the sale
// comes back as an outcome only the terminal knows, with the approval's
// data for the waiter to check (never as approved, never as a plain failure).
TEST_F(ZvtTerminalTest, LinkClosedMidSaleEndsAtOnceAndReportsWhatWasCharged)
{
    struct Case {
        const char *behaviour;
        PaymentTerminalStatus status;
        QList<qint64> charged;
    };
    const Case cases[] = {
        {"close-before-status", PaymentTerminalStatus::failed, {}},
        {"close-after-status", PaymentTerminalStatus::failed, {700}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.behaviour);
        ZvtSimulator fresh;
        ASSERT_TRUE(fresh.listen());
        auto t = ZvtTerminalService::forTerminal(m_api, "t", "Theke", "127.0.0.1", fresh.port(),
                                                 defaultZvtTerminalPassword());
        auto limits = shortLimits();
        limits.sale = 60s;  // far beyond the await limit: the close must end the sale
        t->setLimits(limits);
        fresh.queueBehaviour(behaviour(c.behaviour));

        test::LogCapture log;
        const PaymentTerminalResult result = sale(*t, 7.00);
        EXPECT_EQ(result.status(), c.status);
        if (!c.charged.isEmpty()) {
            const QJsonObject info = result.raw().value("statusInformation").toObject();
            EXPECT_EQ(info.value("amountCents").toInteger(), 700);
            ASSERT_FALSE(fresh.journal().isEmpty());
            EXPECT_EQ(info.value("receiptNumber").toInteger(), fresh.journal().first().receiptNumber);
            EXPECT_TRUE(result.raw().value("outcomeUnknown").toBool());
            EXPECT_FALSE(result.transactionCode());
            EXPECT_EQ(result.message(), "Zahlung genehmigt, aber vom Terminal nicht abgeschlossen – bitte am Terminal prüfen");
            EXPECT_FALSE(t->lastSaleReceiptNumber());
            EXPECT_TRUE(log.contains("Approval received and acknowledged")) << log.joined().toStdString();
        } else {
            EXPECT_EQ(result.message(), "Verbindung zum Terminal unterbrochen – bitte Zahlungsstatus am Terminal prüfen");
        }
        QList<qint64> charged;
        for (const auto &e : fresh.journal())
            charged.append(e.amountCents);
        EXPECT_EQ(charged, c.charged);

        // The next sale registers a new link and charges once.
        EXPECT_EQ(sale(*t, 1.00).status(), PaymentTerminalStatus::success);
        EXPECT_EQ(fresh.connectionCount(), 2);
        EXPECT_EQ(fresh.chargeCount(), c.charged.size() + 1);
    }
}

// A status information that comes after the till gave up must not become
// the answer of the next sale: the time-out drops the link.
TEST_F(ZvtTerminalTest, LateStatusInformationDoesNotLeakIntoTheNextSale)
{
    auto limits = shortLimits();
    limits.sale = 600ms;
    auto t = terminal();
    t->setLimits(limits);
    sim.queueBehaviour(behaviour("late=1500"));
    EXPECT_EQ(sale(*t, 10.00).message(), "Keine Antwort vom Theke erhalten (Timeout)");

    limits.sale = 15s;
    t->setLimits(limits);
    const PaymentTerminalResult second = sale(*t, 20.00);
    ASSERT_EQ(second.status(), PaymentTerminalStatus::success);
    EXPECT_EQ(second.raw().value("statusInformation").toObject().value("amountCents").toInteger(), 2000);
    // The late approval never reached an acknowledging till: not charged.
    test::spin(1500ms);  // shows that no charge follows
    EXPECT_EQ(chargedCents(), QList<qint64>{2000});
}

TEST_F(ZvtTerminalTest, FramesArriveWholeHoweverTheTerminalWritesThem)
{
    auto t = terminal();
    const PaymentTerminalResult whole = sale(*t, 8.80);
    ASSERT_EQ(whole.status(), PaymentTerminalStatus::success);
    const QStringList wholeLines = stringList(whole.raw().value("receiptLines"));

    for (const char *writes : {"split", "pairs", "long", "split,long"}) {
        SCOPED_TRACE(writes);
        sim.queueBehaviour(behaviour(writes));
        const PaymentTerminalResult result = sale(*t, 8.80);
        ASSERT_EQ(result.status(), PaymentTerminalStatus::success) << result.message().value_or("").toStdString();
        EXPECT_EQ(result.raw().value("statusInformation").toObject().value("amountCents").toInteger(), 880);
        QStringList lines = stringList(result.raw().value("receiptLines"));
        if (QString(writes).contains("long")) {
            EXPECT_GT(sim.longestFrameSent(), 300);
            EXPECT_EQ(lines.mid(wholeLines.size()), QStringList(4, QString(32, '-')));
            lines = lines.mid(0, wholeLines.size());
        }
        // Receipt and trace numbers and the time differ from sale to sale.
        ASSERT_EQ(lines.size(), wholeLines.size());
        EXPECT_EQ(lines.first(), wholeLines.first());
        EXPECT_EQ(lines.last(), wholeLines.last());
    }
    EXPECT_EQ(chargedCents(), QList<qint64>(5, 880));
    EXPECT_EQ(sim.connectionCount(), 1);
}

TEST_F(ZvtTerminalTest, ReversalRefundAndEndOfDay)
{
    auto t = terminal();
    // Nothing to reverse before the first sale: no link is opened.
    const PaymentTerminalResult early = test::await(t->reversalOfLastTransaction());
    EXPECT_EQ(early.message(), "Keine Belegnummer der letzten Transaktion bekannt — Storno (06 30) nicht möglich");
    EXPECT_EQ(sim.connectionCount(), 0);

    const PaymentTerminalResult charged = sale(*t, 15.00);
    ASSERT_EQ(charged.status(), PaymentTerminalStatus::success);
    const int receipt = charged.transactionCode()->toInt();
    const PaymentTerminalResult reversed = test::await(t->reversalOfLastTransaction());
    ASSERT_EQ(reversed.status(), PaymentTerminalStatus::success) << reversed.message().value_or("").toStdString();
    // The reversal names the receipt number in BCD behind the password.
    const QByteArray reversalFrame = QByteArray::fromHex("063006000000") + char(0x87) +
                                     char(((receipt / 1000) << 4) | ((receipt / 100) % 10)) +
                                     char((((receipt / 10) % 10) << 4) | (receipt % 10));
    EXPECT_TRUE(sim.framesReceived().contains(reversalFrame));
    EXPECT_EQ(sim.openChargeCount(), 0);

    EXPECT_EQ(test::await(t->refund(250)).status(), PaymentTerminalStatus::success);
    EXPECT_EQ(sale(*t, 4.00).status(), PaymentTerminalStatus::success);
    const PaymentTerminalResult closing = test::await(t->endOfDay());
    ASSERT_EQ(closing.status(), PaymentTerminalStatus::success);
    EXPECT_TRUE(stringList(closing.raw().value("receiptLines")).contains("TAGESABSCHLUSS"));
    EXPECT_EQ(test::await(t->turnoverTotals()).status(), PaymentTerminalStatus::success);
    EXPECT_EQ(test::await(t->topUp()).status(), PaymentTerminalStatus::success);

    QStringList kinds;
    for (const auto &e : sim.journal())
        kinds.append(e.kind + ':' + QString::number(e.amountCents));
    EXPECT_EQ(kinds, (QStringList{"charge:1500", "reversal:1500", "refund:250", "charge:400", "end-of-day:150"}));
}

TEST_F(ZvtTerminalTest, RefusedRegistrationFailsTheSaleAndTheNextSaleRegistersAgain)
{
    for (const auto answer : {ZvtSimulator::RegistrationAnswer::Nack, ZvtSimulator::RegistrationAnswer::Silent}) {
        SCOPED_TRACE(int(answer));
        auto t = terminal();
        sim.setRegistrationAnswer(answer);
        test::LogCapture log;
        const PaymentTerminalResult refused = sale(*t, 2.00);
        EXPECT_EQ(refused.status(), PaymentTerminalStatus::notConfigured);
        EXPECT_EQ(refused.message(), "Theke Bridge konnte nicht initialisiert werden");
        EXPECT_TRUE(log.contains(answer == ZvtSimulator::RegistrationAnswer::Nack
                                     ? "Registration not acknowledged (ack: 84 0)"
                                     : "Registration not acknowledged (ack: timeout)"))
            << log.joined().toStdString();

        sim.setRegistrationAnswer(ZvtSimulator::RegistrationAnswer::Ack);
        EXPECT_EQ(sale(*t, 2.00).status(), PaymentTerminalStatus::success);
    }
    EXPECT_EQ(chargedCents(), (QList<qint64>{200, 200}));
}

TEST_F(ZvtTerminalTest, ASecondCommandWhileOneRunsStartsNoSecondCharge)
{
    auto t = terminal();
    PaymentRequest request;
    request.amount = 30.00;
    auto first = t->startSale(request);
    auto second = t->startSale(request);
    const PaymentTerminalResult secondResult = test::await(std::move(second));
    EXPECT_EQ(secondResult.status(), PaymentTerminalStatus::failed);
    EXPECT_EQ(secondResult.message(), "Theke ist beschäftigt – bitte den laufenden Vorgang abwarten");
    EXPECT_EQ(test::await(std::move(first)).status(), PaymentTerminalStatus::success);
    EXPECT_EQ(chargedCents(), QList<qint64>{3000});
    EXPECT_FALSE(t->isBusy());
}

// The checkout registers the link when it opens; a sale tapped before that
// registration has ended waits for it on the same link instead of dropping
// it and registering a second time.
TEST_F(ZvtTerminalTest, ASaleDuringTheRegistrationGoesOnItsLink)
{
    auto t = terminal();
    runDetached([](ZvtTerminalService *link) -> QCoro::Task<void> { co_await link->initialize(); }(t.get()));
    EXPECT_EQ(sale(*t, 12.50).status(), PaymentTerminalStatus::success);
    EXPECT_EQ(sim.connectionCount(), 1);
    const auto frames = sim.framesReceived();
    const auto registration = [](const QByteArray &f) { return f.startsWith(QByteArrayLiteral("\x06\x00")); };
    EXPECT_EQ(std::count_if(frames.begin(), frames.end(), registration), 1);
    EXPECT_EQ(chargedCents(), QList<qint64>{1250});
}

// A port the back office got wrong must not wrap round into another port.
TEST_F(ZvtTerminalTest, APortBeyondTheRangeReachesNoTerminal)
{
    auto t = ZvtTerminalService::forTerminal(m_api, "t", "Theke", "127.0.0.1", sim.port() + 65536,
                                             defaultZvtTerminalPassword());
    t->setLimits(shortLimits());
    const PaymentTerminalResult result = sale(*t, 1.00);
    EXPECT_EQ(result.status(), PaymentTerminalStatus::notConfigured);
    EXPECT_EQ(result.message(), "Theke Bridge konnte nicht initialisiert werden");
    EXPECT_EQ(sim.connectionCount(), 0);
    EXPECT_TRUE(chargedCents().isEmpty());
}

TEST_F(ZvtTerminalTest, NeitherPasswordNorCardNumberReachesTheLog)
{
    ZvtSimulator own({"987654", {}});
    ASSERT_TRUE(own.listen());
    auto t = ZvtTerminalService::forTerminal(m_api, "t", "Theke", "127.0.0.1", own.port(), "987654");
    t->setLimits(shortLimits());
    test::LogCapture log;
    ASSERT_EQ(sale(*t, 1.00).status(), PaymentTerminalStatus::success);
    ASSERT_EQ(test::await(t->endOfDay()).status(), PaymentTerminalStatus::success);
    EXPECT_TRUE(log.contains("Status information: ")) << log.joined().toStdString();
    EXPECT_TRUE(log.contains("************1234"));
    EXPECT_FALSE(log.contains("987654"));
    EXPECT_FALSE(log.contains("679999"));

    // A wrong password: the terminal refuses the registration.
    auto wrong = ZvtTerminalService::forTerminal(m_api, "t", "Theke", "127.0.0.1", own.port(), "111111");
    wrong->setLimits(shortLimits());
    EXPECT_EQ(sale(*wrong, 1.00).status(), PaymentTerminalStatus::notConfigured);
    // A password that is no number never leaves the till.
    auto letters = ZvtTerminalService::forTerminal(m_api, "t", "Theke", "127.0.0.1", own.port(), "98a654");
    letters->setLimits(shortLimits());
    EXPECT_EQ(sale(*letters, 1.00).message(), "Theke Bridge konnte nicht initialisiert werden");
    EXPECT_FALSE(log.contains("98a654"));
    EXPECT_EQ(own.chargeCount(), 1);
}

}  // namespace

// Totals and end of day come with receipt numbers of their own; the reversal
// of "the last payment" must still name the sale, and only once.
TEST_F(ZvtTerminalTest, ReversalNamesTheLastSaleNotALaterTotalsRunAndOnlyOnce)
{
    auto t = terminal();
    const PaymentTerminalResult charged = sale(*t, 12.00);
    ASSERT_EQ(charged.status(), PaymentTerminalStatus::success);
    ASSERT_EQ(test::await(t->turnoverTotals()).status(), PaymentTerminalStatus::success);
    EXPECT_EQ(t->lastSaleReceiptNumber(), charged.transactionCode()->toInt());

    const PaymentTerminalResult reversed = test::await(t->reversalOfLastTransaction());
    ASSERT_EQ(reversed.status(), PaymentTerminalStatus::success) << reversed.message().value_or("").toStdString();
    const PaymentTerminalResult again = test::await(t->reversalOfLastTransaction());
    EXPECT_EQ(again.message(), "Keine Belegnummer der letzten Transaktion bekannt — Storno (06 30) nicht möglich");

    QStringList kinds;
    for (const auto &e : sim.journal())
        kinds.append(e.kind + ':' + QString::number(e.amountCents) + ':' + QString::number(e.reversedReceipt.value_or(0)));
    EXPECT_EQ(kinds, (QStringList{"charge:1200:0", "reversal:1200:" + charged.transactionCode().value()}));
    EXPECT_EQ(sim.openChargeCount(), 0);
}

namespace {

// How a sale or a reversal ended, as the till saw it.
struct Ending {
    const char *name;
    std::optional<ZvtFrame> finalFrame;
    bool linkLost = false;
    bool acknowledged = true;  // the till's acknowledgement of the status information left
};

// How far the walk over the status information got.
enum class Fields {
    Whole,
    StoppedBeforeResult,
    StoppedBeforeAmount,
    StoppedBeforeReceipt,
    StoppedAfterAllWithBytesBehind,  // result, amount and receipt read; what follows may name another amount
    NoStatusInformation
};
enum class Verdict { Done, Unclear, Failed };

std::optional<ZvtStatusInformation> statusInformation(Fields fields)
{
    ZvtStatusInformation info;
    switch (fields) {
    case Fields::NoStatusInformation: return std::nullopt;
    case Fields::Whole: info.resultCode = 0; info.amountCents = 3800; info.receiptNumber = 42; return info;
    case Fields::StoppedBeforeResult: info.unreadTag = 0x99; return info;
    case Fields::StoppedBeforeAmount: info.resultCode = 0; info.receiptNumber = 42; info.unreadTag = 0x99; return info;
    case Fields::StoppedBeforeReceipt: info.resultCode = 0; info.amountCents = 3800; info.unreadTag = 0x99; return info;
    case Fields::StoppedAfterAllWithBytesBehind:
        info.resultCode = 0;
        info.amountCents = 3800;
        info.receiptNumber = 42;
        info.unreadTag = 0x99;
        info.unreadBytes = 7;
        return info;
    }
    return std::nullopt;
}

}  // namespace

// The outcome rule as one table: every ending of a sale or a reversal,
// with the status information read whole or stopped at a tag nothing
// defines, is done, unclear (only the terminal knows) or failed. Money the
// terminal may have moved is never done without its completion.
TEST(ZvtOutcomeRule, EveryEndingOfASaleOrAReversalIsDoneUnclearOrFailed)
{
    const Ending completion{"06 0F", ZvtFrame{0x06, 0x0F, {}}};
    const Ending ackInItsPlace{"80 00", ZvtFrame{0x80, 0x00, {}}};
    const Ending limitReached{"none before the limit", std::nullopt};
    const Ending linkCut{"link cut", std::nullopt, true};
    // The terminal never got the acknowledgement and gave up: to the till
    // nothing more comes, as when the time runs out.
    const Ending ackLost{"ACK lost", std::nullopt};
    const Ending ackLostAndCut{"ACK lost, link cut", std::nullopt, true};
    const Ending cutBeforeTheAck{"link cut before the ACK left", std::nullopt, true, false};
    constexpr auto D = Verdict::Done, U = Verdict::Unclear, F = Verdict::Failed;
    struct Row {
        Ending ending;
        bool sale;
        // Whole, stopped before the result, the amount, the receipt, stopped
        // after all three with bytes behind; no status information.
        Verdict whole, beforeResult, beforeAmount, beforeReceipt, bytesBehind, none;
    };
    const Row rows[] = {
        {completion, true, D, U, U, U, U, U},
        {completion, false, D, U, U, U, D, D},
        {ackInItsPlace, true, U, U, U, U, U, U},
        {ackInItsPlace, false, U, U, U, U, U, U},
        {limitReached, true, U, U, U, U, U, F},
        {limitReached, false, U, U, U, U, U, F},
        {linkCut, true, U, U, U, U, U, F},
        {linkCut, false, U, U, U, U, U, F},
        {ackLost, true, U, U, U, U, U, F},
        {ackLost, false, U, U, U, U, U, F},
        {ackLostAndCut, true, U, U, U, U, U, F},
        {ackLostAndCut, false, U, U, U, U, U, F},
        {cutBeforeTheAck, true, F, F, F, F, F, F},
        {cutBeforeTheAck, false, F, F, F, F, F, F},
    };
    for (const Row &row : rows) {
        const std::pair<Fields, Verdict> expected[] = {{Fields::Whole, row.whole},
                                                       {Fields::StoppedBeforeResult, row.beforeResult},
                                                       {Fields::StoppedBeforeAmount, row.beforeAmount},
                                                       {Fields::StoppedBeforeReceipt, row.beforeReceipt},
                                                       {Fields::StoppedAfterAllWithBytesBehind, row.bytesBehind},
                                                       {Fields::NoStatusInformation, row.none}};
        for (const auto &[fields, verdict] : expected) {
            SCOPED_TRACE(::testing::Message() << row.ending.name << (row.sale ? ", sale" : ", reversal") << ", fields "
                                              << int(fields));
            ZvtTransactionOutcome outcome;
            outcome.finalFrame = row.ending.finalFrame;
            outcome.linkLost = row.ending.linkLost;
            outcome.statusInformation = statusInformation(fields);
            outcome.statusInformationAcknowledged = outcome.statusInformation && row.ending.acknowledged;
            const PaymentTerminalResult result = ZvtTerminalService::outcomeResult(
                "Theke", outcome, row.sale, row.sale ? std::optional<qint64>(3800) : std::nullopt, true);
            const bool unknown = result.raw().value("outcomeUnknown").toBool();
            // An amount the record cannot vouch for is handed on to no one:
            // only the amount typed off the slip books such a sale.
            if (fields == Fields::StoppedAfterAllWithBytesBehind)
                EXPECT_FALSE(result.raw().value("statusInformation").toObject().contains("amountCents"));
            if (row.sale && fields == Fields::StoppedAfterAllWithBytesBehind && row.ending.finalFrame == completion.finalFrame)
                EXPECT_EQ(result.message(), "Zahlung genehmigt, aber der Betrag ist nicht lesbar – bitte den Betrag vom "
                                            "Terminal-Beleg eingeben");
            switch (verdict) {
            case Verdict::Done:
                EXPECT_TRUE(result.isSuccess()) << result.message().value_or("").toStdString();
                break;
            case Verdict::Unclear:
                EXPECT_FALSE(result.isSuccess());
                EXPECT_TRUE(unknown) << result.message().value_or("").toStdString();
                if (!row.sale)
                    EXPECT_EQ(result.message(), "Storno nicht bestätigt – bitte am Terminal prüfen");
                break;
            case Verdict::Failed:
                EXPECT_FALSE(result.isSuccess());
                EXPECT_FALSE(unknown) << result.message().value_or("").toStdString();
                break;
            }
        }
    }
}

// End to end: the terminal approves the reversal and never gets the till's
// acknowledgement (it counts no reversal), with the status information
// whole or stopped at an unknown tag. The reversal is not taken as done,
// and its caller saw what the till read of it.
TEST_F(ZvtTerminalTest, AReversalWithoutItsCompletionIsUnclear)
{
    // Result code 00, then a tag nothing defines: amount and receipt unread.
    const char *behaviours[] = {"ack-lost", "ack-lost,status=2700990102"};
    for (const char *b : behaviours) {
        SCOPED_TRACE(b);
        auto t = terminal();
        const PaymentTerminalResult charged = sale(*t, 38.00);
        ASSERT_EQ(charged.status(), PaymentTerminalStatus::success);
        const int open = sim.openChargeCount();
        auto limits = shortLimits();
        limits.reversal = 3s;  // the completion never comes
        t->setLimits(limits);
        sim.queueBehaviour(behaviour(b));
        std::optional<ZvtStatusInformation> seen;
        ZvtSocket::StatusHook hook = [&seen](const ZvtStatusInformation &info) { seen = info; };
        const PaymentTerminalResult reversed = test::await(t->reversal(charged.transactionCode()->toInt(), hook));
        EXPECT_FALSE(reversed.isSuccess());
        EXPECT_TRUE(reversed.raw().value("outcomeUnknown").toBool());
        EXPECT_EQ(reversed.message(), "Storno nicht bestätigt – bitte am Terminal prüfen");
        // The terminal counted no reversal: the charge stands.
        EXPECT_EQ(sim.openChargeCount(), open);
        ASSERT_TRUE(seen);
        EXPECT_EQ(seen->resultCode, 0);
    }
}

// A terminal set by a host name is reached by its connection, which looks
// the name up; what the till keeps of it (its address, the journal of the
// receipt numbers it issued) is the address the link reached, never the
// name: comparing two terminals then asks no name server.
TEST_F(ZvtTerminalTest, TheAddressKeptIsWhereTheLinkReachedTheTerminal)
{
    auto t = ZvtTerminalService::forTerminal(m_api, "/zvt-terminal/1", "Theke", "localhost", sim.port(),
                                             defaultZvtTerminalPassword());
    t->setLimits(shortLimits());
    test::TempPreferences folder;
    auto store = folder.open();
    t->keepLastReceiptIn(*store);
    EXPECT_EQ(t->address(), QStringLiteral("localhost:%1").arg(sim.port()));  // before it answered: as set
    const PaymentTerminalResult result = sale(*t, 4.80);
    ASSERT_TRUE(result.isSuccess()) << result.message().value_or("").toStdString();
    const QString reached = QStringLiteral("127.0.0.1:%1").arg(sim.port());
    EXPECT_EQ(t->address(), reached);
    const QJsonArray journal = QJsonDocument::fromJson(store->getString(TerminalJournal::key()).value_or(QString()).toUtf8()).array();
    ASSERT_EQ(journal.size(), 1);
    EXPECT_EQ(journal.first().toObject().value("address").toString(), reached);
}
