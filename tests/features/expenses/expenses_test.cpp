/*
 * Exercises the expenses screen end to end against a local test server: amount parsing, PIN
 * confirmation, saving, repeated saves, payment methods and receipt photos. The fixture signs a
 * staff member in, opens the screen state, ties the form to it and waits for the payment methods.
 * A test then queues PIN keys, picker images or server replies, awaits a screen action and
 * compares toasts, form fields, recorded requests and database rows. Queued answers have to be in
 * place before the action that uses them, and toasts and counters pile up until a test clears
 * them.
 */
#include "expenses/presentation/expense_form_part.h"
#include "expenses/presentation/expenses_screen_state.h"

#include "models/expense.h"
#include "network/api_client.h"
#include "providers/closing_providers.h"
#include "screen/app_scope.h"
#include "support/log_capture.h"
#include "support/recording_image_picker.h"
#include "support/pin_answers.h"
#include "support/screen_state_fixture.h"
#include "support/signed_in_till.h"
#include "toast/toasts.h"

#include "dev_json.h"

#include <QBuffer>
#include <QJsonArray>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace velquarin {
namespace {

using namespace std::chrono_literals;
using Screen = ExpensesScreenState;

// Comma and dot both work as the decimal separator, with one or two decimals and blanks around the
// number allowed. A thousands separator is refused instead of guessed, because "1.234" could mean
// two very different sums. Zero, signs and exponents are refused as well.
TEST(ExpenseAmountTest, OnlyWhatWasTypedIsAnAmount)
{
    struct Case {
        const char *text;
        // Empty when the text is refused. In the table a value goes with an empty error and a
        // missing value with a message, so the reader and the error text have to agree on each
        // input.
        std::optional<double> value;
        const char *error;
    };
    const Case cases[] = {
        {"12,50", 12.5, ""},
        {"12.5", 12.5, ""},
        {"0,01", 0.01, ""},
        {" 5 ", 5.0, ""},
        {"0", std::nullopt, "Ungültiger Betrag"},
        {"0,00", std::nullopt, "Ungültiger Betrag"},
        {"-3", std::nullopt, "Ungültiger Betrag"},
        {"1.234,56", std::nullopt, "Ungültiger Betrag"},
        {"1.234", std::nullopt, "Ungültiger Betrag"},  // neither 1,234 € nor 1.234 €
        {"12,345", std::nullopt, "Ungültiger Betrag"},
        {"1e3", std::nullopt, "Ungültiger Betrag"},
        {"inf", std::nullopt, "Ungültiger Betrag"},
        {"5,", std::nullopt, "Ungültiger Betrag"},
        {",5", std::nullopt, "Ungültiger Betrag"},
        {"1 000", std::nullopt, "Ungültiger Betrag"},
        {"", std::nullopt, "Bitte Betrag eingeben"},
        {"  ", std::nullopt, "Bitte Betrag eingeben"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        // Exact comparison of doubles is intended: "0,01" has to give the same double as the
        // literal 0.01, so parsing must not add a rounding error of its own.
        EXPECT_EQ(readExpenseAmount(c.text), c.value);
        EXPECT_EQ(expenseAmountError(c.text), c.error);
    }
}

// Shared setup for the screen tests. One form, one picker and one set of PIN answers serve a whole
// test, even when it opens several screens one after another.
class ExpensesTest : public test::ScreenStateTest<Screen> {
protected:
    void SetUp() override
    {
        // The base class goes first, since the lines below use its server, context and scope.
        ScreenStateTest::SetUp();
        // Without recording, saves() would have nothing to read.
        server().recordRequests();
        auto picker = std::make_unique<test::RecordingImagePicker>();
        // The raw pointer is taken before the move hands ownership to the context. It lets tests
        // queue answers and stays usable as long as the context keeps this picker.
        this->picker = picker.get();
        context().setImagePicker(std::move(picker));
        pins = std::make_unique<test::PinAnswers>(*m_scope);
        // Default for tests that don't care about the PIN; PinCases replaces it for each case.
        answerPinsWith("1111");
        ASSERT_TRUE(dir.isValid());
    }

    // Digits are the PIN to type, "c" cancels the dialog, and an empty string is used where no
    // dialog is expected.
    void answerPinsWith(const QString &keys) { pins->answerWith(keys); }

    // The branch as the route carries it: the bare key.
    Screen &openExpenses(const QString &staff = "/staff/1", const QString &branchId = "1")
    {
        // The session carries the full id "/branch/1" while the screen gets the bare "1". The
        // saved body is expected to hold the full form again.
        test::signInAsStaff(*m_scope, "/branch/1", staff);
        return showExpenses(branchId);
    }
    // Opens the screen on the till as it is.
    Screen &showExpenses(const QString &branchId = "1")
    {
        // The form outlives the screens of a test, so it is pointed at the new screen on each
        // opening, before that screen is used.
        Screen &screen = openScreen([&](Screen &s) {
            s.setBranchId(branchId);
            form.setScreen(&s);  // as ExpensesScreen.qml declares it
        });
        AsyncValue<std::vector<ExpensePaymentMethod>> &methods = context().expensePaymentMethodsProvider();
        // Loaded, and the screen has taken the methods (its own await resumes
        // after the provider's).
        EXPECT_TRUE(test::waitUntil([&] {
            // Three ways to be done: the load failed, it gave no value, or the screen shows as
            // many rows as the provider holds. Checking isLoading() alone could return before the
            // rows are there. The cast avoids comparing signed with unsigned.
            return !methods.isLoading() &&
                   (methods.hasError() || !methods.value() ||
                    screen.paymentMethodRows().size() == static_cast<qsizetype>(methods.value()->size()));
        }));
        return screen;
    }

    // Enters the PIN and fills the form with what must be entered.
    void confirmAndFill(Screen &screen)
    {
        // The ASSERT below leaves this helper only, not the calling test, which carries on with an
        // unfilled form. The payment method isn't set here, so after a successful save the caller
        // has to choose one itself.
        test::await(screen.confirmPin());
        ASSERT_TRUE(screen.pinConfirmed());
        form.setDescription("Mineralwasser 24x0,5l");
        form.setAmount("12,50");
    }

    // A picture file of `size` in the test's folder.
    QString pictureFile(QSize size, const char *format = "PNG")
    {
        QImage image(size, QImage::Format_RGB32);
        image.fill(QColor(200, 120, 40));
        // The counter keeps names apart within a test: the first file is bild-0.png, the next
        // bild-1.png, so a later picture can't overwrite one still queued in the picker.
        const QString path = dir.filePath(QStringLiteral("bild-%1.%2").arg(files++).arg(QString(format).toLower()));
        EXPECT_TRUE(image.save(path, format));
        return path;
    }

    // Reads the recorded requests anew on each call. Automatic resends count too, so the size is
    // the number of requests sent, not the number of taps.
    QList<dev::ReceivedRequest> saves() { return server().received("POST", "/api/expenses/add"); }

    ExpenseFormPart form;
    // Not owned; set in SetUp, where the context takes the picker over.
    test::RecordingImagePicker *picker = nullptr;
    QTemporaryDir dir;
    int files = 0;
    // Held by pointer because it needs the scope, which is used only once the base SetUp has run.
    std::unique_ptr<test::PinAnswers> pins;
};

TEST_F(ExpensesTest, ASavedExpenseIsSentAsTypedAndTheFormStartsAgain)
{
    test::LogCapture log;
    // Turns on the debug lines of this category, so that the masked request body is there for the
    // log checks further down. Both objects have to live until then.
    test::DebugLogging debug({"Expenses"});
    Screen &screen = openExpenses();
    EXPECT_EQ(screen.paymentMethodId(), "/payment/cash");  // the default method
    EXPECT_EQ(screen.paymentMethodRows().size(), 4);
    test::await(screen.confirmPin());
    EXPECT_EQ(pins->asked, 1);
    EXPECT_TRUE(screen.pinConfirmed());
    EXPECT_EQ(screen.staffName(), "Anna Berger");
    EXPECT_EQ(toasts.texts(), QStringList{"POS-PIN verifiziert – Sie können jetzt Ausgaben erfassen."});

    form.setDescription("   ");  // blanks pass and are sent as they are
    form.setAmount("12,50");
    form.setVatRate(0.1);
    form.setCategory("Reinigung");
    screen.choosePaymentMethod("/payment/card");
    // Queued before pickPhoto, which takes its picture from this list.
    picker->answers << test::RecordingImagePicker::file(pictureFile({800, 600}));
    test::await(screen.pickPhoto(ImageSource::Gallery));
    const QString photo = screen.receiptPhoto();
    ASSERT_TRUE(photo.startsWith("data:image/jpeg;base64,"));
    toasts.clear();

    test::await(screen.submitExpense());
    ASSERT_EQ(saves().size(), 1);
    QJsonObject body = saves()[0].json();
    // Local form with milliseconds and no zone suffix. The time differs on each run, so its shape
    // is checked and the field then removed; the key is taken out for the same reason.
    EXPECT_TRUE(QRegularExpression(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}$)").match(body.value("date").toString()).hasMatch())
        << body.value("date").toString().toStdString();
    body.remove("date");
    EXPECT_FALSE(body.take("idempotencyKey").toString().isEmpty());
    // Comparing the whole object also catches a field that is missing or newly added. Optional
    // texts left empty have to go out as null, not as "".
    EXPECT_EQ(body, (QJsonObject{{"description", "   "},
                                 {"category", "Reinigung"},
                                 {"amount", 12.5},
                                 {"taxRate", 0.1},
                                 {"paymentMethod", "/payment/card"},
                                 {"supplier", QJsonValue::Null},
                                 {"invoiceNumber", QJsonValue::Null},
                                 {"notes", QJsonValue::Null},
                                 {"branchId", "/branch/1"},
                                 {"staffName", "Anna Berger"},
                                 {"receiptImageUrl", photo}}));
    EXPECT_EQ(toasts.texts(), QStringList{"Ausgabe erfolgreich erfasst"});
    // The stand-in keeps the decoded photo.
    const QVariant stored = dev::scalar(server().db(), "SELECT bytes FROM expense_photos");
    // The text after the first comma is the Base64 payload; decoded, it has to match the stored
    // bytes exactly.
    EXPECT_EQ(stored.toByteArray(), QByteArray::fromBase64(photo.mid(photo.indexOf(',') + 1).toLatin1()));
    // The photo never reaches the log.
    EXPECT_TRUE(log.contains("\"receiptImageUrl\":\"***\""));
    // The prefix "data:image/jpeg;base64," is 23 characters long, so the 40 characters from
    // position 30 are pure picture data and can't match harmless log text.
    EXPECT_FALSE(log.contains(photo.mid(30, 40)));

    // Everything starts again, the PIN too; the default method is not chosen again.
    EXPECT_FALSE(screen.pinConfirmed());
    EXPECT_EQ(form.category(), "Getränke");
    EXPECT_DOUBLE_EQ(form.vatRate(), 0.2);
    EXPECT_EQ(screen.paymentMethodId(), "");
    EXPECT_EQ(screen.receiptPhoto(), "");
    for (const QString &field : {form.description(), form.amount(), form.supplier(), form.invoiceNumber(), form.notes()})
        EXPECT_EQ(field, "");
    // The amount is empty again, yet no error may show: the reset must not look like a failed
    // entry.
    EXPECT_EQ(form.amountError(), "");
    EXPECT_FALSE(screen.busy());

    // Optional texts are sent unchanged; without a member the user's name.
    test::await(screen.confirmPin());
    form.setDescription("Kaffee");
    form.setAmount("3");
    form.setSupplier("METRO ");
    form.setInvoiceNumber("RE-1");
    form.setNotes("a\nb");
    // Needed because the save above left no method chosen.
    screen.choosePaymentMethod("/payment/cash");
    test::await(screen.submitExpense());
    ASSERT_EQ(saves().size(), 2);
    body = saves()[1].json();
    // The trailing blank has to survive, so nothing on the way to the server may trim it.
    EXPECT_EQ(body.value("supplier"), "METRO ");
    EXPECT_EQ(body.value("invoiceNumber"), "RE-1");
    EXPECT_EQ(body.value("notes"), "a\nb");
    EXPECT_EQ(body.value("amount"), 3.0);
    // Also proves that the first expense's photo isn't carried into the second.
    EXPECT_EQ(body.value("receiptImageUrl"), QJsonValue::Null);
}

// A member without a PIN is confirmed with no dialog. A cancelled dialog confirms nobody and shows
// no toast, and a member missing from the list fails before any dialog opens. The last case lists
// the member as "1" although "/staff/1" is signed in, and both have to be taken as the same
// person.
TEST_F(ExpensesTest, PinCases)
{
    struct Case {
        const char *name;
        const char *staff;
        const char *keys;
        std::optional<QJsonArray> list;  // the branch's staff list, when not the seeded one
        bool confirmed;
        // Expected staffName(); the general "Benutzer" stands there as long as no member is
        // confirmed.
        const char *banner;
        QStringList toasts;
        // How often the PIN dialog may open, which tells "confirmed without asking" from
        // "confirmed by PIN".
        int asked;
    };
    const Case cases[] = {
        {"member without PIN", "/staff/3", "", {}, true, "Lena Schmidt",
         {"Kein POS-PIN gesetzt – Sie können Ausgaben direkt erfassen."}, 0},
        {"member with an empty PIN", "/staff/4", "", {}, true, "Tom Weber",
         {"Kein POS-PIN gesetzt – Sie können Ausgaben direkt erfassen."}, 0},
        {"PIN cancelled", "/staff/1", "c", {}, false, "Benutzer", {}, 1},
        {"member missing", "/staff/1", "1111",
         QJsonArray{QJsonObject{{"id", "/staff/2"}, {"firstName", "Max"}, {"lastName", "Müller"}, {"emailAddress", "m@x"}}}, false, "Benutzer",
         {"Fehler bei PIN-Verifizierung: Exception: Mitarbeiter nicht gefunden"}, 0},
        {"plain id in the list", "/staff/1", "1111",
         QJsonArray{QJsonObject{{"id", "1"}, {"firstName", "Anna"}, {"lastName", "Berger"}, {"emailAddress", "a@b"},
                                {"posPin", "1111"}}}, true,
         "Anna Berger", {"POS-PIN verifiziert – Sie können jetzt Ausgaben erfassen."}, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Screen &screen = openExpenses(c.staff);
        answerPinsWith(c.keys);
        toasts.clear();
        // The counter and the toasts belong to the fixture and would otherwise carry over from the
        // case before.
        pins->asked = 0;
        if (c.list)
            server().injectReply("GET", "/api/pos/staff/1", dev::DevReply::json(QJsonObject{{"staff", *c.list}}));
        // The staff list reply is queued after the screen has opened, so it is there for this
        // call.
        test::await(screen.confirmPin());
        EXPECT_EQ(screen.pinConfirmed(), c.confirmed);
        EXPECT_EQ(screen.staffName(), c.banner);
        EXPECT_EQ(toasts.texts(), c.toasts);
        EXPECT_EQ(pins->asked, c.asked);
        EXPECT_FALSE(screen.busy());
        // Drops the screen before the next case opens its own; showExpenses then points the form
        // at the new one.
        m_screen.reset();
    }
}

// Walks through the refusals in the order the screen checks them: field errors, missing PIN, then
// the server. After a refusal by the server the entries, the chosen method and the confirmed PIN
// have to remain, so that a second tap is enough.
TEST_F(ExpensesTest, RefusedSavesKeepEverything)
{
    Screen &screen = openExpenses();
    // Field errors first, nothing sent; then the PIN is missing.
    test::await(screen.submitExpense());
    EXPECT_EQ(form.descriptionError(), "Bitte Beschreibung eingeben");
    EXPECT_EQ(form.amountError(), "Bitte Betrag eingeben");
    form.setDescription("Kaffee");
    form.setAmount("1.234");
    // The message changes as soon as the text does, with no new submit in between.
    EXPECT_EQ(form.amountError(), "Ungültiger Betrag");
    form.setAmount("12,50");
    test::await(screen.submitExpense());
    // The toasts weren't cleared before, so a list of exactly one also shows that the first submit
    // raised none.
    EXPECT_EQ(toasts.texts(), QStringList{"Bitte zuerst PIN verifizieren"});

    test::await(screen.confirmPin());
    // Deliberately not the default "/payment/cash"; otherwise a method that fell back to the
    // default would look like one that was kept.
    screen.choosePaymentMethod("/payment/card");
    toasts.clear();
    // An empty body gives no error text, so the toast has to fall back to the status number.
    server().injectReply("POST", "/api/expenses/add", dev::DevReply::json(QJsonObject{}, 500));
    test::await(screen.submitExpense());
    EXPECT_EQ(toasts.texts(), QStringList{"Fehler beim Speichern: Der Server antwortete mit Status 500"});
    EXPECT_TRUE(screen.pinConfirmed());
    EXPECT_EQ(form.description(), "Kaffee");
    EXPECT_EQ(form.amount(), "12,50");
    EXPECT_EQ(screen.paymentMethodId(), "/payment/card");
    EXPECT_FALSE(screen.busy());

    // The stand-in's own refusal text reaches the toast.
    toasts.clear();
    server().injectReply("POST", "/api/expenses/add", dev::DevReply::error(400, "Filiale gesperrt."));
    test::await(screen.submitExpense());
    EXPECT_EQ(toasts.texts(), QStringList{"Fehler beim Speichern: Filiale gesperrt."});
    // One request for the 500 and one for the 400. The two submits stopped on the till sent
    // nothing, and neither refusal was resent automatically.
    EXPECT_EQ(saves().size(), 2);
}

// Cash that left the drawer is stored once: a save whose answer was lost and
// that is tapped again goes with the same key and time.
TEST_F(ExpensesTest, AnExpenseWhoseAnswerWasLostIsStoredOnce)
{
    Screen &screen = openExpenses();
    confirmAndFill(screen);
    // Queries the database on each call, so the same lambda gives the count before and after a
    // save.
    const auto stored = [&] { return dev::scalar(server().db(), "SELECT COUNT(*) FROM expenses").toInt(); };
    // Two cuts cover the first request and its automatic resend. With only one, the resend would
    // succeed and the till would never see a failure.
    server().cutAnswers("POST", "/api/expenses/add", 2);  // the network layer sends once more by itself
    test::await(screen.submitExpense());
    // The PIN confirmation from confirmAndFill and the failed save.
    ASSERT_EQ(toasts.count(), 2);
    EXPECT_TRUE(toasts.last().text.startsWith("Fehler beim Speichern: ")) << toasts.last().text.toStdString();
    EXPECT_EQ(stored(), 1);  // the server has it; the till does not know
    EXPECT_EQ(form.description(), "Mineralwasser 24x0,5l");

    test::await(screen.submitExpense());
    EXPECT_EQ(toasts.last().text, "Ausgabe erfolgreich erfasst");
    EXPECT_EQ(stored(), 1);
    const auto sent = saves();
    // Two requests lost their answers and the second tap sent at least one more.
    ASSERT_GE(sent.size(), 3);
    EXPECT_FALSE(sent.first().json().value("idempotencyKey").toString().isEmpty());
    // The whole body has to match, date and key included: the repeat is the same expense and must
    // not be built afresh.
    EXPECT_EQ(sent.first().json(), sent.last().json());

    // The next expense, even one just like it, is another one.
    confirmAndFill(screen);
    // The successful save cleared the method and confirmAndFill doesn't set one.
    screen.choosePaymentMethod("/payment/cash");
    test::await(screen.submitExpense());
    EXPECT_EQ(stored(), 2);
    ASSERT_FALSE(saves().empty()) << "the till sent no expense";
    // A reused key would make the server take a second, equal purchase for a repeat and drop it.
    EXPECT_NE(saves().last().json().value("idempotencyKey"), sent.first().json().value("idempotencyKey"));
}

// The list may come bare or under "payments"; an object without that member counts as empty.
// Neither an empty list nor a failure may leave a method chosen.
TEST_F(ExpensesTest, PaymentMethodAnswers)
{
    struct Case {
        const char *name;
        dev::DevReply reply;
        QStringList names;
        const char *current;
    };
    // Two entries claim to be the default; the first in list order wins, so "/payment/b" is
    // expected and not "/payment/c".
    const QJsonArray twoDefaults{QJsonObject{{"id", "/payment/a"}, {"name", "A"}},
                                 QJsonObject{{"id", "/payment/b"}, {"name", "B"}, {"isDefault", true}, {"isCard", true}},
                                 QJsonObject{{"id", "/payment/c"}, {"name", "C"}, {"isDefault", true}}};
    // The order matters: the last case needs the failed load just before it, because it checks
    // that opening the screen again reloads without an invalidate. Its single method isn't marked
    // as default, so nothing is chosen.
    const Case cases[] = {
        {"bare list", dev::DevReply::json(twoDefaults), {"A", "B", "C"}, "/payment/b"},
        {"object", dev::DevReply::json(QJsonObject{{"payments", twoDefaults}}), {"A", "B", "C"}, "/payment/b"},
        {"object without payments", dev::DevReply::json(QJsonObject{}), {}, ""},
        {"failure", dev::DevReply::error(500, "kaputt"), {}, ""},
        {"loaded after the failure", dev::DevReply::json(QJsonArray{QJsonObject{{"id", "/payment/x"}, {"name", "X"}}}),
         {"X"}, ""},
    };
    test::signInAsStaff(*m_scope);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Queued before the invalidate, so that the reload already finds this reply.
        server().injectReply("GET", "/api/pos/payments", c.reply);
        // The failed list is loaded again by the screen itself.
        if (std::string(c.name) != "loaded after the failure")
            context().expensePaymentMethodsProvider().invalidate();
        Screen &screen = showExpenses();
        QStringList names;
        for (const QVariant &row : screen.paymentMethodRows())
            names << row.toMap().value("name").toString();
        EXPECT_EQ(names, c.names);
        EXPECT_EQ(screen.paymentMethodId(), c.current);
        m_screen.reset();
    }
    // Icons as the tiles show them.
    server().injectReply("GET", "/api/pos/payments", dev::DevReply::json(twoDefaults));
    context().expensePaymentMethodsProvider().invalidate();
    Screen &screen = showExpenses();
    QStringList icons;
    for (const QVariant &row : screen.paymentMethodRows())
        icons << row.toMap().value("icon").toString();
    // Only "B" has isCard set and gets the card icon; the others get the wallet.
    EXPECT_EQ(icons, (QStringList{"account_balance_wallet", "credit_card", "account_balance_wallet"}));
}

TEST_F(ExpensesTest, ReceiptPhoto)
{
    Screen &screen = openExpenses();
    confirmAndFill(screen);

    // A large PNG arrives as a JPEG within 1920 × 1920 that decodes.
    picker->answers << test::RecordingImagePicker::file(pictureFile({4000, 3000}));
    // The picture is scaled by its longer side: 1920 / 4000 = 0.48, and 3000 × 0.48 = 1440, hence
    // the 1920 × 1440 expected below.
    test::await(screen.pickPhoto(ImageSource::Gallery));
    // Stops the test here, since last() on an empty list has nothing to return.
    ASSERT_FALSE(toasts.shown.empty()) << "the screen showed no toast";
    EXPECT_EQ(toasts.last().text, "Bild ausgewählt");
    const QString first = screen.receiptPhoto();
    ASSERT_TRUE(first.startsWith("data:image/jpeg;base64,"));
    const QByteArray jpeg = QByteArray::fromBase64(first.mid(first.indexOf(',') + 1).toLatin1());
    // The bytes a JPEG file starts with. They show that the data really was converted and not just
    // labelled as JPEG.
    EXPECT_TRUE(jpeg.startsWith("\xFF\xD8\xFF"));
    const QImage decoded = QImage::fromData(jpeg, "JPEG");
    EXPECT_EQ(decoded.size(), QSize(1920, 1440));

    // "Anderes Bild" cancelled, or a file that is no picture: the first stays.
    picker->answers << test::RecordingImagePicker::cancelled();
    test::await(screen.pickPhoto(ImageSource::Gallery));
    EXPECT_EQ(screen.receiptPhoto(), first);
    // The name ends in .jpg but the content is plain text, so the refusal has to come from
    // decoding and not from the extension.
    const QString text = dir.filePath("notiz.jpg");
    QFile f(text);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("kein Bild");
    // Writes the buffered text to disk before the picker's file is read.
    f.close();
    picker->answers << test::RecordingImagePicker::file(text);
    test::await(screen.pickPhoto(ImageSource::Gallery));
    ASSERT_FALSE(toasts.shown.empty()) << "the screen showed no toast";
    EXPECT_EQ(toasts.last().text, "Fehler beim Auswählen: Die Datei ist kein lesbares Bild.");
    EXPECT_EQ(screen.receiptPhoto(), first);

    // The camera's picture replaces it; without a camera nothing is asked.
    QImage shot(640, 480, QImage::Format_ARGB32);
    // JPEG has no alpha channel, so this also covers a picture whose transparency has to go.
    shot.fill(Qt::transparent);
    picker->answers << test::RecordingImagePicker::captured(shot);
    test::await(screen.pickPhoto(ImageSource::Camera));
    ASSERT_FALSE(toasts.shown.empty()) << "the screen showed no toast";
    EXPECT_EQ(toasts.last().text, "Foto aufgenommen");
    EXPECT_NE(screen.receiptPhoto(), first);
    picker->camera = false;
    test::await(screen.pickPhoto(ImageSource::Camera));
    ASSERT_FALSE(toasts.shown.empty()) << "the screen showed no toast";
    EXPECT_EQ(toasts.last().text, "Fehler beim Aufnehmen: Keine Kamera gefunden.");
    // One entry for each time the picker was asked, true for the camera. Three gallery picks and
    // one shot make four; the second camera attempt ended before reaching the picker.
    EXPECT_EQ(picker->asked, (QList<bool>{false, false, false, true}));

    screen.removeImage();
    EXPECT_EQ(screen.receiptPhoto(), "");
}

// Posts straight through the API client, because the screen turns pictures into JPEG itself and
// could never send these bodies.
TEST_F(ExpensesTest, TheStandInRefusesPhotosThatAreNotWhatTheySay)
{
    test::signInAsStaff(*m_scope);
    QImage image(20, 20, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray png;
    // Encodes the PNG in memory; the buffer writes into the byte array it points to.
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    // Complete apart from the photo, so that a refusal can only be about the photo.
    const QJsonObject valid{{"date", "2025-03-14T09:30:12.345"}, {"description", "x"}, {"category", "Getränke"},
                            {"amount", 1.5}, {"taxRate", 0.2}, {"paymentMethod", "/payment/cash"},
                            {"supplier", QJsonValue::Null}, {"invoiceNumber", QJsonValue::Null}, {"notes", QJsonValue::Null},
                            {"branchId", "1"}, {"staffName", "Anna Berger"}, {"receiptImageUrl", QJsonValue::Null}};
    struct Case {
        const char *name;
        QJsonValue photo;
        int status;
    };
    // Even a correctly labelled PNG is refused, as is one labelled JPEG, so both the label and the
    // bytes count. The large case has 6 × 1024 × 1024 = 6,291,456 Base64 characters, which stand
    // for 4,718,592 bytes.
    const Case cases[] = {
        {"PNG named as such", "data:image/png;base64," + QString::fromLatin1(png.toBase64()), 400},
        {"PNG named JPEG", "data:image/jpeg;base64," + QString::fromLatin1(png.toBase64()), 400},
        {"not Base64", "data:image/jpeg;base64,!!!", 400},
        {"too large", "data:image/jpeg;base64," + QString(6 * 1024 * 1024, u'A'), 400},
        {"a number", 5, 400},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh copy for each case, so no photo is left over from the one before.
        QJsonObject body = valid;
        body.insert("receiptImageUrl", c.photo);
        try {
            test::await(context().apiClient().post("/api/expenses/add", body));
            // Reached only when the post did not throw, which means the server took the photo.
            ADD_FAILURE() << "accepted";
        } catch (const ApiError &e) {
            EXPECT_EQ(e.status(), c.status);
            // The status alone could belong to another field; the start of the text ties the
            // refusal to the photo.
            EXPECT_TRUE(e.response()->object().value("error").toString().startsWith("Das Belegfoto"));
        }
    }
    // Counted after all cases: a refused photo must not leave an expense without its receipt
    // behind.
    EXPECT_EQ(dev::scalar(server().db(), "SELECT COUNT(*) FROM expenses").toInt(), 0);
}

}  // namespace
}  // namespace velquarin
