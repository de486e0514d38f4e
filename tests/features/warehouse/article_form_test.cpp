/*
 * Drives the article form state against a test server and checks the JSON it posts, the toasts and
 * field errors it raises and the route it ends on. A typical test opens the form through openForm,
 * edits it with setText and the choices part, awaits saveArticle and reads the request body back
 * through sent. The form and `choices` work on one article: what is picked by index on `choices`
 * ends up in the body that the form sends. Opening has to come first, since it ties `choices` to
 * the screen and waits for loading to end.
 */
#include "warehouse_fixture.h"

#include "services/warehouse_lookup_service.h"
#include "warehouse/presentation/article_choices_part.h"
#include "warehouse/presentation/create_article_screen_state.h"

namespace velquarin {
namespace {

using Screen = CreateArticleScreenState;
using test::await;
using test::waitUntil;

// The choices part belongs to the fixture while screens come and go, so it serves the screen
// opened last. A test with several forms must make its choices after the matching openForm call.
class ArticleFormTest : public test::WarehouseScreenTest<Screen> {
protected:
    // The form of a new article (no id) or of article `id`, opened from the hub.
    Screen &openForm(const QString &id = {}, const QString &branch = "1")
    {
        auto &s = openScreen([&](Screen &f) {
            f.setBranchId(branch);
            f.setWarehouseId(id);
            choices.setScreen(&f);  // as CreateArticleScreen.qml declares it
        });
        // The form is pushed on top of the hub, so closing it after a save leads back to
        // /warehouse/1. The route names branch 1 even when `branch` differs, because the form
        // takes its branch from setBranchId above.
        m_scope->router().go("/warehouse/1");
        m_scope->router().push(id.isEmpty() ? "/warehouse/1/create" : "/warehouse/1/edit?warehouseId=" + id);
        // Waits for loading to end in any state, so a failed load gets through here too. It has to
        // be EXPECT_TRUE: a fatal gtest assertion compiles only in a function that returns void,
        // and this one returns the screen.
        EXPECT_TRUE(waitUntil([&] { return s.status() != CreateArticleScreenState::Status::Loading; }));
        return s;
    }

    void fillNew(Screen &s, const QString &name)
    {
        // Name and unit are the two entries that an untouched new form is refused for. Index 0
        // needs at least one unit in the loaded list.
        s.setText("name", name);
        choices.choose("unit", 0);
    }

    ArticleChoicesPart choices;

