/*
 * Follows a waiter key from raw serial bytes to a signed-in member of staff, using a
 * pseudo-terminal as the reader and a local development server for settings and key lookups. The
 * first tests hand bytes or a scripted port straight to the reader classes; the controller tests
 * write to the terminal and watch the sign-in state. Events arrive through the Qt event loop, so a
 * test must process events or wait before it compares. Settings are rows in the server's database,
 * and a service has to start for a branch before it resolves keys.
 */
#include "services/waiter/addimat_controller.h"
#include "services/waiter/addimat_reader_service.h"

#include "auth/auth_notifier.h"
#include "config/api_config.h"
#include "network/api_client.h"
#include "support/pty_pair.h"
#include "support/dev_server_fixture.h"
#include "support/http_relay.h"
#include "support/log_capture.h"
#include "support/tcp_peers.h"
#include "utils/json_reader.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QUrlQuery>

#include <gtest/gtest.h>

namespace velquarin {
namespace {

using namespace std::chrono_literals;
using test::await;
using test::waitUntil;

class AddimatTest : public test::DevServerTest {
protected:
    void SetUp() override
    {
        DevServerTest::SetUp();
        // A failed ASSERT leaves SetUp here, so no settings row is written with the path of an
        // invalid terminal.
        ASSERT_TRUE(m_device.isValid());
        // The demo branch's reader is this test's pseudo-terminal.
        setSettings("/branch/1", {{"isActive", true}, {"portName", m_device.slavePath()}, {"logoutOnRemove", true}});
    }

    // Writes past the server's routes, straight into its table. The object is stored whole as one
    // JSON text, so a key left out is absent for the service and falls back to its default instead
    // of keeping an earlier value.
    void setSettings(const QString &branch, const QJsonObject &settings)
    {
        dev::exec(server().db(), QStringLiteral("INSERT OR REPLACE INTO waiter_key_settings(branch_id, data) VALUES (?, ?)"),
                  {branch, QString::fromUtf8(QJsonDocument(settings).toJson(QJsonDocument::Compact))});
    }

    // The events the service tells, as "K:<id>" and "R".
    QStringList &record(AddimatReaderService &service)
    {
        // The service is both sender and context, so the connection ends with it, while the list
        // belongs to the fixture and outlives the services that tests create locally.
        QObject::connect(&service, &AddimatReaderService::keyRead, &service,
                         [this](const QString &id) { m_events << "K:" + id; });
        QObject::connect(&service, &AddimatReaderService::removed, &service, [this] { m_events << "R"; });
        return m_events;
    }

