// What a screen reader is told of the till, read through the accessibility
// interface Qt hands it: the chosen area, view mode, category, monitor
// filter and drop-down entry are told as selected (the others not); a
// dialog's row of buttons is a group, not a tab bar; what lies under a
// modal dialog is out of the tree while it is open; the seat menu and a
// product tile are called by what they are.
#include "order_view_fixture.h"

#include "services/cart/cart_service.h"
#include "settings/presentation/printer_settings_state.h"
#include "settings/presentation/unified_settings_screen_state.h"
#include "support/kitchen_fixture.h"
#include "support/screen_checks.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QRegularExpression>

namespace velquarin {
namespace {

using namespace std::chrono_literals;

class ScreenReaderViewTest : public test::OrderViewTest {
protected:
    // The app signed in, and a screen reader listening (it tells the
    // window's accessible objects, which exist from the start).
    QQuickWindow *startListened()
    {
        QQuickWindow *w = startSignedIn();
        if (!w)
            return nullptr;
        w->resize(1280, 800);
        listen();
        return w;
    }

    // A screen reader that is on gives every control built later its
    // accessible object; offscreen, where no reader runs, the news is
    // passed again once a popup or page has been built.
    static void listen()
    {
        QAccessible::setActive(true);
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }

    // An open cart on `seat` holding `line`.
    void cartOn(const QString &seat, const CartItem &line)
    {
        CartService &carts = context().cartService();
        const QString id = test::await(carts.createCart(BranchId::from(u"/branch/1"), SeatId::from(seat),
                                                        QString("/staff/1"), QString("Anna Berger")));
        test::await(carts.updateCart(id, {line}));
    }

    static QAccessibleInterface *told(QQuickItem *item)
    {
        return item ? QAccessible::queryAccessibleInterface(item) : nullptr;
    }

    // Each shown item whose objectName starts as `pattern` (a regular
    // expression) says, where the
    // screen reader's "selected" differs from what is drawn as chosen
    // (`drawn` reads it off the item): "<objectName> drawn <x>, told <y>".
    template <typename Drawn>
    static QStringList chosenToldWrong(QQuickWindow *w, const QString &pattern, Drawn drawn, int *seen = nullptr)
    {
        QStringList out;
        int count = 0;
        for (QList<QQuickItem *> all{w->contentItem()}; !all.isEmpty();) {
            QQuickItem *item = all.takeFirst();
            all << item->childItems();
            if (!QRegularExpression("^" + pattern).match(item->objectName()).hasMatch() || !test::isShown(item))
                continue;
            ++count;
            QAccessibleInterface *a = told(item);
            const bool chosen = drawn(item);
            if (!a)
                out << item->objectName() + " not in the tree";
            else if (a->state().selected != chosen)
                out << QStringLiteral("%1 drawn %2, told %3").arg(item->objectName()).arg(chosen).arg(bool(a->state().selected));
        }
        if (seen)
            *seen = count;
        return out;
    }

