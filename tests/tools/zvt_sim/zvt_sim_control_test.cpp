// The simulator's control port and journal file, as the demo and a person
// at the till use them.
#include "zvt_simulator.h"

#include "network/api_client.h"
#include "services/terminal/zvt_terminal_service.h"
#include "support/await.h"
#include "support/qt_printers.h"

#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

using namespace velquarin;
using namespace std::chrono_literals;

namespace {

// Opens a fresh connection for each call and gathers the answer until "ok" or "error" turns up in
// it. For "journal" the line with "ok" comes last, so what precedes it is in the result as well.
// The second wait is not asserted: if it times out, the caller compares whatever has arrived and
// the mismatch is reported there.
QString ask(quint16 port, const QString &line)
{
    QTcpSocket control;
    control.connectToHost(QHostAddress::LocalHost, port);
    EXPECT_TRUE(test::waitUntil([&] { return control.state() == QAbstractSocket::ConnectedState; }));
    control.write(line.toUtf8() + '\n');
    QByteArray answer;
    test::waitUntil([&] {
        answer += control.readAll();
        return answer.contains("ok") || answer.contains("error");
    });
    return QString::fromUtf8(answer).trimmed();
}

// The control lines and the sales form one sequence: behaviours queued through the control port
// are used up by the sales below in the order they were sent, so neither part can be rearranged
// alone.
TEST(ZvtSimulatorControl, LinesChooseTheNextAnswersAndTheJournalCountsCharges)
{
    QTemporaryDir dir;
    const QString journalPath = dir.filePath("journal.jsonl");
    sim::ZvtSimulator simulator({{}, journalPath});
    ASSERT_TRUE(simulator.listen());
    ASSERT_TRUE(simulator.listenControl());

    struct Case {
        const char *line;
        const char *answer;
    };
    // Only the first two lines are accepted, so the first sale is declined, the second aborted,
    // and the third finds nothing queued and succeeds. The refused lines after them must leave
    // that queue alone, or the sales would end differently.
    const Case cases[] = {
        {"next decline=05", "ok next decline=05"},
        {"next abort", "ok next abort"},
        {"next fly", "error: unbekanntes Verhalten: fly"},
        {"next", "error: Verhalten fehlt"},
        {"registration maybe", "error: registration ack|nack|silent"},
        {"repeat-receipt never", "error: repeat-receipt answer|silent|close"},
        {"dance", "error: next BEHAVIOUR | default BEHAVIOUR | registration ack|nack|silent | "
                  "repeat-receipt answer|silent|close | journal | reset"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ask(simulator.controlPort(), c.line), c.answer) << c.line;

    QNetworkAccessManager network;
    ApiClient api(network);
    auto terminal = ZvtTerminalService::forTerminal(api, "t", "Theke", "127.0.0.1", simulator.port(),
                                                    defaultZvtTerminalPassword());
    PaymentRequest request;
    request.amount = 6.50;
    // The "05" given to the control port comes back as host code 5 in the message.
    EXPECT_EQ(test::await(terminal->startSale(request)).message(),
              "Zahlung abgelehnt: vom Autorisierungssystem abgelehnt (Host-Code 5) — Karte abgelehnt");
    EXPECT_EQ(test::await(terminal->startSale(request)).status(), PaymentTerminalStatus::cancelled);
    EXPECT_EQ(test::await(terminal->startSale(request)).status(), PaymentTerminalStatus::success);
    // Of the three sales only the last one went through, so that is the transaction reversed here.
    EXPECT_EQ(test::await(terminal->reversalOfLastTransaction()).status(), PaymentTerminalStatus::success);

    // Three sales give one charge, because the declined and the aborted one do not count, and the
    // reversal leaves none open. Only the closing summary line is compared.
    EXPECT_EQ(ask(simulator.controlPort(), "journal").split('\n').last(), "ok 1 charges, 0 not reversed");
    QFile file(journalPath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().trimmed().split('\n');
    // One line for the charge and one for its reversal; the two failed sales leave no entry. It is
    // an ASSERT because the lines are indexed below.
    ASSERT_EQ(lines.size(), 2);
    const QJsonObject charge = QJsonDocument::fromJson(lines[0]).object();
    EXPECT_EQ(charge.value("kind").toString(), "charge");
    // The sale of 6.50 is journalled in whole cents.
    EXPECT_EQ(charge.value("amountCents").toInteger(), 650);
    EXPECT_EQ(QJsonDocument::fromJson(lines[1]).object().value("reversedReceipt").toInt(),
              charge.value("receiptNumber").toInt());
}

// A terminal's receipt numbers go on across its restarts (the back office
// refuses a number it has booked): the simulator keeps them beside its
// journal. A journal from before the numbers were kept gives its highest.
TEST(ZvtSimulatorControl, ReceiptNumbersGoOnAfterARestart)
{
    QTemporaryDir dir;
    const QString journalPath = dir.filePath("journal.jsonl");
    QNetworkAccessManager network;
    ApiClient api(network);
    // Builds a new terminal for each sale, since every simulator brings its own port. A sale
    // without a transaction code yields an empty string, which then shows up as a wrong number in
    // the comparison.
    const auto receiptOfASale = [&](sim::ZvtSimulator &simulator) {
        auto terminal = ZvtTerminalService::forTerminal(api, "t", "Theke", "127.0.0.1", simulator.port(),
                                                        defaultZvtTerminalPassword());
        PaymentRequest request;
        request.amount = 38.00;
        const PaymentTerminalResult result = test::await(terminal->startSale(request));
        EXPECT_EQ(result.status(), PaymentTerminalStatus::success);
        return result.transactionCode().value_or(QString());
    };
    struct Run {
        const char *what;
        // Runs while no simulator is alive, so a change to the kept files is in place before the
        // next one starts.
        std::function<void()> before;
        QStringList receipts;
    };
    // The runs build on each other through the same directory. With the numbers file removed, the
    // journal's highest receipt is 3, so the sale gets 4; the last run then shows that counting
    // goes on normally from there.
    const Run runs[] = {
        {"first start", [] {}, {"1", "2"}},
        {"restart", [] {}, {"3"}},
        {"restart without the kept numbers", [&] { QFile::remove(journalPath + ".numbers.json"); }, {"4"}},
        {"restart", [] {}, {"5"}},
    };
    for (const Run &run : runs) {
        SCOPED_TRACE(run.what);
        run.before();
        // Lives for one pass of the loop: its destruction and the next construction on the same
        // journal are the restart.
        sim::ZvtSimulator simulator({{}, journalPath});
        ASSERT_TRUE(simulator.listen());
        QStringList receipts;
        for (qsizetype i = 0; i < run.receipts.size(); ++i)
            receipts << receiptOfASale(simulator);
        EXPECT_EQ(receipts, run.receipts);
    }
    // Without a journal nothing is kept: every start counts from 1.
    for (int start = 0; start < 2; ++start) {
        // Two starts are needed, as a single one would give "1" even if something were kept.
        sim::ZvtSimulator simulator;
        ASSERT_TRUE(simulator.listen());
        EXPECT_EQ(receiptOfASale(simulator), "1");
    }
}

// A charge taken before the terminal restarted is still its charge: its
// reversal after the restart goes through, once, and a number it never
// charged is refused as before.
TEST(ZvtSimulatorControl, AChargeTakenBeforeARestartIsReversedAfterIt)
{
    QTemporaryDir dir;
    const QString journalPath = dir.filePath("journal.jsonl");
    QNetworkAccessManager network;
    ApiClient api(network);
    // Declared outside the block because the receipt number and the journal are all that pass from
    // the first simulator to the second.
    int receipt = 0;
    {
        // The block ends the first simulator before the second opens the same journal.
        sim::ZvtSimulator simulator({{}, journalPath});
        ASSERT_TRUE(simulator.listen());
        auto terminal = ZvtTerminalService::forTerminal(api, "t", "Theke", "127.0.0.1", simulator.port(),
                                                        defaultZvtTerminalPassword());
        PaymentRequest request;
        request.amount = 38.00;
        const PaymentTerminalResult sale = test::await(terminal->startSale(request));
        ASSERT_EQ(sale.status(), PaymentTerminalStatus::success);
        receipt = sale.transactionCode().value_or(QString()).toInt();
        // toInt() gives 0 for a missing or non-numeric code, and with 0 the reversals below would
        // prove nothing.
        ASSERT_GT(receipt, 0);
    }
    sim::ZvtSimulator simulator({{}, journalPath});
    ASSERT_TRUE(simulator.listen());
    // A new terminal object knows nothing of the sale, so the receipt number has to be handed to
    // the reversal.
    auto terminal = ZvtTerminalService::forTerminal(api, "t", "Theke", "127.0.0.1", simulator.port(),
                                                    defaultZvtTerminalPassword());
    // Checked before any reversal: the open charge can only have come from what the first
    // simulator stored.
    EXPECT_EQ(simulator.openChargeCount(), 1);
    const PaymentTerminalResult reversal = test::await(terminal->reversal(receipt));
    EXPECT_EQ(reversal.status(), PaymentTerminalStatus::success) << reversal.message().value_or("").toStdString();
    EXPECT_EQ(simulator.openChargeCount(), 0);
    // Reversed once; neither it again nor a number never charged goes through.
    EXPECT_NE(test::await(terminal->reversal(receipt)).status(), PaymentTerminalStatus::success);
    // Only one sale was made, so a number five higher cannot belong to a charge.
    EXPECT_NE(test::await(terminal->reversal(receipt + 5)).status(), PaymentTerminalStatus::success);
}

}  // namespace
