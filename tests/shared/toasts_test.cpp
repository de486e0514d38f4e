#include "toast/toasts.h"

#include "network/api_error.h"
#include "support/qt_printers.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace velquarin {
namespace {

TEST(Toasts, KindFromTheBackgroundColour)
{
    struct Case {
        const char *label;
        std::optional<SnackColor> color;
        Toasts::ToastType type;
    };
    const std::vector<Case> cases{
        {"none", std::nullopt, Toasts::Info},
        {"red swatch", SnackColor::red(), Toasts::Error},
        {"red 700", SnackColor::plain(QColor(0xD3, 0x2F, 0x2F)), Toasts::Error},
        {"plain colour with the red swatch's value", SnackColor::plain(QColor(0xF4, 0x43, 0x36)), Toasts::Info},
        {"red accent", SnackColor::plain(QColor(0xFF, 0x52, 0x52)), Toasts::Info},
        {"orange swatch", SnackColor::orange(), Toasts::Warning},
        {"orange 700", SnackColor::plain(QColor(0xF5, 0x7C, 0x00)), Toasts::Warning},
        {"green swatch", SnackColor::green(), Toasts::Success},
        {"green 700", SnackColor::plain(QColor(0x38, 0x8E, 0x3C)), Toasts::Success},
        {"blue", SnackColor::plain(QColor(Qt::blue)), Toasts::Info},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Toasts::typeFromColor(c.color), c.type) << c.label;
}

TEST(Toasts, CardWidthFollowsTheWindow)
{
    EXPECT_EQ(Toasts::leftMargin(392), 16);
    EXPECT_EQ(Toasts::leftMargin(393), 393 - 376);
    EXPECT_EQ(Toasts::leftMargin(1280), 1280 - 376);
}

TEST(Toasts, SnackBarDescriptionsBecomeToasts)
{
    Toasts toasts;
    QSignalSpy spy(&toasts, &Toasts::toastRequested);
    toasts.showFromSnackBar(QVariantMap{{"content", "Link kopiert"}});
    toasts.showFromSnackBar(QVariantMap{{"content", "x"}, {"background", "red"}, {"duration", 1000}});
    toasts.showFromSnackBar(QVariantMap{{"content", "x"}, {"background", QColor(0xF4, 0x43, 0x36)}});
    toasts.showAppToast("Gespeichert", Toasts::Success);
    ASSERT_EQ(spy.size(), 4);
    EXPECT_EQ(spy[0].at(0).value<Toasts::ToastType>(), Toasts::Info);
    EXPECT_EQ(spy[0].at(2).toInt(), 4000);
    EXPECT_EQ(spy[1].at(0).value<Toasts::ToastType>(), Toasts::Error);
    EXPECT_EQ(spy[1].at(2).toInt(), 1000);
    EXPECT_EQ(spy[2].at(0).value<Toasts::ToastType>(), Toasts::Info);
    EXPECT_EQ(spy[3].at(1).toString(), "Gespeichert");
    EXPECT_EQ(spy[3].at(2).toInt(), 2000);
    EXPECT_EQ(Toasts::background(Toasts::Info), QColor::fromRgba(0xDD000000));
}

TEST(Toasts, ErrorSnackBarStaysOnlyWhereRetryMakesNoSense)
{
    Toasts toasts;
    QSignalSpy spy(&toasts, &Toasts::errorSnackBarRequested);
    toasts.showErrorSnackBar(std::make_exception_ptr(
        ApiError(ApiError::Kind::BadResponse, "x", HttpResponse{401, {}, {}})));
    toasts.showErrorSnackBar(std::make_exception_ptr(ApiError(ApiError::Kind::ReceiveTimeout, "x")));
    ASSERT_EQ(spy.size(), 2);
    EXPECT_EQ(spy[0].at(0).toMap().value("title"), "Nicht autorisiert");
    EXPECT_FALSE(spy[0].at(0).toMap().value("canRetry").toBool());
    EXPECT_EQ(spy[1].at(0).toMap().value("title"), "Zeitüberschreitung");
    EXPECT_TRUE(spy[1].at(0).toMap().value("canRetry").toBool());
}

// Notices with an action wait their turn: the first stays until its action
// is taken or it is closed; the action asks for its route once.
TEST(Toasts, ActionNoticesWaitInOrderUntilTakenOrClosed)
{
    Toasts toasts;
    QSignalSpy changed(&toasts, &Toasts::noticeChanged);
    QSignalSpy routes(&toasts, &Toasts::noticeRouteRequested);
    EXPECT_TRUE(toasts.notice().isEmpty());
    for (const char *seat : {"101", "102", "103"})
        toasts.showActionNotice({QStringLiteral("Neue QR-Bestellung - Tisch %1").arg(seat), QStringLiteral("1 Artikel"),
                                 QStringLiteral("Anzeigen"), QStringLiteral("/order/1/%1").arg(seat)});
    EXPECT_EQ(changed.size(), 1);  // the later ones wait unseen
    EXPECT_EQ(toasts.notice().value("title").toString(), "Neue QR-Bestellung - Tisch 101");
    EXPECT_EQ(toasts.notice().value("actionLabel").toString(), "Anzeigen");

    toasts.dismissNotice();
    EXPECT_EQ(toasts.notice().value("title").toString(), "Neue QR-Bestellung - Tisch 102");
    EXPECT_TRUE(routes.isEmpty());

    toasts.takeNoticeAction();
    ASSERT_EQ(routes.size(), 1);
    EXPECT_EQ(routes.first().first().toString(), "/order/1/102");
    EXPECT_EQ(toasts.notice().value("title").toString(), "Neue QR-Bestellung - Tisch 103");

    toasts.takeNoticeAction();
    toasts.takeNoticeAction();  // nothing left: no route, no change
    EXPECT_EQ(routes.size(), 2);
    EXPECT_TRUE(toasts.notice().isEmpty());
    EXPECT_EQ(toasts.waitingNotices(), 0);
}

}  // namespace
}  // namespace velquarin
