/*
 * Runs the article search against a test server and checks which queries go out, which rows come
 * back and where a chosen row leads. Text comes in through edit, which waits for a pause in
 * typing, or through applyScannedCode; both fill the same rows. The relay can hold back an answer,
 * which lets a test decide the order in which answers arrive. The last test follows an article id
 * from a row through the route into the edit form.
 */
#include "warehouse_fixture.h"

#include "routing/route_table.h"
#include "warehouse/presentation/create_article_screen_state.h"
#include "warehouse/presentation/edit_article_picker_screen_state.h"

namespace velquarin {
namespace {

using Screen = EditArticlePickerScreenState;
using test::await;
using test::waitUntil;
using namespace std::chrono_literals;

class ArticlePickerTest : public test::WarehouseScreenTest<Screen> {
protected:
    // Returns the raw query strings, so one comparison covers both the number of searches and
    // their content.
    QStringList searches()
    {
        QStringList out;
        for (const auto &r : server().received("GET", "/api/pos/warehouse-item"))
            out << r.query;
        return out;
    }
    static QStringList names(const Screen &s)
    {
        QStringList out;
        for (const auto &r : s.rows())
            out << r.name;
        return out;
    }
};

TEST(ArticlePickerSubtitleTest, NumberFirstThenEan)
{
    using Hit = WarehouseSearchHit;
    // A missing value and an empty string count alike: neither leaves a bare label, and the bullet
    // appears only between two parts.
    EXPECT_EQ(Screen::subtitleFor(Hit{"/w/1", "A", std::nullopt, std::nullopt}), "");
    EXPECT_EQ(Screen::subtitleFor(Hit{"/w/1", "A", QString(), QString()}), "");
    EXPECT_EQ(Screen::subtitleFor(Hit{"/w/1", "A", "F-1", std::nullopt}), "Nr. F-1");
    EXPECT_EQ(Screen::subtitleFor(Hit{"/w/1", "A", std::nullopt, "900"}), "EAN 900");
    EXPECT_EQ(Screen::subtitleFor(Hit{"/w/1", "A", "F-1", "900"}), "Nr. F-1  •  EAN 900");
}

// A typing burst searches once, 300 ms after the last key; emptying the
// field empties the list without asking the server.
TEST_F(ArticlePickerTest, OneSearchPerTypingBurstNoneForAnEmptiedField)
{
    auto &s = open();
    EXPECT_EQ(s.emptyText(), "Suche nach einem Artikel oder scanne eine EAN.");
    // The keys follow each other without the event loop running in between, so the pause cannot
    // end before "kaff" is in the field.
    for (const QString text : {"k", "ka", "kaf", "kaff"})
        s.edit(text);
    // The text changes as soon as the field is filled, before any answer has come.
    EXPECT_EQ(s.emptyText(), "Keine Treffer.");
    ASSERT_TRUE(waitUntil([&] { return !s.rows().empty(); }));
    EXPECT_EQ(searches(), QStringList{"q=kaff&branchId=1"});
    EXPECT_EQ(names(s), QStringList{"Kaffeebohnen 1 kg"});
    EXPECT_EQ(s.rows()[0].subtitle, "Nr. L-3002  •  EAN 9001234000055");
    EXPECT_FALSE(s.searching());

    s.edit("kaf");
    s.edit("");
    ASSERT_TRUE(waitUntil([&] { return s.rows().empty(); }));
    test::spin(100ms);  // shows that no search goes out
    EXPECT_EQ(searches().size(), 1);
    EXPECT_EQ(s.emptyText(), "Suche nach einem Artikel oder scanne eine EAN.");
}

// Overlapping searches: the one started last decides the list.
TEST_F(ArticlePickerTest, OverlappingSearchesTheLaterOneWins)
{
    auto &s = open();
    // Must be set before the search it is meant for; it picks the answer by the query text.
    relay().holdNextAnswer("q=kaffee");  // until the later search has been answered
    s.applyScannedCode("kaffee");
    s.applyScannedCode("9001234000048");
    // One held answer shows that the first search went out, and filled rows show that the second
    // was answered. Released only now, the older answer is bound to arrive last.
    ASSERT_TRUE(waitUntil([&] { return relay().held() == 1 && !s.searching() && !s.rows().empty(); }));
    relay().releaseHeld();
    ASSERT_TRUE(waitUntil([&] { return relay().delivered() == 2; }));
    test::spin(300ms);  // shows that the earlier search's late answer changes nothing
    EXPECT_EQ(s.searchText(), "9001234000048");
    EXPECT_EQ(names(s), QStringList{"Mehl glatt 1 kg"});
    EXPECT_FALSE(s.searching());
}

// An id with "/" and blanks reaches the form as it is.
TEST_F(ArticlePickerTest, OddIdReachesTheFormIntact)
{
    // Unencoded, the `&` in this id would end the query value early, so openEdit has to escape it
    // and matchLocation has to restore it exactly.
    patchArticle("/warehouse/7 a&b", {{"name", "Sirup Holunder"}, {"unit", "l"}, {"branch", "/branch/1"},
                                      {"stock", 3}, {"minStock", 1}, {"price", 4.2}, {"articleNumber", "S-1"}});
    auto &s = open();
    s.applyScannedCode("Holunder");
    ASSERT_TRUE(waitUntil([&] { return !s.rows().empty(); }));
    s.openEdit(0);
    const QString location = m_scope->router().location();
    const auto match = matchLocation(location);
    ASSERT_TRUE(match);
    EXPECT_EQ(match->name, "warehouse-edit");
    EXPECT_EQ(match->arguments.value("warehouseId").toString(), "/warehouse/7 a&b");

    // The fixture is bound to the picker screen, so the form is set up by hand: both ids first,
    // then attach, then the wait for loading.
    CreateArticleScreenState form;
    form.setBranchId("1");
    form.setWarehouseId(match->arguments.value("warehouseId").toString());
    form.attach(*m_scope);
    ASSERT_TRUE(waitUntil([&] { return form.status() != CreateArticleScreenState::Status::Loading; }));
    EXPECT_EQ(form.status(), CreateArticleScreenState::Status::Form);
    EXPECT_EQ(form.text("name"), "Sirup Holunder");
}

}  // namespace
}  // namespace velquarin
