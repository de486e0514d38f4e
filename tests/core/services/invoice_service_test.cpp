/*
 * Checks invoices in three stages: reading a JSON record, uploading pages, and polling until
 * recognition ends. The reading test works on texts alone; the others run the service against the
 * dev server, looking in its database for the stored pages and in its request record for what was
 * sent. Recognition on the server is steered through two rows of a settings table, scanPolls and
 * mode, which stay until they are overwritten, so the poll test depends on the order of its steps.
 */
#include "models/invoice.h"
#include "network/api_client.h"
#include "providers/invoice_providers.h"
#include "services/invoice_service.h"
#include "support/dev_server_fixture.h"
#include "support/log_capture.h"
#include "utils/json_reader.h"

#include "dev_json.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace velquarin {
namespace {

using namespace std::chrono_literals;

// Text that does not parse, or is no object, gives an empty object here, so a typo in a case would
// look like missing keys.
QJsonObject objectOf(const QByteArray &json) { return QJsonDocument::fromJson(json).object(); }

// Has no closing brace: each use appends its further keys, if it has some, and then the brace that
// completes the object.
const QByteArray kMinimal = R"({"id": "/invoice/7", "uploadedBy": "Anna", "branchId": "/branch/1", "uploadedAt": "x")";

TEST(InvoiceRecordsTest, ReadersAsTheServerSendsThem)
{
    struct Case {
        const char *name;
        QByteArray extra;  // keys added to a minimal invoice
        bool reads;
    };
    // Wrong kinds, missing keys and decimals in whole-number fields must throw, while a null
    // quantity is accepted. Amounts have a bound somewhere between 999999999.99 and 1e17, checked
    // here for several fields and, with the net total, for a negative value.
    const Case cases[] = {
        {"minimal", "", true},
        {"no branchId", "BRANCH", false},
        {"decimal n", R"(, "positions": [{"n": 1.5}])", false},
        {"decimal duration", R"(, "scanDurationMs": 1200.5)", false},
        {"null quantity", R"(, "positions": [{"n": 1, "quantity": null}])", true},
        {"position not an object", R"(, "positions": [3])", false},
        {"image id not a text", R"(, "imageResourceIds": ["a", 2])", false},
        {"account without code", R"(, "suggestedAccount": {"label": "x", "confidence": 0.5})", false},
        {"tax line without tax", R"(, "taxLines": [{"rate": 0.2, "net": 1}])", false},
        {"currency a number", R"(, "currency": 1)", false},
        {"flag a text", R"(, "createNewExpenseSuggested": "ja")", false},
        {"large gross", R"(, "totalGross": 999999999.99)", true},
        {"gross 1e17", R"(, "totalGross": 1e17)", false},
        {"net -1e17", R"(, "totalNet": -1e17)", false},
        {"unit price 1e17", R"(, "positions": [{"n": 1, "unitPriceNet": 1e17}])", false},
        {"line total 1e17", R"(, "positions": [{"n": 1, "lineTotalNet": 1e17}])", false},
        {"tax line tax 1e17", R"(, "taxLines": [{"rate": 0.2, "net": 1, "tax": 1e17}])", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray json = kMinimal + c.extra + "}";
        // BRANCH is a marker, not JSON: a key cannot be taken out by appending, so the whole text
        // is replaced.
        if (c.extra == "BRANCH")
            json = R"({"id": "/invoice/7", "uploadedBy": "Anna", "uploadedAt": "x"})";
        if (c.reads)
            EXPECT_NO_THROW(Invoice::fromJson(objectOf(json)));
        else
            EXPECT_THROW(Invoice::fromJson(objectOf(json)), JsonFormatError);
    }
    const Invoice full = Invoice::fromJson(objectOf(kMinimal + R"(, "status": "awaiting-confirmation",
        "imageResourceIds": ["a", "b"], "positions": [{"n": 2, "quantity": null, "priceDeltaPct": -4}],
        "suggestedAccount": {"code": "5010", "label": "Wareneinsatz", "confidence": 0.875}, "scanDurationMs": 12345})"));
    EXPECT_EQ(full.status, InvoiceStatus::AwaitingConfirmation);
    EXPECT_EQ(full.imageResourceIds.size(), 2);
    ASSERT_FALSE(full.positions.empty()) << "the invoice has no position";
    EXPECT_EQ(full.positions[0].quantity, 0);
    EXPECT_EQ(full.positions[0].priceDeltaPct, -4);
    EXPECT_EQ(full.suggestedAccount->label, "Wareneinsatz");
    EXPECT_EQ(full.scanDurationMs, 12345);
    EXPECT_EQ(full.shortId(), "7");

    struct Status {
        const char *text;
        InvoiceStatus status;
        bool pending;
    };
    // The capitalised "Scanning" and the empty text are not recognised and give Unknown, which
    // does not count as pending.
    const Status statuses[] = {{"uploaded", InvoiceStatus::Uploaded, true},
                               {"extracted", InvoiceStatus::Extracted, true},
                               {"awaiting-confirmation", InvoiceStatus::AwaitingConfirmation, false},
                               {"rejected", InvoiceStatus::Rejected, false},
                               {"Scanning", InvoiceStatus::Unknown, false},
                               {"", InvoiceStatus::Unknown, false}};
    for (const Status &s : statuses) {
        EXPECT_EQ(invoiceStatusFromString(s.text), s.status) << s.text;
        EXPECT_EQ(isPending(invoiceStatusFromString(s.text)), s.pending) << s.text;
    }
    EXPECT_EQ(shortInvoiceId("/invoice/abc"), "abc");
    EXPECT_EQ(shortInvoiceId("abc"), "abc");
    EXPECT_EQ(shortInvoiceId("/rechnung/abc"), "/rechnung/abc");
}

class InvoiceServiceTest : public test::DevServerTest {
protected:
    void SetUp() override
    {
        DevServerTest::SetUp();
        server().recordRequests();
        ApiConfig::runtimeBaseUrl = server().baseUrl();
        // Asks again after 20 ms and gives up after 1000 ms, which keeps the time-out case short;
        // that limit is the "1s" in its message.
        service().setPollTiming(20ms, 1000ms);
    }
    // Pages share one name and differ only in their bytes, "JPEG-1", "JPEG-2" and so on, so their
    // order can be read from the bytes.
    static std::vector<UploadPage> pages(int n, const QString &name = "seite.jpg")
    {
        std::vector<UploadPage> out;
        for (int k = 1; k <= n; ++k)
            out.push_back({QByteArray("JPEG-") + QByteArray::number(k), name});
        return out;
    }
    QString upload(std::vector<UploadPage> p)
    {
        return test::await(service().uploadInvoice(BranchId::from(u"/branch/1"), std::move(p), "Anna Berger"));
    }
    QSqlQuery storedPages(const QString &id)
    {
        return dev::exec(server().db(),
                         "SELECT file_name, content_type, bytes FROM qv_pages WHERE invoice_id = ? ORDER BY position", {id});
    }
    void setMode(const QString &key, const QString &value)
    {
        // Written straight into the server's database, so switching a mode adds no request to
        // fetches().
        dev::exec(server().db(), "INSERT OR REPLACE INTO qv_settings(key, value) VALUES (?, ?)", {key, value});
    }
    // Counts whatever was recorded, uploads and rescans included, so a test clears the record
    // before the calls it wants to count.
    int fetches() { return int(server().received().size()); }

    InvoiceService &service() { return invoiceServiceProvider(context()); }
};

TEST_F(InvoiceServiceTest, UploadSendsEveryPageInOrderOrNothing)
{
    // No page and nine pages are refused before anything is sent; one and eight, sent below, are
    // the ends of the accepted range.
    EXPECT_THROW(upload({}), std::invalid_argument);
    EXPECT_THROW(upload(pages(9)), std::invalid_argument);
    EXPECT_TRUE(server().received().isEmpty());

    for (int n : {1, 8}) {
        const QString id = upload(pages(n));
        EXPECT_TRUE(id.startsWith("/invoice/"));
        QSqlQuery q = storedPages(id);
        int k = 0;
        while (q.next()) {
            ++k;
            EXPECT_EQ(q.value(0).toString(), "seite.jpg");  // equal names kept apart
            EXPECT_EQ(q.value(2).toByteArray(), QByteArray("JPEG-") + QByteArray::number(k));
        }
        EXPECT_EQ(k, n);
    }
}

TEST_F(InvoiceServiceTest, PageBytesNeverReachTheLog)
{
    test::LogCapture log;
    // Debug output is switched on for these names so that the check also covers what they log in
    // detail. The logged 15 and 16 are the lengths of the two page texts.
    test::DebugLogging debug({"InvoiceService", "ApiClient", "HttpClient"});
    upload({{QByteArray("GEHEIME-SEITE-1"), "a.jpg"}, {QByteArray("GEHEIME-SEITE-22"), "b.jpg"}});
    EXPECT_TRUE(log.contains("Uploading 2 pages, bytes: 15, 16")) << log.joined().toStdString();
    EXPECT_FALSE(log.contains("GEHEIME")) << log.joined().toStdString();
}

TEST_F(InvoiceServiceTest, ContentTypesAndNames)
{
    struct Case {
        const char *name;
        const char *sent;
        const char *type;
    };
    // The folder part goes with either kind of slash, and quotes and line breaks are dropped while
    // the rest stays, umlauts included. When nothing is left, as with "/tmp/", the name becomes
    // "page-1.jpg". The type follows the ending regardless of case; without an ending it is
    // image/jpeg.
    const Case cases[] = {
        {"SCAN.PNG", "SCAN.PNG", "image/png"},
        {"a.jpeg", "a.jpeg", "image/jpeg"},
        {"ohne-endung", "ohne-endung", "image/jpeg"},
        {"lieferschein.pdf", "lieferschein.pdf", "application/pdf"},
        {"/home/kasse/Bilder/rechnung.jpg", "rechnung.jpg", "image/jpeg"},
        {"C:\\Bilder\\beleg.png", "beleg.png", "image/png"},
        {"a\"b.jpg", "ab.jpg", "image/jpeg"},
        {"zeile\r\nX-Evil: 1.jpg", "zeileX-Evil: 1.jpg", "image/jpeg"},
        {"Lieferschein Müller.jpg", "Lieferschein Müller.jpg", "image/jpeg"},
        {"", "page-1.jpg", "image/jpeg"},
        {"/tmp/", "page-1.jpg", "image/jpeg"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString id = upload({{"bytes", QString::fromUtf8(c.name)}});
        QSqlQuery q = storedPages(id);
        ASSERT_TRUE(q.next());
        EXPECT_EQ(q.value(0).toString(), QString::fromUtf8(c.sent));
        EXPECT_EQ(q.value(1).toString(), c.type);
    }
}

TEST_F(InvoiceServiceTest, UploadAnswersThatAreNoInvoiceId)
{
    struct Case {
        dev::DevReply reply;
        const char *error;
    };
    // The id must be a text that is not empty; the number 7 gets the same message as the empty
    // text. An answer that is no object is quoted in the error.
    const Case cases[] = {
        {dev::DevReply::json(QJsonObject{{"invoiceId", ""}}), "upload response missing invoiceId"},
        {dev::DevReply::json(QJsonObject{{"invoiceId", 7}}), "upload response missing invoiceId"},
        {dev::DevReply::json(QJsonArray{1}), "unexpected upload response shape: [1]"},
    };
    for (const Case &c : cases) {
        server().injectReply("POST", "/api/qv/invoices/upload", c.reply);
        try {
            upload(pages(1));
            ADD_FAILURE() << "accepted";
        } catch (const JsonFormatError &e) {
            EXPECT_EQ(e.message(), c.error);
        }
    }
}

TEST_F(InvoiceServiceTest, PollWaitsForRecognition)
{
    setMode("scanPolls", "2");
    const QString id = upload(pages(2));
    // The upload was recorded too, so it is cleared away first. With scanPolls at 2, two fetches
    // find the invoice still pending and the third ends the poll, hence the 3 below.
    server().clearReceived();
    const Invoice ready = test::await(service().pollInvoiceUntilReady(shortInvoiceId(id)));
    EXPECT_EQ(ready.status, InvoiceStatus::AwaitingConfirmation);
    EXPECT_EQ(fetches(), 3);
    ASSERT_FALSE(server().received().empty()) << "the till sent no request";
    EXPECT_EQ(server().received()[0].path, "/api/qv/invoices/" + shortInvoiceId(id));
    ASSERT_FALSE(ready.positions.empty());
    EXPECT_TRUE(ready.positions[0].suggestedWarehouseId->startsWith("/warehouse/"));

    // A rescan starts recognition again.
    test::await(service().rescanInvoice(id));
    EXPECT_EQ(test::await(service().getInvoice(id)).status, InvoiceStatus::Scanning);

    // Rejected at once: one request.
    setMode("mode", "rejected");
    server().clearReceived();
    // With no scan rounds to wait for, the very first fetch already carries the final status.
    setMode("scanPolls", "0");
    const Invoice rejected = test::await(service().pollInvoiceUntilReady(id));
    EXPECT_EQ(rejected.status, InvoiceStatus::Rejected);
    EXPECT_EQ(fetches(), 1);

    // Never ready: the time-out names the id as passed.
    setMode("mode", "never");
    try {
        test::await(service().pollInvoiceUntilReady(id));
        ADD_FAILURE() << "no time-out";
    } catch (const InvoicePollTimeout &e) {
        EXPECT_EQ(QString::fromUtf8(e.what()), "invoice " + id + " still pending after 1s");
    }

    // A failed fetch ends the poll at once.
    server().clearReceived();
    setMode("mode", "ready");
    // The reply is used up by the poll's single fetch: the getInvoice() below gets the malformed
    // answer, not this 500. The path holds the short id although the poll is given the full one.
    server().injectReply("GET", "/api/qv/invoices/" + shortInvoiceId(id), dev::DevReply::error(500, "kaputt"));
    EXPECT_THROW(test::await(service().pollInvoiceUntilReady(id)), ApiError);
    EXPECT_EQ(fetches(), 1);
    setMode("mode", "malformed");
    EXPECT_THROW(test::await(service().getInvoice(id)), JsonFormatError);
}

}  // namespace
}  // namespace velquarin