    test::PtyPair m_device;
    // Shared by all services a test records, so a test with several services or rounds clears it
    // before each comparison.
    QStringList m_events;
};

// The telegram cutter: byte chunks in, key and removal events out.
TEST_F(AddimatTest, TelegramsEndAtEveryOut)
{
    // The row differs from /branch/1 in logoutOnRemove, which is what this test needs. It can stay
    // inactive because the bytes come through takeBytes and no port is opened.
    setSettings("/branch/9", {{"isActive", false}, {"logoutOnRemove", false}});
    struct Case {
        const char *what;
        QList<QByteArray> chunks;
        QStringList withLogout;     // logoutOnRemove on
        QStringList withoutLogout;  // and off
    };
    // The rows run in order through one service and depend on it: "split key" leaves "1234O"
    // pending, and "UT" in the next row completes K:1234. In "ROUTE7OUT" the first OUT closes "R"
    // and the second closes "E7". After " OUT  " two blanks stay pending and are trimmed from the
    // "5" that follows. The byte 0xff is no valid UTF-8 and turns into U+FFFD.
    const QList<Case> cases{
        {"split key", {"12", "34O"}, {}, {}},
        {"split key, last part", {"UT"}, {"K:1234"}, {"K:1234"}},
        {"lower case keeps the key's case", {"ab12out"}, {"K:ab12"}, {"K:ab12"}},
        {"mixed case", {"77Out"}, {"K:77"}, {"K:77"}},
        {"removal with blanks", {" OUT  ", "5OUT"}, {"R", "K:5"}, {"K:5"}},
        {"every OUT ends a telegram", {"ROUTE7OUT"}, {"K:R", "K:E7"}, {"K:R", "K:E7"}},
        {"two removals", {"OUTOUT"}, {"R", "R"}, {}},
        {"two keys in one read", {"5OUT6OUT"}, {"K:5", "K:6"}, {"K:5", "K:6"}},
        {"bytes above 127", {"1\xff" "2OUT"}, {QStringLiteral("K:1\uFFFD2")}, {QStringLiteral("K:1\uFFFD2")}},
        {"text kept for the next read", {"1234", "", "OUT"}, {"K:1234"}, {"K:1234"}},
    };
    for (const bool logout : {true, false}) {
        AddimatReaderService service(context().apiClient());
        await(service.loadSettings(BranchId::from(logout ? u"/branch/1" : u"/branch/9")));
        // Stops the test if the wrong settings were loaded, since each row below would then be
        // compared with the wrong column.
        ASSERT_EQ(service.settings().logoutOnRemove, logout);
        record(service);
        for (const Case &c : cases) {
            SCOPED_TRACE(c.what);
            m_events.clear();
            for (const QByteArray &chunk : c.chunks) {
                const qsizetype before = m_events.size();
                service.takeBytes(chunk);
                // Told after the step that read them, never inside it.
                EXPECT_EQ(m_events.size(), before);
                // Delivers what takeBytes queued; without this the list would still be empty at
                // the comparison after the loop.
                QCoreApplication::processEvents();
            }
            EXPECT_EQ(m_events, logout ? c.withLogout : c.withoutLogout);
        }
    }

    // A line break anywhere in "1234\r\nOUT", read in two parts.
    const QByteArray telegram = "1234\r\nOUT";
    AddimatReaderService service(context().apiClient());
    record(service);
    // The telegram has 9 bytes, so split runs from 0 to 9 and the two ends hand over one empty
    // part. Split 5 falls between CR and LF, split 7 between "O" and "UT". Each round ends with
    // OUT, so nothing is pending when the next begins and one service serves all rounds.
    for (int split = 0; split <= telegram.size(); ++split) {
        m_events.clear();
        service.takeBytes(telegram.left(split));
        service.takeBytes(telegram.mid(split));
        QCoreApplication::processEvents();
        EXPECT_EQ(m_events, QStringList{"K:1234"}) << split;
    }
}

// Noise that no "OUT" ends is not kept without end; a telegram after it
// is still read.
TEST_F(AddimatTest, PendingTextIsBounded)
{
    AddimatReaderService service(context().apiClient());
    record(service);
    service.takeBytes(QByteArray(100000, 'x'));
    EXPECT_LE(service.pendingTextSize(), AddimatReaderService::kMaxPendingText);
    // Closes what is left of the noise as one telegram, which is why two events are expected
    // below. Its text depends on the bound, so only the second event is compared by content.
    service.takeBytes("OUT");
    service.takeBytes("12");
    service.takeBytes("34OUT");
    QCoreApplication::processEvents();
    ASSERT_EQ(m_events.size(), 2);
    EXPECT_EQ(m_events.last(), "K:1234");
}

// A port that fails is a lost device, told once however many ticks follow:
// a negative waiting count (libserialport's answer for an unplugged
// reader) and a failing read alike.
TEST_F(AddimatTest, AFailingPortIsALostDeviceToldOnce)
{
    // A scripted port that fails at one of two places. With readFails off, the count of waiting
    // bytes is already negative; with it on, the count promises 3 bytes, so the reader goes on to
    // read(), which throws.
    struct FailingPort : SerialPortBackend {
        bool readFails = false;
        int *queries = nullptr;
        int bytesWaiting() override
        {
            ++*queries;
            return readFails ? 3 : -1;
        }
        QByteArray read(int, int) override { throw std::runtime_error("sp_blocking_read: Input/output error"); }
    };
    for (const bool readFails : {false, true}) {
        SCOPED_TRACE(readFails);
        SerialReaderImpl reader;
        // At 2 ms a tick, the 50 ms spin below covers up to about 25 polls of the failed port,
        // enough for a repeated report to show.
        reader.setPollInterval(2ms);
        int queries = 0;
        QStringList errors;
        auto port = std::make_unique<FailingPort>();
        port->readFails = readFails;
        port->queries = &queries;
        // Hands the port over directly instead of going through open(), so neither a device nor a
        // port name is needed.
        reader.adopt(std::move(port), [](const QByteArray &) {}, [&](const QString &e) { errors << e; });
        ASSERT_TRUE(waitUntil([&] { return !errors.isEmpty(); }));
        test::spin(50ms);  // shows that no second error comes
        EXPECT_EQ(errors.size(), 1) << errors.join(" | ").toStdString();
    }
}

TEST_F(AddimatTest, SettingsDefaultsAndFailures)
{
    // Parses without server or service, so that defaults and type errors are seen on the parser
    // alone.
    const auto read = [](const char *json) { return AddimatSettings::fromJson(QJsonDocument::fromJson(json).object()); };
    const AddimatSettings onlyActive = read(R"({"isActive": true})");
    EXPECT_TRUE(onlyActive.isActive);
    EXPECT_EQ(onlyActive.portName, "COM3");
    EXPECT_EQ(onlyActive.baudRate, 9600);
    EXPECT_FALSE(onlyActive.logoutOnRemove);
    // The fraction is cut off, not rounded: 19200.7 gives 19200, where rounding would give 19201.
    // A null portName is accepted, while a value of the wrong type, as below, throws.
    EXPECT_EQ(read(R"({"baudRate": 19200.7, "portName": null})").baudRate, 19200);
    EXPECT_THROW(read(R"({"isActive": "yes"})"), JsonFormatError);

    test::LogCapture log;
    AddimatReaderService service(context().apiClient());
    EXPECT_EQ(service.lastDiagnostic(), "Addimat noch nicht gestartet");
    // SetUp stored an active row for this branch, so the refusal below comes from the failed
    // request and not from the settings.
    server().injectReply("GET", "/api/waiter-keys/settings", dev::DevReply::error(500, "kaputt"));
    EXPECT_FALSE(await(service.start(BranchId::from(u"/branch/1"))));
    EXPECT_FALSE(service.settings().isActive);
    EXPECT_EQ(service.lastDiagnostic(), "Addimat inaktiv für Branch (Backoffice: Anbindung nicht aktiviert oder "
                                        "falsche Filiale). branchId=/branch/1");
    EXPECT_TRUE(log.contains("[Addimat] loadSettings failed: "));
    // The branch is remembered although its settings could not be loaded.
    EXPECT_EQ(service.branchId(), BranchId::from(u"/branch/1"));

    // Status 200 with a text where a boolean belongs. The log tells the two causes apart: "failed"
    // for an error status, "error" for an answer that cannot be read.
    server().injectReply("GET", "/api/waiter-keys/settings",
                         dev::DevReply{200, R"({"isActive": true, "logoutOnRemove": "ja"})", "application/json"});
    EXPECT_FALSE(await(service.start(BranchId::from(u"/branch/1"))));
    EXPECT_TRUE(log.contains("[Addimat] loadSettings error: "));

    setSettings("/branch/1", {{"isActive", true}, {"portName", "/dev/ttyVQ-none"}});
    // Both injected replies are used up, so this start reads the row just stored and gets as far
    // as opening the port.
    EXPECT_FALSE(await(service.start(BranchId::from(u"/branch/1"))));
    EXPECT_FALSE(service.isRunning());
    EXPECT_TRUE(service.lastDiagnostic().startsWith(
        "Port /dev/ttyVQ-none konnte nicht geöffnet werden (belegt? falscher Port?). Verfügbar: "));
    // The list depends on the machine, so the message's end is compared with what the service
    // itself lists, or "(keine)" when that is empty.
    const QStringList ports = service.availablePorts();
    EXPECT_TRUE(service.lastDiagnostic().endsWith(ports.isEmpty() ? "(keine)" : ports.join(", ")));
}

TEST_F(AddimatTest, ResolveKeyAnswers)
{
    AddimatReaderService service(context().apiClient());
    EXPECT_FALSE(await(service.resolveKey("1234")));  // never started: nothing asked
    EXPECT_TRUE(server().received("GET", "/api/waiter-keys/resolve").isEmpty());
    ASSERT_TRUE(await(service.start(BranchId::from(u"/branch/1"))));

    // The blanks around the id do not keep the lookup from finding the member.
    const auto known = await(service.resolveKey(" 1234 "));
    ASSERT_TRUE(known);
    EXPECT_EQ(known->staffId, StaffId::from(u"/staff/1"));
    EXPECT_EQ(known->fullName(), "Anna Berger");

    test::LogCapture log;
    EXPECT_FALSE(await(service.resolveKey("0000")));  // 404: no log line
    EXPECT_FALSE(log.contains("resolveKey"));

    // Injects one 200 answer and asks once. The key stays the same, so the differences below come
    // from the body alone.
    const auto reply = [&](const char *json) {
        server().injectReply("GET", "/api/waiter-keys/resolve", dev::DevReply{200, json, "application/json"});
        return await(service.resolveKey("1234"));
    };
    // A staffId is enough for a result; missing names give an empty full name. Without a staffId,
    // with a null one, or with a number among the branches, there is no result.
    const auto nameless = reply(R"({"staffId": "/staff/9"})");
    ASSERT_TRUE(nameless);
    EXPECT_EQ(nameless->fullName(), "");
    EXPECT_FALSE(reply(R"({"firstName": "Anna"})"));
    EXPECT_FALSE(reply(R"({"staffId": null})"));
    EXPECT_FALSE(reply(R"({"staffId": "/staff/1", "branches": [1]})"));
    EXPECT_TRUE(log.contains("[Addimat] resolveKey error: "));
    server().injectReply("GET", "/api/waiter-keys/resolve", dev::DevReply::error(500, "kaputt"));
    EXPECT_FALSE(await(service.resolveKey("1234")));
    EXPECT_TRUE(log.contains("[Addimat] resolveKey failed: "));

    // A key id cannot add parameters or change the path.
    server().clearReceived();
    // Put into the query unescaped, "&" would begin a second branchId and "#" would cut off the
    // rest. The checks below want the whole text back as keyId and exactly one branchId, that of
    // the started branch.
    const QString odd = QStringLiteral("12&branchId=/branch/2#x");
    EXPECT_FALSE(await(service.resolveKey(odd)));
    const auto sent = server().received("GET", "/api/waiter-keys/resolve");
    ASSERT_EQ(sent.size(), 1);
    const QUrlQuery query(sent[0].query);
    EXPECT_EQ(query.queryItemValue("keyId", QUrl::FullyDecoded), odd);
    EXPECT_EQ(query.allQueryItemValues("branchId", QUrl::FullyDecoded), QStringList{"/branch/1"});
}

class AddimatControllerTest : public AddimatTest {
protected:
    void SetUp() override
    {
        // Runs first because it starts the server that the login needs and stores the settings
        // that name the terminal.
        AddimatTest::SetUp();
        await(context().authNotifier().login("demo", "demo1234"));
        await(context().authNotifier().selectBranch(BranchId::from(u"/branch/1")));
    }
    AddimatController &controller() { return context().addimatController(); }
    // The signed-in member as the till stores him.
    std::optional<QString> staff()
    {
        const auto &id = context().authNotifier().state().selectedStaffId;
        return id ? std::optional(id->toServer()) : std::nullopt;
    }
    // Compares the controller's latest key event. An unknown key and a pulled one both have no
    // resolution and differ by the id: "0000" against an empty text.
    bool eventIs(const QString &keyId, const std::optional<QString> &staffId)
    {
        const auto &s = controller().state();
        const auto resolved = s && s->resolution ? std::optional(s->resolution->staffId.toServer()) : std::nullopt;
        return s && s->keyId == keyId && resolved == staffId;
    }
};

TEST_F(AddimatControllerTest, KeysSignStaffInAndOut)
{
    test::LogCapture log;
    ASSERT_TRUE(await(controller().startForBranch(BranchId::from(u"/branch/1"))));
    // The CR and LF after OUT stay behind as the beginning of the next telegram; the event for
    // "0000" below shows that they do not end up in its id.
    ASSERT_TRUE(m_device.send("1234OUT\r\n"));
    ASSERT_TRUE(waitUntil([&] { return staff() == "/staff/1"; }));
    EXPECT_TRUE(eventIs("1234", "/staff/1"));
    EXPECT_TRUE(log.contains("[Addimat] Bediener Anna Berger angemeldet"));

    ASSERT_TRUE(m_device.send("0000OUT"));
    ASSERT_TRUE(waitUntil([&] { return eventIs("0000", std::nullopt); }));
    // An unknown key is told as an event but leaves the signed-in member in place.
    EXPECT_EQ(staff(), "/staff/1");
    EXPECT_TRUE(log.contains("[Addimat] Unbekannter Stift: 0000"));
    EXPECT_FALSE(log.contains("resolveKey"));

    ASSERT_TRUE(m_device.send("OUT\r\n"));
    ASSERT_TRUE(waitUntil([&] { return !staff(); }));
    EXPECT_TRUE(eventIs("", std::nullopt));
    EXPECT_TRUE(log.contains("[Addimat] Stift gezogen — Bediener abgemeldet"));

    // A second start for the running branch loads nothing again; after a
    // stop the next start does.
    ASSERT_TRUE(await(controller().startForBranch(BranchId::from(u"/branch/1"))));
    EXPECT_EQ(server().received("GET", "/api/waiter-keys/settings").size(), 1);
    await(controller().stop());
    EXPECT_FALSE(context().addimatReaderService().isRunning());
    ASSERT_TRUE(await(controller().startForBranch(BranchId::from(u"/branch/1"))));
    EXPECT_EQ(server().received("GET", "/api/waiter-keys/settings").size(), 2);

    // An unplugged reader counts as a pulled key.
    ASSERT_TRUE(m_device.send("5678OUT"));
    ASSERT_TRUE(waitUntil([&] { return staff() == "/staff/2"; }));
    m_device.closeOwnSlave();
    m_device.closeMaster();
    ASSERT_TRUE(waitUntil([&] { return !staff(); }));
    EXPECT_TRUE(log.contains("[Addimat] serial error (Port verloren?): "));
}

TEST_F(AddimatControllerTest, InactiveBranchListensToNothing)
{
    EXPECT_FALSE(await(controller().startForBranch(BranchId::from(u"/branch/2"))));
    EXPECT_EQ(controller().lastDiagnostic(), "Addimat inaktiv für Branch (Backoffice: Anbindung nicht aktiviert oder "
                                             "falsche Filiale). branchId=/branch/2");
    ASSERT_TRUE(m_device.send("1234OUT"));
    // The bytes are offered twice: through the terminal, which nobody reads, and straight to the
    // service, past the port. Neither may lead to an event.
    context().addimatReaderService().takeBytes("1234OUT");
    test::spin(200ms);  // shows that nobody is signed in
    EXPECT_FALSE(controller().state());
    EXPECT_FALSE(staff());
}

// The newest key event decides, whatever order the lookups finish in.
TEST_F(AddimatControllerTest, ALateLookupChangesNothing)
{
    ASSERT_TRUE(await(controller().startForBranch(BranchId::from(u"/branch/1"))));
    // Kept because the base URL is shared by the whole process, while the relay ends with this
    // test; the last line puts it back.
    const QString standIn = server().baseUrl();
    // Key A's lookup is answered and its answer held on the way back until
    // what follows it is done.
    test::HttpRelay relay(server().port());
    // Set after the start, so the settings were loaded directly and the lookups from here on pass
    // through the relay.
    ApiConfig::runtimeBaseUrl = relay.url();
    const QByteArray lookupOfA = "keyId=1234";
    const auto holdBack = [&](const QByteArray &telegram) {
        relay.holdNextAnswer(lookupOfA);
        ASSERT_TRUE(m_device.send(telegram));
        ASSERT_TRUE(waitUntil([&] { return relay.held() == 1; }));
    };
    // Remembers the count before the release, because the second half starts with the first half's
    // answer already delivered. A higher count proves that the late answer reached the till.
    const auto letGo = [&] {
        const int answered = relay.delivered(lookupOfA);
        relay.releaseHeld();
        ASSERT_TRUE(waitUntil([&] { return relay.delivered(lookupOfA) > answered; }));
        test::spin(300ms);  // shows that the late answer changes nothing
    };

    // Key A pulled, key B inserted: B stays signed in.
    holdBack("1234OUT");
    // Removal and key B in one write. The relay holds back answers for keyId=1234 alone, so B's
    // lookup overtakes A's.
    ASSERT_TRUE(m_device.send("OUT5678OUT"));
    ASSERT_TRUE(waitUntil([&] { return staff() == "/staff/2"; }));
    letGo();
    EXPECT_EQ(staff(), "/staff/2");
    EXPECT_TRUE(eventIs("5678", "/staff/2"));

    // Key A pulled while its lookup runs: nobody is signed in afterwards.
    holdBack("1234OUT");
    // Member 2 is still signed in from the first half, so the wait below sees a real sign-out.
    ASSERT_TRUE(m_device.send("OUT"));
    ASSERT_TRUE(waitUntil([&] { return !staff(); }));
    letGo();
    EXPECT_FALSE(staff());
    EXPECT_TRUE(eventIs("", std::nullopt));
    ApiConfig::runtimeBaseUrl = standIn;
}

}  // namespace
}  // namespace velquarin
