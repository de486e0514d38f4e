// The terminal functions of one ZVT terminal against the terminal
// simulator: every tile's command and log entry, the questions before money
// goes back to a card or the day is closed, the typed amount taken exactly,
// one command at a time, and the reprint of the terminal's receipt on the
// branch printer (the printer simulator).
#include "settings/presentation/zvt_terminal_functions_screen_state.h"
#include "services/terminal/zvt_protocol.h"

#include "dev_json.h"
#include "dev_server.h"
#include "printer_simulator.h"
#include "providers/pos_settings_providers.h"
#include "utils/money.h"
#include "support/screen_state_fixture.h"
#include "support/zvt_terminal.h"

#include <QRegularExpression>

#include <algorithm>

namespace velquarin {
namespace {

using namespace std::chrono_literals;
using Screen = ZvtTerminalFunctionsScreenState;

class ZvtTerminalFunctionsTest : public test::ScreenStateTest<Screen> {
protected:
    void SetUp() override
    {
        ScreenStateTest::SetUp();
        ASSERT_TRUE(m_sim.listen());
        m_terminal = &test::useZvtSimulator(server(), context(), m_sim);
    }

    ZvtTerminalService &terminal() { return *m_terminal; }

    Screen &open(const QString &providerId = "zvt")
    {
        return openScreen([&](Screen &s) { s.setProviderId(providerId); });
    }

    // The messages() shown so far, "✓ " before a success and "✗ " before a failure.
    QStringList messages() const
    {
        QStringList out;
        for (const test::ShownToast &t : toasts.shown)
            out << (t.kind == MessageKind::Success ? "✓ " : "✗ ") + t.text;
        return out;
    }

    // Runs a tile through its dialogs (amount typed, question answered yes)
    // and waits for the run's snack bar.
    void runTile(Screen &screen, const QString &key, const QString &amount = {})
    {
        const auto before = messages().size();
        screen.tap(key);
        if (screen.dialog() == "amount") {
            ASSERT_TRUE(screen.submitAmount(amount));
        }
        if (screen.dialog() == "confirm")
            screen.confirm();
        ASSERT_TRUE(test::waitUntil([&] { return messages().size() > before && !screen.busy(); }, 60s)) << key.toStdString();
    }

    QString subtitle(Screen &screen, const QString &key)
    {
        for (const QVariant &section : screen.sections())
            for (const QVariant &tile : section.toMap().value("tiles").toList())
                if (tile.toMap().value("key") == key)
                    return tile.toMap().value("subtitle").toString();
        return {};
    }

    // The commands the till sent, its acknowledgements left out: the last
    // of a finished exchange may reach the simulator after the screen has
    // shown the result.
    qsizetype commandsReceived() const
    {
        const QByteArray ack = buildAck().encode();
        const QList<QByteArray> frames = m_sim.framesReceived();
        return std::count_if(frames.cbegin(), frames.cend(), [&](const QByteArray &frame) { return frame != ack; });
    }

    QStringList journalKinds()
    {
        QStringList out;
        for (const sim::ZvtJournalEntry &e : m_sim.journal())
            out << e.kind;
        return out;
    }