    // The names of the nodes with `role` a screen reader reaches in the window's tree.
    static QStringList namesInTree(QQuickWindow *w, QAccessible::Role role)
    {
        QStringList names;
        test::detail::walkAccessibilityTree(w, [&](QAccessibleInterface *a, QQuickItem *) {
            if (a->role() == role)
                names << a->text(QAccessible::Name);
            return true;
        });
        return names;
    }
};

// The map's chosen area and section (side panel and narrow pills), the
// "Raster" mode, the order screen's chosen category and the monitor's "Alle"
// chip: each told selected, the others not, also after a tap chose another.
TEST_F(ScreenReaderViewTest, WhatIsDrawnChosenIsToldSelected)
{
    QQuickWindow *w = startListened();
    ASSERT_TRUE(w);
    ASSERT_TRUE(test::waitForItem(w, "tableMapScreen", 15s));
    ASSERT_TRUE(test::waitForSettledItem(w, "viewMode:grid"));
    const auto selectedProperty = [](QQuickItem *item) { return item->property("selected").toBool(); };
    int sections = 0;
    EXPECT_EQ(chosenToldWrong(w, "sectionTile:", selectedProperty, &sections), QStringList{});
    EXPECT_GT(sections, 1);
    EXPECT_EQ(chosenToldWrong(w, "roomGroupTile:", selectedProperty), QStringList{});
    const auto activeMode = [](QQuickItem *item) { return item->property("active").toBool(); };
    ASSERT_TRUE(test::findItem(w, "viewMode:grid")->property("active").toBool());
    EXPECT_EQ(chosenToldWrong(w, "viewMode:", activeMode), QStringList{});
    ASSERT_TRUE(told(test::findItem(w, "viewMode:grid")));
    EXPECT_EQ(told(test::findItem(w, "viewMode:grid"))->text(QAccessible::Name), "Raster");
    EXPECT_TRUE(told(test::findItem(w, "viewMode:grid"))->state().selected);

    // Another section, and the open tables' mode.
    QQuickItem *other = nullptr;
    for (QList<QQuickItem *> all{w->contentItem()}; !all.isEmpty();) {
        QQuickItem *item = all.takeFirst();
        all << item->childItems();
        if (item->objectName().startsWith("sectionTile:") && test::isShown(item) && !item->property("selected").toBool()) {
            other = item;
            break;
        }
    }
    ASSERT_TRUE(other) << "no second section";
    test::click(w, other);
    ASSERT_TRUE(test::waitUntil([&] { return other->property("selected").toBool(); }));
    EXPECT_TRUE(test::waitUntil([&] { return told(other) && told(other)->state().selected; }));
    EXPECT_EQ(chosenToldWrong(w, "sectionTile:", selectedProperty), QStringList{});
    // A narrow window: the pills in place of the side panel.
    w->resize(600, 800);
    ASSERT_TRUE(test::waitForItem(w, "roomGroupPill:/room-group/bar"));
    listen();
    int pills = 0;
    EXPECT_EQ(chosenToldWrong(w, "(roomGroup|section)Pill:", selectedProperty, &pills), QStringList{});
    EXPECT_GT(pills, 1);
    w->resize(1280, 800);
    ASSERT_TRUE(test::waitForSettledItem(w, "viewMode:open"));
    test::click(w, test::findItem(w, "viewMode:open"));
    ASSERT_TRUE(test::waitUntil([&] { return test::findItem(w, "viewMode:open")->property("active").toBool(); }));
    EXPECT_TRUE(test::waitUntil([&] { return told(test::findItem(w, "viewMode:open"))->state().selected; }));
    EXPECT_EQ(chosenToldWrong(w, "viewMode:", activeMode), QStringList{});

    // The order screen's categories.
    ASSERT_TRUE(openTable(w, "105"));
    ASSERT_TRUE(test::waitForItem(w, "category0", 15s));
    listen();
    const auto chosenCategory = [](QQuickItem *item) {
        return item->property("modelData").toMap().value("selected").toBool();
    };
    int categories = 0;
    EXPECT_EQ(chosenToldWrong(w, "category[0-9]+$", chosenCategory, &categories), QStringList{});
    EXPECT_GT(categories, 1);
    test::click(w, test::findItem(w, "category1"));
    ASSERT_TRUE(test::waitUntil([&] { return chosenCategory(test::findItem(w, "category1")); }));
    test::waitUntil([&] { return chosenToldWrong(w, "category[0-9]+$", chosenCategory).isEmpty(); });
    EXPECT_EQ(chosenToldWrong(w, "category[0-9]+$", chosenCategory), QStringList{});

    // The kitchen monitor's filter chips: "Alle" at the start.
    router().go("/monitor/1");
    ASSERT_TRUE(test::waitForSettledItem(w, "monitorChip_all", 15s));
    listen();
    const auto chosenChip = [](QQuickItem *item) { return item->property("selected").toBool(); };
    ASSERT_TRUE(chosenChip(test::findItem(w, "monitorChip_all")));
    int chips = 0;
    EXPECT_EQ(chosenToldWrong(w, "monitorChip_", chosenChip, &chips), QStringList{});
    EXPECT_GT(chips, 1);
}

// A drop-down's list tells its current entry as selected, the others not.
TEST_F(ScreenReaderViewTest, ADropDownsCurrentEntryIsToldSelected)
{
    QQuickWindow *w = startListened();
    ASSERT_TRUE(w);
    router().push("/settings");
    QQuickItem *page = test::waitForItem(w, "settingsScreen", 15s);
    ASSERT_TRUE(page);
    auto *settings = qobject_cast<UnifiedSettingsScreenState *>(page->property("screenState").value<QObject *>());
    ASSERT_TRUE(settings);
    PrinterSettingsState &printer = *settings->printer();
    ASSERT_TRUE(test::waitUntil([&] { return printer.configLoaded(); }, 15s));
    if (printer.useBackend()) {
        test::click(w, test::waitForItem(w, "useBackendSwitch"));
        ASSERT_TRUE(test::waitUntil([&] { return !printer.useBackend(); }));
    }
    printer.setConnectionType("usb");
    QQuickItem *box = test::waitForSettledItem(w, "connectionTypeChoice");
    ASSERT_TRUE(box);
    const int current = box->property("currentIndex").toInt();
    ASSERT_GE(current, 0);
    test::click(w, box);
    ASSERT_TRUE(test::waitUntil([&] { return box->property("popup").value<QObject *>()->property("opened").toBool(); }));
    listen();
    // The list's entries as the screen reader finds them in the tree, and
    // the ones it is told are selected (by the entry's text).
    int entries = 0;
    QStringList toldSelected;
    ASSERT_TRUE(test::waitUntil([&] {
        entries = 0;
        toldSelected.clear();
        test::detail::walkAccessibilityTree(w, [&](QAccessibleInterface *a, QQuickItem *item) {
            if (item->inherits("QQuickMenuItem") && test::isShown(item)) {
                ++entries;
                if (a->state().selected)
                    toldSelected << item->property("text").toString();
            }
            return true;
        });
        return entries == box->property("count").toInt() && !toldSelected.isEmpty();
    })) << entries << " entries";
    QString currentText;
    QMetaObject::invokeMethod(box, "textAt", Q_RETURN_ARG(QString, currentText), Q_ARG(int, current));
    EXPECT_EQ(toldSelected, QStringList{currentText});
    QTest::keyClick(w, Qt::Key_Escape);
}

// The split dialog open over the order screen: its button row is a group
// called by none of its buttons, and the page's own buttons are out of the
// tree ("Umbuchen" is the dialog's alone) until the dialog closes.
TEST_F(ScreenReaderViewTest, UnderAModalDialogOnlyTheDialogIsInTheTree)
{
    cartOn("/seat/105", test::cartLine("t", "/product/tomatensuppe", "Tomatensuppe", 3, std::nullopt, 10, 5.9));

    QQuickWindow *w = startListened();
    ASSERT_TRUE(w);
    ASSERT_TRUE(openTable(w, "105"));
    ASSERT_TRUE(test::waitForItem(w, "transferButton"));
    listen();
    EXPECT_EQ(namesInTree(w, QAccessible::Button).filter(QRegularExpression("^Umbuchen$")).size(), 1);

    test::click(w, test::waitForItem(w, "splitButton"));
    ASSERT_TRUE(test::waitUntilOpened(w, "splitBillDialog"));
    ASSERT_TRUE(test::waitForItem(w, "splitMove"));
    listen();
    const QStringList buttons = namesInTree(w, QAccessible::Button);
    EXPECT_EQ(buttons.filter(QRegularExpression("^Umbuchen$")).size(), 1) << buttons.join(" | ").toStdString();
    EXPECT_FALSE(buttons.contains("Absenden")) << buttons.join(" | ").toStdString();
    EXPECT_TRUE(buttons.contains("Bezahlen")) << buttons.join(" | ").toStdString();
    // The page's buttons are not reached, nor told as shown.
    bool pageButtonReached = false;
    test::detail::walkAccessibilityTree(w, [&](QAccessibleInterface *, QQuickItem *item) {
        pageButtonReached = pageButtonReached || item->objectName() == "transferButton" || item->objectName() == "sendButton";
        return true;
    });
    EXPECT_FALSE(pageButtonReached);

    // The dialog's row of buttons.
    QQuickItem *move = test::findItem(w, "splitMove");
    ASSERT_TRUE(move);
    QQuickItem *row = move->parentItem();
    while (row && !row->inherits("QQuickDialogButtonBox"))
        row = row->parentItem();
    ASSERT_TRUE(row);
    QAccessibleInterface *rowTold = told(row);
    ASSERT_TRUE(rowTold);
    EXPECT_EQ(rowTold->role(), QAccessible::Grouping);
    EXPECT_NE(rowTold->text(QAccessible::Name), "Abbrechen");
    EXPECT_TRUE(namesInTree(w, QAccessible::PageTabList).isEmpty()) << namesInTree(w, QAccessible::PageTabList).join(" | ").toStdString();

    // Closed: the page is back.
    test::click(w, test::findItem(w, "splitCancel"));
    ASSERT_TRUE(test::waitUntilClosed(w, "splitBillDialog"));
    EXPECT_TRUE(test::waitUntil([&] {
        return namesInTree(w, QAccessible::Button).contains("Absenden");
    })) << namesInTree(w, QAccessible::Button).join(" | ").toStdString();
}

// The seat menu is called by its table once ("Tisch 3", not "Tisch Tisch
// 3"); a product tile by the product's name, not its short label.
TEST_F(ScreenReaderViewTest, TheSeatMenuAndAProductTileAreCalledByWhatTheyAre)
{
    cartOn("/seat/103", test::cartLine("l", "/product/schnitzel", "Wiener Schnitzel", 2, std::nullopt, 10, 6.25));

    QQuickWindow *w = startListened();
    ASSERT_TRUE(w);
    QQuickItem *seat = test::waitForSettledItem(w, "seat-/seat/103", 15s);
    ASSERT_TRUE(seat);
    QMetaObject::invokeMethod(seat, "pressAndHold");
    ASSERT_TRUE(test::waitForItem(w, "seatMenuTitle"));
    ASSERT_TRUE(test::waitUntilOpened(w, "seatMenuSheet"));
    listen();
    QStringList popups;
    EXPECT_TRUE(test::waitUntil([&] {
        popups = test::popupsInAccessibilityTree(w);
        return popups == QStringList{QStringLiteral("%1 'Tisch 3'").arg(int(QAccessible::Dialog))};
    })) << popups.join(" | ").toStdString();
    QTest::keyClick(w, Qt::Key_Escape);
    ASSERT_TRUE(test::waitUntilClosed(w, "seatMenuSheet"));

    // "Bruschetta", shown as "Brusch.".
    ASSERT_TRUE(openTable(w, "105"));
    QQuickItem *tile = nullptr;
    for (int k = 0; !tile && k < 12; ++k) {
        QQuickItem *category = test::findItem(w, "category" + QString::number(k));
        if (!category || !test::isShown(category))
            break;
        test::click(w, category);
        test::waitUntil([&] {
            QQuickItem *t = test::findItem(w, "product_/product/bruschetta");
            return t && test::isShown(t);
        }, 1s);
        if (QQuickItem *t = test::findItem(w, "product_/product/bruschetta"); t && test::isShown(t))
            tile = t;
    }
    ASSERT_TRUE(tile) << "no Bruschetta tile";
    listen();
    EXPECT_EQ(tile->property("label").toString(), "Brusch.");
    ASSERT_TRUE(told(tile));
    EXPECT_EQ(told(tile)->text(QAccessible::Name), "Bruschetta");
    EXPECT_EQ(told(tile)->role(), QAccessible::Button);
}

}  // namespace
}  // namespace velquarin