    // The body of the last create or update request, none when nothing was sent.
    std::optional<QJsonObject> sent(const char *path)
    {
        // One test may save several times, so the last body counts. An empty optional means that
        // no request went out, which is how the tests show that a save was stopped before it
        // reached the server.
        const auto all = bodies("POST", path);
        return all.isEmpty() ? std::nullopt : std::optional<QJsonObject>(all.last());
    }
};

TEST(ArticleNumberTextTest, FormatAndRead)
{
    EXPECT_EQ(Screen::formatNumber(5.0), "5");
    EXPECT_EQ(Screen::formatNumber(2.5), "2,5");
    EXPECT_EQ(Screen::formatNumber(0.125), "0,125");
    EXPECT_EQ(Screen::formatNumber(12.0), "12");
    // Blank text reads as 0 but unreadable text as nullopt, so a caller can tell an empty field
    // from a typing error. Comma and point both work as the decimal sign, once: "1,5" gives 1.5,
    // "1,5,0" gives nothing.
    for (const auto &[text, value] : std::vector<std::pair<QString, std::optional<double>>>{
             {"", 0.0}, {"  ", 0.0}, {"1,5", 1.5}, {" 2.25 ", 2.25}, {"1,5,0", std::nullopt}, {",", std::nullopt},
             {"abc", std::nullopt}, {"1.2.3", std::nullopt}})
        EXPECT_EQ(Screen::readNumber(text), value) << text.toStdString();
}

// The branch of the route is chosen when the list holds it, else the first.
TEST_F(ArticleFormTest, BranchPreselection)
{
    // The route may carry the bare number or the full id: "2" finds "/branch/2" and "/branch/3"
    // finds itself, while "99" finds nothing and ends at "/branch/1".
    for (const auto &[route, chosen] : std::vector<std::pair<QString, QString>>{
             {"1", "/branch/1"}, {"2", "/branch/2"}, {"/branch/3", "/branch/3"}, {"99", "/branch/1"}}) {
        auto &s = openForm({}, route);
        EXPECT_EQ(s.chosenBranch(), chosen) << route.toStdString();
    }
}

TEST_F(ArticleFormTest, NoBranchesListedStopsTheSave)
{
    // Has to be injected before openForm, which triggers the meta request. One unit is still
    // served so that fillNew has something to choose and the branch is the entry that is missing.
    server().injectReply("GET", "/api/pos/warehouse-meta",
                         dev::DevReply::json(QJsonObject{{"units", QJsonArray{QJsonObject{{"id", "kg"}, {"name", "Kilogramm"}}}},
                                                         {"branches", QJsonArray{}}}));
    auto &s = openForm();
    EXPECT_EQ(s.status(), CreateArticleScreenState::Status::Form);
    fillNew(s, "Zucker");
    await(s.saveArticle());
    EXPECT_EQ(s.errors().value("branch"), "Filiale wählen");
    EXPECT_FALSE(sent("/api/pos/warehouse-create"));
}

TEST_F(ArticleFormTest, CreateSendsTheFormAndCloses)
{
    auto &s = openForm();
    EXPECT_EQ(s.title(), "Artikel anlegen");
    // Saving the untouched form reports name and unit together; the check does not stop at the
    // first error.
    await(s.saveArticle());
    EXPECT_EQ(s.errors().value("name"), "Name ist erforderlich");
    EXPECT_EQ(s.errors().value("unit"), "Einheit wählen");
    s.setText("name", "  Zucker  ");
    // Index 1 of the units is "kg" and index 2 of the suppliers "/supplier/3", as the body below
    // shows. The category is left alone and goes out as an empty string.
    choices.choose("unit", 1);
    choices.choose("supplier", 2);
    s.setText("stock", "2,5");
    s.setText("price", "");
    s.setText("barcode", " 4012345678901 ");
    await(s.saveArticle());
    const auto body = sent("/api/pos/warehouse-create");
    // Fatal on purpose: the lines below dereference the optional, which is undefined behaviour
    // when it is empty.
    ASSERT_TRUE(body);
    EXPECT_EQ(body->value("name").toString(), "Zucker");
    EXPECT_EQ(body->value("unit").toString(), "kg");
    EXPECT_EQ(body->value("branch").toString(), "/branch/1");
    EXPECT_EQ(body->value("stock").toDouble(), 2.5);
    EXPECT_EQ(body->value("price").toDouble(), 0);
    EXPECT_EQ(body->value("supplier").toString(), "/supplier/3");
    EXPECT_EQ(body->value("category").toString(), "");
    EXPECT_EQ(body->value("barcode").toString(), "4012345678901");
    // Tested with contains, because value() on a missing key also turns into an empty string or 0.
    // Without input the article number is left out, and so is the sales price while the till sale
    // is off.
    EXPECT_FALSE(body->contains("articleNumber"));
    EXPECT_FALSE(body->contains("sellPrice"));
    ASSERT_FALSE(toastTexts().empty()) << "the screen showed no toast";
    EXPECT_EQ(toastTexts().last(), "success: Artikel „Zucker\" angelegt.");
    EXPECT_EQ(m_scope->router().location(), "/warehouse/1");
}

// With the till sale switched on a price above 0 and a tax rate are needed;
// a price that does not read as a number is a field error.
TEST_F(ArticleFormTest, SellableChecks)
{
    // One attempted save. A price that cannot be read marks the field and shows no toast; a
    // missing price or tax rate shows a toast and marks no field.
    struct Case {
        QString price;
        bool chooseTax;
        QString toast;      // empty: no toast
        QString fieldError;  // of "sellPrice"
    };
    const QString needPrice = "warning: Brutto-Verkaufspreis ist erforderlich, wenn Kassenverkauf aktiv ist.";
    // The rows also fix the order of the checks: with neither price nor tax the price toast comes,
    // and the tax toast shows up only once the price is a valid 2,5.
    const std::vector<Case> cases{
        {"", false, needPrice, ""},
        {"0", false, needPrice, ""},
        {"1,5,0", false, "", "Ungültige Zahl"},
        {"2,5", false, "warning: Bitte einen Steuersatz wählen.", ""},
        {"2,5", true, "success: Artikel „Limo\" angelegt.", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.price.toStdString());
        // Toasts of earlier rows would otherwise still be in the list, and value(0) below would
        // return the oldest one.
        toasts.clear();
        auto &s = openForm();
        fillNew(s, "Limo");
        s.setSellable(true);
        s.setText("sellPrice", c.price);
        if (c.chooseTax)
            choices.choose("tax", 1);
        choices.choose("posCategory", 2);
        await(s.saveArticle());
        // For an empty list value(0) yields an empty string, which equals the `toast` of a row
        // that expects none.
        EXPECT_EQ(toastTexts().value(0), c.toast);
        EXPECT_EQ(s.errors().value("sellPrice").toString(), c.fieldError);
    }
    const auto body = sent("/api/pos/warehouse-create");
    ASSERT_TRUE(body);
    // Four of the five rows must post nothing, so the single body is that of the last row, where
    // tax index 1 is sent as 10.
    EXPECT_EQ(bodies("POST", "/api/pos/warehouse-create").size(), 1);
    EXPECT_EQ(body->value("sellPrice").toDouble(), 2.5);
    EXPECT_EQ(body->value("sellTax").toInt(), 10);
    EXPECT_EQ(body->value("posCategory").toString(), "/category/feinkost");
}

// What the lists lack is shown unselected and sent back as it was stored.
TEST_F(ArticleFormTest, EditSendsBackWhatTheListsLack)
{
    patchArticle("/warehouse/2", {{"unit", "stück"}, {"supplier", "/supplier/99"}, {"category", "/cat/alt"},
                                  {"sellTax", 7}, {"posCategory", "/category/alt"}, {"price", 0}});
    auto &s = openForm("/warehouse/2");
    ASSERT_EQ(s.status(), CreateArticleScreenState::Status::Form);
    EXPECT_EQ(s.title(), "Artikel bearbeiten");
    // The stored "stück" selects the entry "Stück" despite the different case, yet the body below
    // keeps the stored spelling. An unknown posCategory gives index 0, whereas supplier, category
    // and tax give -1.
    EXPECT_EQ(choices.unitIndex(), 0);  // "Stück"
    EXPECT_EQ(choices.supplierIndex(), -1);
    EXPECT_EQ(choices.categoryIndex(), -1);
    EXPECT_EQ(choices.taxIndex(), -1);
    EXPECT_EQ(choices.posCategoryIndex(), 0);
    EXPECT_EQ(s.text("stock"), "12");
    // A stored price of 0 is shown as an empty field, and the empty field is sent as 0 again, so
    // the round trip leaves it unchanged.
    EXPECT_EQ(s.text("price"), "");
    EXPECT_EQ(s.text("sellPrice"), "12,9");
    await(s.saveArticle());
    const auto body = sent("/api/pos/warehouse-update");
    ASSERT_TRUE(body);
    EXPECT_EQ(body->value("unit").toString(), "stück");
    EXPECT_EQ(body->value("supplier").toString(), "/supplier/99");
    EXPECT_EQ(body->value("category").toString(), "/cat/alt");
    EXPECT_EQ(body->value("sellTax").toInt(), 7);
    EXPECT_EQ(body->value("posCategory").toString(), "/category/alt");
    EXPECT_EQ(body->value("price").toDouble(), 0);
    // The parentheses around the array keep the macro from taking its commas as argument
    // separators.
    EXPECT_EQ(body->value("barcodes").toArray(), (QJsonArray{"9001234000024", "4006381333931"}));
    ASSERT_FALSE(toastTexts().empty()) << "the screen showed no toast";
    EXPECT_EQ(toastTexts().last(), "success: Artikel „Kürbiskernöl 250 ml\" gespeichert.");
}

// Switching the sale off removes the keys from the request but not the values from the form. An
// article number of blanks alone counts as empty.
TEST_F(ArticleFormTest, SwitchedOffSendsNoSalesKeysAndAnEmptiedNumberIsLeftOut)
{
    auto &s = openForm("/warehouse/2");
    s.setSellable(false);
    s.setText("articleNumber", "  ");
    await(s.saveArticle());
    const auto body = sent("/api/pos/warehouse-update");
    ASSERT_TRUE(body);
    EXPECT_FALSE(body->value("isSellableViaPos").toBool());
    for (const char *key : {"sellPrice", "sellTax", "posCategory", "articleNumber"})
        EXPECT_FALSE(body->contains(key)) << key;
    s.setSellable(true);  // the hidden values were kept
    EXPECT_EQ(s.text("sellPrice"), "12,9");
}

TEST_F(ArticleFormTest, ExtraEanDuplicatesAreRefused)
{
    auto &s = openForm("/warehouse/2");
    EXPECT_EQ(s.extraEans(), (QStringList{"9001234000024", "4006381333931"}));
    // The first code has blanks around it, so the comparison uses the trimmed text, while the
    // refused input stays in the field exactly as typed.
    for (const QString code : {" 9001234000024 ", "4006381333931"}) {
        toasts.clear();
        s.setText("extraEan", code);
        s.addExtraEan();
        EXPECT_EQ(toastTexts(), QStringList{"warning: EAN bereits erfasst."});
        EXPECT_EQ(s.text("extraEan"), code);
    }
    // A scan adds the code without a call to addExtraEan. A duplicate stays in the field; a new
    // code is trimmed, appended and the field cleared.
    s.applyScannedExtraEan("4006381333931");
    EXPECT_EQ(s.text("extraEan"), "4006381333931");
    s.applyScannedExtraEan(" 5000000000017 ");
    EXPECT_EQ(s.extraEans(), (QStringList{"9001234000024", "4006381333931", "5000000000017"}));
    EXPECT_EQ(s.text("extraEan"), "");
    s.removeExtraEan(1);
    EXPECT_EQ(s.extraEans(), (QStringList{"9001234000024", "5000000000017"}));
}

TEST_F(ArticleFormTest, ConflictTextsForCreateAndEdit)
{
    auto &c = openForm();
    fillNew(c, "Wasser");
    c.setText("barcode", "9001234000017");
    await(c.saveArticle());
    ASSERT_FALSE(toastTexts().empty()) << "the screen showed no toast";
    EXPECT_EQ(toastTexts().last(), "error: Barcode bereits vergeben an \"Mineralwasser 0,5 l Flasche\".");
    EXPECT_EQ(c.text("name"), "Wasser");
    // After a refusal the form keeps its input and is no longer saving, so the user can correct it
    // and save again.
    EXPECT_FALSE(c.saving());

    auto &e = openForm("/warehouse/2");
    // This code is not among the article's own, so adding it works; the clash with another article
    // comes up only when saving.
    e.setText("extraEan", "9001234000017");
    e.addExtraEan();
    await(e.saveArticle());
    ASSERT_FALSE(toastTexts().empty()) << "the screen showed no toast";
    EXPECT_EQ(toastTexts().last(), "error: EAN \"9001234000017\" bereits vergeben an \"Mineralwasser 0,5 l Flasche\".");
    EXPECT_EQ(m_scope->router().location(), "/warehouse/1/edit?warehouseId=/warehouse/2");
}

// An unreadable number blocks the save instead of writing 0 over a real figure.
TEST_F(ArticleFormTest, UnreadableNumberIsAFieldErrorNotZero)
{
    auto &s = openForm("/warehouse/2");
    for (const QString field : {"stock", "minStock", "price"}) {
        for (const QString text : {"1,5,0", ","}) {
            SCOPED_TRACE((field + "=" + text).toStdString());
            s.setText(field, text);
            await(s.saveArticle());
            EXPECT_EQ(s.errors().value(field).toString(), "Ungültige Zahl");
            EXPECT_FALSE(sent("/api/pos/warehouse-update"));
        }
        // An unreadable text left here would block the later saves by itself and hide whether the
        // next field is checked. Empty reads as 0, so the final save passes.
        s.setText(field, "");
    }
    await(s.saveArticle());
    EXPECT_EQ(s.errors(), QVariantMap{});
    const auto body = sent("/api/pos/warehouse-update");
    ASSERT_TRUE(body);
    EXPECT_EQ(body->value("minStock").toDouble(), 0);
}

// A goods receipt booked at another till while the form is open survives a
// name change; a stock typed into the form is what is saved.
TEST_F(ArticleFormTest, UntouchedStockKeepsBookingsMadeMeanwhile)
{
    auto &s = openForm("/warehouse/2");
    ASSERT_EQ(s.text("stock"), "12");
    // Books past the open form: 12 loaded plus 24 received makes 36, which the save must send
    // instead of the 12 still shown.
    await(context().warehouseLookupService().bookStock("receive", "/warehouse/2", 24));
    s.setText("name", "Kürbiskernöl steirisch");
    await(s.saveArticle());
    EXPECT_EQ(sent("/api/pos/warehouse-update")->value("stock").toDouble(), 36);
    EXPECT_EQ(storedStock("/warehouse/2"), 36);

    auto &again = openForm("/warehouse/2");
    ASSERT_EQ(again.text("stock"), "36");
    await(context().warehouseLookupService().bookStock("receive", "/warehouse/2", 1));
    // The server holds 36 + 1 = 37 by now, but a typed stock is an absolute figure, so 40 is
    // stored and the booking is not added to it.
    again.setText("stock", "40");
    await(again.saveArticle());
    EXPECT_EQ(storedStock("/warehouse/2"), 40);
}

TEST_F(ArticleFormTest, LoadFailures)
{
    auto &missing = openForm("/warehouse/404");
    EXPECT_EQ(missing.status(), CreateArticleScreenState::Status::ArticleError);
    // Set only after the first form has finished loading, as that form could otherwise use up the
    // reply.
    server().injectReply("GET", "/api/pos/warehouse-meta", dev::DevReply::text(500, "kaputt"));
    auto &empty = openForm();
    EXPECT_EQ(empty.status(), CreateArticleScreenState::Status::Form);  // empty lists: the form opens but cannot be saved
    EXPECT_TRUE(choices.units().isEmpty());
}

}  // namespace
}  // namespace velquarin