    sim::ZvtSimulator m_sim;
    ZvtTerminalService *m_terminal = nullptr;
};

// Every tile runs its command on the terminal and writes one log entry;
// the reversal tile names the receipt of the last approved run.
TEST_F(ZvtTerminalFunctionsTest, EachTileRunsItsCommandAndLogsIt)
{
    Screen &screen = open();
    EXPECT_EQ(screen.title(), "Terminal-Funktionen — ZVT Terminal");
    EXPECT_EQ(subtitle(screen, "reversal"), "Reversal — Kommando 06 30 (erst nach einer Zahlung möglich)");
    EXPECT_EQ(subtitle(screen, "print"), "Kein Beleg von der letzten Transaktion vorhanden");

    screen.tap("sale");
    EXPECT_EQ(screen.dialog(), "amount");
    EXPECT_EQ(screen.dialogTitle(), "Zahlung (06 01)");
    ASSERT_TRUE(screen.submitAmount(" 2,5 "));
    EXPECT_TRUE(screen.busy());
    ASSERT_TRUE(test::waitUntil([&] { return !screen.busy(); }, 60s));
    ASSERT_EQ(m_sim.journal().size(), 1);
    const sim::ZvtJournalEntry sale = m_sim.journal().first();
    EXPECT_EQ(sale.kind, "charge");
    EXPECT_EQ(sale.amountCents, 250);
    ASSERT_FALSE(messages().empty()) << "the screen showed no message";
    EXPECT_EQ(messages().last(), "✓ Zahlung (06 01) erfolgreich");
    ASSERT_EQ(screen.log().size(), 1);
    EXPECT_TRUE(screen.log().first().ok);
    EXPECT_EQ(screen.log().first().message, QString("OK (Beleg-Nr. %1)").arg(sale.receiptNumber));
    EXPECT_EQ(subtitle(screen, "reversal"), QString("Reversal — Kommando 06 30 (Beleg-Nr. %1)").arg(sale.receiptNumber));
    EXPECT_EQ(subtitle(screen, "print"), QString("%1 Zeilen vorhanden").arg(terminal().lastReceiptLines().size()));
    EXPECT_FALSE(terminal().lastReceiptLines().isEmpty());
    const QVariantMap row = screen.log().isEmpty() ? QVariantMap{} : screen.logRows().first().toMap();
    EXPECT_TRUE(QRegularExpression("^\\d\\d:\\d\\d:\\d\\d  Zahlung \\(06 01\\) — OK \\(Beleg-Nr\\. \\d+\\)$")
                    .match(row.value("text").toString()).hasMatch())
        << row.value("text").toString().toStdString();

    // A second sale: the reversal follows it.
    runTile(screen, "sale", "19,99");
    ASSERT_FALSE(m_sim.journal().isEmpty());
    const sim::ZvtJournalEntry second = m_sim.journal().last();
    EXPECT_EQ(second.amountCents, 1999);
    EXPECT_EQ(subtitle(screen, "reversal"), QString("Reversal — Kommando 06 30 (Beleg-Nr. %1)").arg(second.receiptNumber));

    runTile(screen, "reversal");
    ASSERT_EQ(journalKinds(), (QStringList{"charge", "charge", "reversal"}));
    EXPECT_EQ(m_sim.journal().last().reversedReceipt, second.receiptNumber);
    EXPECT_EQ(m_sim.openChargeCount(), 1);

    runTile(screen, "refund", "12,50");
    EXPECT_EQ(m_sim.journal().last().kind, "refund");
    EXPECT_EQ(m_sim.journal().last().amountCents, 1250);
    runTile(screen, "topUp");
    runTile(screen, "totals");
    runTile(screen, "endOfDay");
    EXPECT_EQ(m_sim.journal().last().kind, "end-of-day");

    QStringList labels;
    for (const auto &entry : screen.log()) {
        labels << entry.label;
        EXPECT_TRUE(entry.ok) << entry.label.toStdString() << ": " << entry.message.toStdString();
    }
    EXPECT_EQ(labels, (QStringList{"Tagesabschluss (06 50)", "Zwischensumme (06 10)", "Handyaufladung (06 09)",
                                   "Gutschrift (06 31)", "Storno (06 30)", "Zahlung (06 01)", "Zahlung (06 01)"}));
    EXPECT_EQ(messages().filter("✗").size(), 0) << messages().join("\n").toStdString();
}

// A refused command: logged as failed with the terminal's reason, red snack bar.
TEST_F(ZvtTerminalFunctionsTest, RefusedRunIsLoggedAsFailed)
{
    Screen &screen = open();
    m_sim.queueBehaviour(*sim::ZvtSimBehaviour::parse("decline=05"));
    runTile(screen, "sale", "1,00");
    ASSERT_EQ(screen.log().size(), 1);
    EXPECT_FALSE(screen.log().first().ok);
    EXPECT_TRUE(screen.log().first().message.startsWith("Zahlung abgelehnt: ")) << screen.log().first().message.toStdString();
    ASSERT_FALSE(messages().empty()) << "the screen showed no message";
    EXPECT_EQ(messages().last(), "✗ Zahlung (06 01): " + screen.log().first().message);
    EXPECT_EQ(m_sim.chargeCount(), 0);
    // Nothing approved: still nothing to reverse.
    screen.tap("reversal");
    EXPECT_EQ(screen.dialog(), "");
    ASSERT_FALSE(messages().empty()) << "the screen showed no message";
    EXPECT_EQ(messages().last(), "✗ Keine Belegnummer bekannt. Zuerst eine Zahlung in dieser Sitzung durchführen.");
}

// Refund, reversal and end of day ask first; "Abbrechen" sends nothing.
TEST_F(ZvtTerminalFunctionsTest, MoneyBackAndEndOfDayAskFirst)
{
    Screen &screen = open();
    runTile(screen, "sale", "5,00");
    ASSERT_FALSE(m_sim.journal().empty()) << "the terminal simulator journaled nothing; the screen said: " << messages().join(" | ").toStdString();
    const int receipt = m_sim.journal().last().receiptNumber;
    const auto journal = m_sim.journal().size();
    const auto commands = commandsReceived();
    const auto logged = screen.log().size();

    screen.tap("refund");
    ASSERT_TRUE(screen.submitAmount("1234,5"));
    EXPECT_EQ(screen.dialog(), "confirm");
    EXPECT_EQ(screen.dialogTitle(), "Gutschrift (06 31)");
    EXPECT_EQ(screen.dialogText(), "Gutschrift über 1234,50 € wirklich ausführen?");
    screen.cancelDialog();

    screen.tap("reversal");
    EXPECT_EQ(screen.dialog(), "confirm");
    EXPECT_EQ(screen.dialogText(), QString("Storno der letzten Zahlung (Beleg-Nr. %1) wirklich ausführen?").arg(receipt));
    screen.cancelDialog();

    screen.tap("endOfDay");
    EXPECT_EQ(screen.dialogText(), "Der Tagesabschluss reicht alle gespeicherten Transaktionen beim Acquirer ein und "
                                   "setzt die Umsätze am Terminal zurück. Fortfahren?");
    EXPECT_EQ(screen.confirmLabel(), "Tagesabschluss starten");
    screen.cancelDialog();

    // The amount dialog dismissed: nothing either.
    screen.tap("sale");
    screen.cancelDialog();

    test::spin(300ms);  // shows that nothing starts
    EXPECT_EQ(screen.dialog(), "");
    EXPECT_FALSE(screen.busy());
    EXPECT_EQ(m_sim.journal().size(), journal);
    EXPECT_EQ(commandsReceived(), commands);
    EXPECT_EQ(screen.log().size(), logged);
}

// A totals run has a receipt number of its own: the reversal tile still asks
// about and reverses the sale, and after that there is nothing to reverse.
TEST_F(ZvtTerminalFunctionsTest, ReversalAfterTotalsStillNamesTheSale)
{
    Screen &screen = open();
    runTile(screen, "sale", "6,00");
    ASSERT_FALSE(m_sim.journal().empty()) << "the terminal simulator journaled nothing; the screen said: " << messages().join(" | ").toStdString();
    const int sale = m_sim.journal().last().receiptNumber;
    runTile(screen, "totals");

    screen.tap("reversal");
    EXPECT_EQ(screen.dialogText(), QString("Storno der letzten Zahlung (Beleg-Nr. %1) wirklich ausführen?").arg(sale));
    screen.cancelDialog();
    runTile(screen, "reversal");
    ASSERT_EQ(m_sim.journal().size(), 2);
    EXPECT_EQ(m_sim.journal().last().kind, "reversal");
    EXPECT_EQ(m_sim.journal().last().reversedReceipt, sale);

    const auto before = messages().size();
    screen.tap("reversal");
    EXPECT_EQ(screen.dialog(), "");
    ASSERT_EQ(messages().size(), before + 1);
    EXPECT_EQ(messages().last(), "✗ Keine Belegnummer bekannt. Zuerst eine Zahlung in dieser Sitzung durchführen.");
    EXPECT_EQ(m_sim.journal().size(), 2);
}

// The amount is taken exactly as typed, or refused with its reason: one
// reader for the amount dialog, the open sales' slip amount and the
// checkout's.
TEST_F(ZvtTerminalFunctionsTest, TypedAmounts)
{
    const QString noAmount = QStringLiteral("Kein Betrag – bitte nur Ziffern und ein Komma eingeben, z. B. 38,00");
    const QString notAbove0 = QStringLiteral("Der Betrag muss größer als 0 sein");
    const struct {
        const char *text;
        std::optional<qint64> cents;
        QString error;
    } cases[] = {
        {"2,5", 250, ""},
        {"19,99", 1999, ""},
        {"1.5", 150, ""},
        {",5", 50, ""},
        {" 38,00 ", 3800, ""},
        {"9999999999,99", 999'999'999'999, ""},
        {"0,005", {}, "Höchstens zwei Nachkommastellen"},
        {"1,999", {}, "Höchstens zwei Nachkommastellen"},
        {"38,001", {}, "Höchstens zwei Nachkommastellen"},
        {"10000000000", {}, "Betrag zu groß – das Terminal nimmt höchstens 9999999999,99 €"},
        {"99999999999999999999999", {}, "Betrag zu groß – das Terminal nimmt höchstens 9999999999,99 €"},
        {"00000000000000000000001", 100, ""},
        {"0", {}, notAbove0},
        {"0,00", {}, notAbove0},
        {"-1", {}, notAbove0},
        {"-38,00", {}, notAbove0},
        {"", {}, ""},
        {"   ", {}, ""},
        {"abc", {}, noAmount},
        {"38,00 €", {}, noAmount},
        {"€38", {}, noAmount},
        {"1.234,5", {}, noAmount},
        {"1e3", {}, noAmount},
        {"1e9", {}, noAmount},
        {"+5", {}, noAmount},
        {",", {}, noAmount},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        const TypedAmount reading = readTypedAmount(QString::fromUtf8(c.text));
        EXPECT_EQ(reading.cents, c.cents);
        EXPECT_EQ(reading.error, c.error);
    }

    // In the dialog: a refused amount keeps it open with the reason and
    // reaches no terminal.
    Screen &screen = open();
    screen.tap("refund");
    EXPECT_FALSE(screen.submitAmount("0,005"));
    EXPECT_EQ(screen.dialog(), "amount");
    EXPECT_EQ(screen.amountError(), "Höchstens zwei Nachkommastellen");
    EXPECT_FALSE(screen.submitAmount("0"));
    EXPECT_EQ(screen.dialog(), "amount");
    EXPECT_EQ(screen.amountError(), notAbove0);
    screen.cancelDialog();
    test::spin(200ms);  // shows that nothing reaches the terminal
    EXPECT_TRUE(m_sim.framesReceived().isEmpty());
}

// While a command runs every other tap is ignored.
TEST_F(ZvtTerminalFunctionsTest, RunWhileBusyIsIgnored)
{
    Screen &screen = open();
    m_sim.queueBehaviour(*sim::ZvtSimBehaviour::parse("late=1500"));
    screen.tap("sale");
    ASSERT_TRUE(screen.submitAmount("3,00"));
    ASSERT_TRUE(screen.busy());
    for (const char *key : {"sale", "refund", "reversal", "topUp", "totals", "endOfDay", "print"}) {
        screen.tap(key);
        EXPECT_EQ(screen.dialog(), "") << key;
    }
    ASSERT_TRUE(test::waitUntil([&] { return !screen.busy(); }, 60s));
    test::spin(300ms);  // shows that nothing more starts
    EXPECT_EQ(journalKinds(), QStringList{"charge"});
    EXPECT_EQ(screen.log().size(), 1);
    EXPECT_EQ(messages(), QStringList{"✓ Zahlung (06 01) erfolgreich"});
}

// Leaving during a run: the terminal finishes the command and keeps its
// receipt; the closed screen logs and shows nothing.
TEST_F(ZvtTerminalFunctionsTest, LeavingDuringARun)
{
    Screen &screen = open();
    m_sim.queueBehaviour(*sim::ZvtSimBehaviour::parse("late=800"));
    screen.tap("sale");
    ASSERT_TRUE(screen.submitAmount("4,20"));
    ASSERT_TRUE(screen.busy());
    screen.dispose();
    ASSERT_TRUE(test::waitUntil([&] { return m_sim.chargeCount() == 1 && !terminal().isBusy(); }, 60s));
    test::spin(300ms);  // shows that nothing is logged or told after the dispose
    EXPECT_TRUE(screen.log().isEmpty());
    EXPECT_TRUE(messages().isEmpty()) << messages().join("\n").toStdString();
    ASSERT_TRUE(terminal().lastStatusInformation());
    EXPECT_EQ(terminal().lastStatusInformation()->receiptNumber, m_sim.journal().first().receiptNumber);
}

// A provider id that names no ZVT terminal: every function ends in a red
// snack bar and writes nothing.
TEST_F(ZvtTerminalFunctionsTest, UnknownProvider)
{
    Screen &screen = open("nope");
    EXPECT_EQ(screen.title(), "Terminal-Funktionen — nope");
    for (const char *key : {"sale", "refund", "reversal", "topUp", "totals", "endOfDay", "print"})
        runTile(screen, key, "1,00");
    const QString notFound = "✗ Provider nope nicht gefunden";
    EXPECT_EQ(messages(), (QStringList{notFound, notFound,
                                     "✗ Keine Belegnummer bekannt. Zuerst eine Zahlung in dieser Sitzung durchführen.",
                                     notFound, notFound, notFound,
                                     "✗ Kein Terminal-Beleg vorhanden. Das Terminal hat bei der letzten Transaktion "
                                     "keine Druckdaten an die Kasse übergeben."}));
    EXPECT_TRUE(screen.log().isEmpty());
    EXPECT_EQ(m_sim.connectionCount(), 0);
}

// The last terminal receipt is printed on the branch printer; without a
// printer or with one that is down the snack bar says so.
TEST_F(ZvtTerminalFunctionsTest, ReprintOnTheBranchPrinter)
{
    auto printerSim = std::make_unique<sim::PrinterSimulator>();
    sim::PrinterSimulator &printer = *printerSim;
    ASSERT_TRUE(printer.listen());
    signIn();
    QJsonObject branch = dev::jsonObject(dev::scalar(server().db(), "SELECT data FROM branches WHERE id = '/branch/1'"));
    branch.insert("printer", QJsonObject{{"ipAddress", "127.0.0.1"}, {"port", printer.port()}});
    dev::exec(server().db(), "UPDATE branches SET data = ? WHERE id = '/branch/1'",
              {dev::jsonText(branch)});

    Screen &screen = open();
    runTile(screen, "sale", "7,50");
    const QStringList lines = terminal().lastReceiptLines();
    ASSERT_FALSE(lines.isEmpty());

    // Every reprint is logged beside the terminal's runs, newest first.
    const auto lastLog = [&] {
        if (screen.log().isEmpty())
            return QStringList{"(nothing logged)"};
        const auto &e = screen.log().first();
        return QStringList{e.label, e.ok ? "ok" : "failed", e.message};
    };

    // No current branch and no printer of the device.
    runTile(screen, "print");
    ASSERT_FALSE(messages().empty()) << "the screen showed no message";
    EXPECT_EQ(messages().last(), "✗ Kein Kassendrucker konfiguriert");
    EXPECT_TRUE(printer.jobs().isEmpty());
    EXPECT_EQ(screen.log().size(), 2);
    EXPECT_EQ(lastLog(), (QStringList{"Terminal-Beleg drucken", "failed", "Kein Kassendrucker konfiguriert"}));

    context().currentBranchIdProvider().set(BranchId::from(u"1"));
    runTile(screen, "print");
    ASSERT_FALSE(messages().empty()) << "the screen showed no message";
    EXPECT_EQ(messages().last(), "✓ Terminal-Beleg gedruckt");
    ASSERT_TRUE(test::waitUntil([&] { return printer.jobs().size() == 1; }));
    const QString text = printer.jobs().first().text;
    EXPECT_TRUE(text.contains("KARTENZAHLUNG")) << text.toStdString();
    for (const QString &line : lines)
        EXPECT_TRUE(text.contains(line.trimmed())) << line.toStdString() << "\n" << text.toStdString();
    EXPECT_EQ(screen.log().size(), 3);
    EXPECT_EQ(lastLog(), (QStringList{"Terminal-Beleg drucken", "ok", QString("OK (%1 Zeilen)").arg(lines.size())}));

    // The printer gone.
    printerSim.reset();
    runTile(screen, "print");
    ASSERT_FALSE(messages().empty()) << "the screen showed no message";
    EXPECT_EQ(messages().last(), "✗ Druck fehlgeschlagen");
    EXPECT_EQ(lastLog(), (QStringList{"Terminal-Beleg drucken", "failed", "Druck fehlgeschlagen"}));
}

}  // namespace
}  // namespace velquarin
