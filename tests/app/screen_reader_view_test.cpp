// What a screen reader is told of the till, read through the accessibility
// interface Qt hands it: the chosen area, view mode, category, monitor
// filter and drop-down entry are told as selected (the others not); a
// dialog's row of buttons is a group, not a tab bar; what lies under a
// modal dialog is out of the tree while it is open; the seat menu and a
// product tile are called by what they are.
#include "order_view_fixture.h"

#include "accessible_control.h"
#include "order/presentation/order_cart_part.h"
#include "services/cart/cart_service.h"
#include "settings/presentation/printer_settings_state.h"
#include "settings/presentation/unified_settings_screen_state.h"
#include "support/kitchen_fixture.h"
#include "support/screen_checks.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QPointer>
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

    // The accessible action `action` ("Press" by default) sent as a screen
    // reader sends it; false when the item offers no such action.
    static bool press(QQuickItem *item, const QString &action = QAccessibleActionInterface::pressAction())
    {
        QAccessibleInterface *a = told(item);
        QAccessibleActionInterface *actions = a ? a->actionInterface() : nullptr;
        if (!actions || !actions->actionNames().contains(action)) {
            ADD_FAILURE() << (item ? item->objectName().toStdString() : "no item") << " offers no " << action.toStdString();
            return false;
        }
        actions->doAction(action);
        return true;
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
// "Raster" mode, the order screen's chosen category, the monitor's "Alle"
// chip and the invoice history's filter: each told selected, the others
// not, also after a tap chose another.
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

    // The invoice history's filters: "Heute" at the start, then "Bezahlt".
    router().go("/orders/1");
    ASSERT_TRUE(test::waitForSettledItem(w, "ordersFilter_paid", 15s));
    listen();
    const auto highlighted = [](QQuickItem *item) { return item->property("highlighted").toBool(); };
    ASSERT_TRUE(highlighted(test::findItem(w, "ordersFilter_today")));
    int filters = 0;
    EXPECT_EQ(chosenToldWrong(w, "ordersFilter_", highlighted, &filters), QStringList{});
    EXPECT_EQ(filters, 4);
    test::click(w, test::findItem(w, "ordersFilter_paid"));
    ASSERT_TRUE(test::waitUntil([&] { return highlighted(test::findItem(w, "ordersFilter_paid")); }));
    test::waitUntil([&] { return chosenToldWrong(w, "ordersFilter_", highlighted).isEmpty(); });
    EXPECT_EQ(chosenToldWrong(w, "ordersFilter_", highlighted), QStringList{});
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
    ASSERT_TRUE(test::waitUntil([&] { return printer.configLoaded(); }));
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

// A screen reader's way through the till, each control pressed through
// the accessible action alone: on the map "Offene Tische" and "Menü
// öffnen", in its drawer "Rechnungen", there "Alle" and "Zurück"; on a
// table a product tile; in the settings a tab and a switch. Each does what
// its tap does.
TEST_F(ScreenReaderViewTest, TheControlsAWaiterTapsArePressedThroughTheAccessibleAction)
{
    QQuickWindow *w = startListened();
    ASSERT_TRUE(w);
    ASSERT_TRUE(test::waitForItem(w, "tableMapScreen", 15s));
    QQuickItem *openTables = test::waitForSettledItem(w, "viewMode:open");
    ASSERT_TRUE(openTables);
    ASSERT_FALSE(openTables->property("active").toBool());
    ASSERT_TRUE(press(openTables));
    EXPECT_TRUE(test::waitUntil([&] { return openTables->property("active").toBool(); }));

    ASSERT_TRUE(press(test::findItem(w, "staffAvatar")));
    ASSERT_TRUE(test::waitUntilOpened(w, "tableMapDrawer"));
    QQuickItem *invoices = test::waitForItem(w, "drawer:orders");
    ASSERT_TRUE(invoices);
    listen();
    ASSERT_TRUE(press(invoices));
    ASSERT_TRUE(test::waitUntil([&] { return router().location() == "/orders/1"; }));
    QQuickItem *all = test::waitForSettledItem(w, "ordersFilter_all", 15s);
    ASSERT_TRUE(all);
    ASSERT_FALSE(all->property("highlighted").toBool());
    listen();
    ASSERT_TRUE(press(all));
    EXPECT_TRUE(test::waitUntil([&] { return all->property("highlighted").toBool(); }));
    ASSERT_TRUE(press(test::findItem(w, "ordersBack")));
    EXPECT_TRUE(test::waitUntil([&] { return router().location() == "/map/1"; }));

    // A product tile books one unit.
    ASSERT_TRUE(openTable(w, "105"));
    auto *cart = qobject_cast<OrderCartPart *>(test::orderPart(w, "orderCartPart"));
    ASSERT_TRUE(cart);
    ASSERT_EQ(cart->itemCount(), 0);
    QQuickItem *tile = nullptr;
    for (QList<QQuickItem *> all{w->contentItem()}; !all.isEmpty() && !tile;) {
        QQuickItem *item = all.takeFirst();
        all << item->childItems();
        if (item->objectName().startsWith("product_/product/") && test::isShown(item))
            tile = item;
    }
    ASSERT_TRUE(tile) << "no product tile";
    listen();
    ASSERT_TRUE(press(tile));
    EXPECT_TRUE(test::waitUntil([&] { return cart->itemCount() == 1; }));

    // The settings: the "Gerät" tab, the printer source's switch.
    router().push("/settings");
    QQuickItem *page = test::waitForItem(w, "settingsScreen", 15s);
    ASSERT_TRUE(page);
    auto *settings = qobject_cast<UnifiedSettingsScreenState *>(page->property("screenState").value<QObject *>());
    ASSERT_TRUE(settings);
    PrinterSettingsState &printer = *settings->printer();
    ASSERT_TRUE(test::waitUntil([&] { return printer.configLoaded(); }));
    QQuickItem *source = test::waitForSettledItem(w, "useBackendSwitch");
    ASSERT_TRUE(source);
    listen();
    const bool useBackend = printer.useBackend();
    ASSERT_TRUE(press(source));
    EXPECT_TRUE(test::waitUntil([&] { return printer.useBackend() != useBackend; }));
    QQuickItem *device = test::findItem(w, "settingsTab2");
    ASSERT_TRUE(device);
    ASSERT_TRUE(press(device));
    EXPECT_TRUE(test::waitUntil([&] { return device->property("checked").toBool(); }));
    EXPECT_EQ(test::findItem(w, "settingsTabs")->property("currentIndex").toInt(), 2);
}

// Every kind of control the views use, pressed (and, where it toggles,
// toggled) through the accessible action: it does what a tap does, and a
// disabled one does nothing.
TEST_F(ScreenReaderViewTest, EveryKindOfControlIsPressedThroughTheAccessibleAction)
{
    AccessibleControl::install();
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData(R"(
import QtQuick
import QtQuick.Controls
Window {
    width: 400; height: 1000; visible: true
    property var taps: []
    function tapped(name) { taps = taps.concat([name]) }
    Column {
        Button { objectName: "Button"; text: "Knopf"; onClicked: tapped(objectName) }
        ToolButton { objectName: "ToolButton"; text: "Zurück"; onClicked: tapped(objectName) }
        RoundButton { objectName: "RoundButton"; text: "+"; onClicked: tapped(objectName) }
        ItemDelegate { objectName: "ItemDelegate"; text: "Eintrag"; onClicked: tapped(objectName) }
        AbstractButton {
            objectName: "AbstractButton"; implicitWidth: 40; implicitHeight: 40
            Accessible.role: Accessible.Button; Accessible.name: "Offene Tische"
            onClicked: tapped(objectName)
        }
        Button { objectName: "Action"; action: Action { text: "Aktion"; onTriggered: tapped("Action") } }
        Button { objectName: "Disabled"; text: "Aus"; enabled: false; onClicked: tapped(objectName) }
        CheckBox { objectName: "CheckBox"; text: "Beilage"; onClicked: tapped(objectName) }
        Switch { objectName: "Switch"; text: "Schalter"; onToggled: tapped(objectName) }
        CheckDelegate { objectName: "CheckDelegate"; text: "Anna"; onClicked: tapped(objectName) }
        RadioButton { objectName: "RadioButton"; text: "Firma"; onClicked: tapped(objectName) }
        TabBar {
            TabButton { objectName: "TabButton0"; text: "Drucker" }
            TabButton { objectName: "TabButton"; text: "Gerät"; onClicked: tapped(objectName) }
        }
        Item {
            objectName: "Item"; width: 40; height: 40
            Accessible.role: Accessible.Button; Accessible.name: "Kachel"
            Accessible.onPressAction: tapped(objectName)
        }
        ComboBox { objectName: "ComboBox"; model: ["USB", "Netzwerk"]; Accessible.name: "Verbindung" }
        Button {
            objectName: "MenuButton"; text: "Menü"; onClicked: menu.open()
            Menu { id: menu; objectName: "menu"; MenuItem { objectName: "MenuItem"; text: "Löschen"; onTriggered: tapped(objectName) } }
        }
    }
}
)", QUrl(QStringLiteral("qrc:/kinds.qml")));
    std::unique_ptr<QObject> root(component.create());
    ASSERT_TRUE(root) << component.errorString().toStdString();
    auto *w = qobject_cast<QQuickWindow *>(root.get());
    ASSERT_TRUE(w);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    listen();
    const auto taps = [&] { return root->property("taps").toStringList(); };
    const auto item = [&](const char *name) -> QQuickItem * {
        for (QList<QQuickItem *> all{w->contentItem()}; !all.isEmpty();) {
            QQuickItem *i = all.takeFirst();
            if (i->objectName() == QLatin1String(name))
                return i;
            all << i->childItems();
        }
        return nullptr;
    };

    for (const char *kind : {"Button", "ToolButton", "RoundButton", "ItemDelegate", "AbstractButton", "Action", "Item",
                             "TabButton"}) {
        SCOPED_TRACE(kind);
        const qsizetype before = taps().size();
        ASSERT_TRUE(press(item(kind)));
        EXPECT_TRUE(test::waitUntil([&] { return taps().size() == before + 1; }, 5s)) << taps().join(" ").toStdString();
        EXPECT_EQ(taps().value(before), QLatin1String(kind));
    }
    EXPECT_TRUE(item("TabButton")->property("checked").toBool());
    EXPECT_FALSE(item("TabButton0")->property("checked").toBool());

    // Pressed or toggled, a box ticks; pressed again, a radio button stays chosen.
    for (const char *kind : {"CheckBox", "Switch", "CheckDelegate", "RadioButton"}) {
        SCOPED_TRACE(kind);
        QQuickItem *box = item(kind);
        ASSERT_TRUE(box);
        ASSERT_TRUE(press(box, QAccessibleActionInterface::toggleAction()));
        EXPECT_TRUE(test::waitUntil([&] { return box->property("checked").toBool(); }, 5s));
        EXPECT_TRUE(told(box)->state().checked);
        ASSERT_TRUE(press(box));
        const bool stays = QByteArray(kind) == "RadioButton";
        EXPECT_TRUE(test::waitUntil([&] { return box->property("checked").toBool() == stays; }, 5s));
        EXPECT_EQ(taps().filter(QLatin1String(kind)).size(), 2) << taps().join(" ").toStdString();
    }

    // A menu opened by a press, its entry pressed: triggered, the menu closed.
    ASSERT_TRUE(press(item("MenuButton")));
    auto *menu = root->findChild<QObject *>(QStringLiteral("menu"));
    ASSERT_TRUE(menu);
    ASSERT_TRUE(test::waitUntil([&] { return menu->property("opened").toBool(); }, 5s));
    QQuickItem *entry = nullptr;
    ASSERT_TRUE(test::waitUntil([&] { return (entry = item("MenuItem")) && test::isShown(entry); }, 5s));
    listen();
    ASSERT_TRUE(press(entry));
    EXPECT_TRUE(test::waitUntil([&] { return taps().contains("MenuItem") && !menu->property("visible").toBool(); }, 5s));

    // A drop-down opens its list; an entry pressed there is chosen.
    QQuickItem *box = item("ComboBox");
    ASSERT_TRUE(press(box));
    auto *list = box->property("popup").value<QObject *>();
    ASSERT_TRUE(list);
    ASSERT_TRUE(test::waitUntil([&] { return list->property("opened").toBool(); }, 5s));
    listen();
    QQuickItem *second = nullptr;
    ASSERT_TRUE(test::waitUntil([&] {
        for (QList<QQuickItem *> all{w->contentItem()}; !all.isEmpty() && !second;) {
            QQuickItem *i = all.takeFirst();
            all << i->childItems();
            if (i->inherits("QQuickMenuItem") && i->property("text").toString() == "Netzwerk" && test::isShown(i))
                second = i;
        }
        return second != nullptr;
    }, 5s));
    ASSERT_TRUE(press(second));
    EXPECT_TRUE(test::waitUntil([&] { return box->property("currentIndex").toInt() == 1 && !list->property("visible").toBool(); }, 5s));

    // A disabled button offers no action, and one sent anyway does nothing.
    QAccessibleInterface *disabled = told(item("Disabled"));
    ASSERT_TRUE(disabled && disabled->actionInterface());
    EXPECT_EQ(disabled->actionInterface()->actionNames(), QStringList{});
    disabled->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QCoreApplication::processEvents();
    EXPECT_FALSE(taps().contains("Disabled"));
}


// The map's strip of units kitchen or bar still owe is in the accessibility
// tree only while something is owed: a map opened with nothing owed holds
// nothing of it, from the moment the page is built (a screen reader told of
// the new page would speak an empty alert "Nicht an Küche/Theke: ").
TEST_F(ScreenReaderViewTest, TheMapHoldsNoOwedTicketsAlertWhileNoneAreOwed)
{
    QQuickWindow *w = startListened();
    ASSERT_TRUE(w);
    ASSERT_TRUE(test::waitForItem(w, "tableMapScreen", 15s));
    const auto owedInTree = [w] {
        QStringList out;
        test::detail::walkAccessibilityTree(w, [&](QAccessibleInterface *a, QQuickItem *item) {
            if (a->text(QAccessible::Name).contains("Küche/Theke"))
                out << test::detail::describe("map", a, item);
            return true;
        });
        return out;
    };
    for (int opening = 1; opening <= 3; ++opening) {
        SCOPED_TRACE(opening);
        router().go("/orders/1");
        ASSERT_TRUE(test::waitForSettledItem(w, "ordersFilter_all", 15s));
        QPointer<QQuickItem> before = test::findItem(w, "tableMapScreen");
        router().go("/map/1");
        // As built, before a frame is drawn.
        QQuickItem *map = test::findItem(w, "tableMapScreen");
        ASSERT_TRUE(map && map != before);
        EXPECT_EQ(owedInTree(), QStringList{});
        ASSERT_TRUE(test::waitForSettledItem(w, "viewMode:grid", 15s));
        listen();
        EXPECT_EQ(owedInTree(), QStringList{});
    }
}
}  // namespace
}  // namespace velquarin
