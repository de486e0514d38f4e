/*
 * Pins down how Toasts picks looks and margins, announces messages by signal and queues notices
 * and kept warnings. The static look-ups are compared with literal values. The other tests build a
 * fresh Toasts and attach a QSignalSpy before the first call, since a spy records only what is
 * emitted after it connects. Queued entries are read back through notice() and warning(), which
 * give the front entry or an empty map. The change signals stand for a change of that front entry,
 * so the spy counts matter as much as the texts.
 */
#include "toast/toasts.h"

#include "network/api_error.h"
#include "support/qt_printers.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace velquarin {
namespace {

// The kind alone decides how a message looks.
TEST(Toasts, ColourAndIconFollowTheKind)
{
    struct Case {
        MessageKind kind;
        QColor background;
        const char *icon;
    };
    // Info is the one colour with transparency, alpha 0xDD. It goes through fromRgba because a
    // QColor built directly from a QRgb drops the alpha.
    const std::vector<Case> cases{
        {MessageKind::Success, QColor(0x38, 0x8E, 0x3C), "check_circle"},
        {MessageKind::Error, QColor(0xD3, 0x2F, 0x2F), "error_outline"},
        {MessageKind::Warning, QColor(0xF5, 0x7C, 0x00), "warning_amber"},
        {MessageKind::Info, QColor::fromRgba(0xDD000000), "info_outline"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(Toasts::background(c.kind), c.background) << int(c.kind);
        EXPECT_EQ(Toasts::icon(c.kind), c.icon) << int(c.kind);
    }
}

TEST(Toasts, CardWidthFollowsTheWindow)
{
    // At 392 the margin of 16 equals 392 - 376, so from here on the card keeps 376 and the margin
    // takes the rest: 17 at 393, 904 at 1280.
    EXPECT_EQ(Toasts::leftMargin(392), 16);
    EXPECT_EQ(Toasts::leftMargin(393), 393 - 376);
    EXPECT_EQ(Toasts::leftMargin(1280), 1280 - 376);
}

TEST(Toasts, MessagesBecomeToasts)
{
    Toasts toasts;
    QSignalSpy spy(&toasts, &Toasts::toastRequested);
    toasts.show("Link kopiert", MessageKind::Info);
    toasts.show("x", MessageKind::Error, std::chrono::milliseconds(1000));
    toasts.show("x", MessageKind::Info);
    toasts.showAppToast("Gespeichert", MessageKind::Success);
    // Ends the test if a toast is missing, because the reads below index the spy directly.
    ASSERT_EQ(spy.size(), 4);
    EXPECT_EQ(spy[0].at(0).value<MessageKind>(), MessageKind::Info);
    // No duration was passed, so this is the default in milliseconds. The second call overrides it
    // with 1000, and showAppToast comes with 2000.
    EXPECT_EQ(spy[0].at(2).toInt(), 4000);
    EXPECT_EQ(spy[1].at(0).value<MessageKind>(), MessageKind::Error);
    EXPECT_EQ(spy[1].at(2).toInt(), 1000);
    EXPECT_EQ(spy[2].at(0).value<MessageKind>(), MessageKind::Info);
    EXPECT_EQ(spy[3].at(1).toString(), "Gespeichert");
    EXPECT_EQ(spy[3].at(2).toInt(), 2000);
    EXPECT_EQ(Toasts::background(MessageKind::Info), QColor::fromRgba(0xDD000000));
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

    // Dismissing 101 asked for no route. Taking the action of 102 asks for its route and brings
    // 103 forward in the same call.
    toasts.takeNoticeAction();
    ASSERT_EQ(routes.size(), 1);
    EXPECT_EQ(routes.first().first().toString(), "/order/1/102");
    EXPECT_EQ(toasts.notice().value("title").toString(), "Neue QR-Bestellung - Tisch 103");

    toasts.takeNoticeAction();
    toasts.takeNoticeAction();  // nothing left: no route, no change
    // The two routes belong to 102 and 103; 101 was dismissed, and the call on the empty queue
    // added none.
    EXPECT_EQ(routes.size(), 2);
    EXPECT_TRUE(toasts.notice().isEmpty());
    EXPECT_EQ(toasts.waitingNotices(), 0);
}

// A kept warning of a state that ends by itself: named once however often
// it is announced, taken back by its key whether shown or waiting behind
// another, and a key already tapped away takes nothing else with it.
TEST(Toasts, AWarningWithAKeyIsNamedOnceAndTakenBackByItsKey)
{
    Toasts toasts;
    QSignalSpy changed(&toasts, &Toasts::warningChanged);
    toasts.showKeptWarning(QStringLiteral("Bon möglicherweise doppelt"));
    toasts.showKeptWarning(QStringLiteral("Gutschein A noch nicht eingelöst"), MessageKind::Warning, QStringLiteral("a"));
    toasts.showKeptWarning(QStringLiteral("Gutschein A noch nicht eingelöst"), MessageKind::Warning, QStringLiteral("a"));
    toasts.showKeptWarning(QStringLiteral("Gutschein B noch nicht eingelöst"), MessageKind::Warning, QStringLiteral("b"));
    // The shown warning counts too: the one without a key, A once despite two calls, and B make 3.
    // Only the first reached the front, hence a single change signal.
    EXPECT_EQ(toasts.waitingWarnings(), 3);
    EXPECT_EQ(changed.size(), 1);

    toasts.withdrawWarning(QStringLiteral("a"));  // waiting behind the first: the shown one stays
    EXPECT_EQ(toasts.waitingWarnings(), 2);
    EXPECT_EQ(changed.size(), 1);
    EXPECT_EQ(toasts.warning().value("text").toString(), "Bon möglicherweise doppelt");

    // A was withdrawn while it waited, so B moves up directly.
    toasts.dismissWarning();
    EXPECT_EQ(toasts.warning().value("text").toString(), "Gutschein B noch nicht eingelöst");
    EXPECT_EQ(toasts.warning().value("kind").toInt(), int(MessageKind::Warning));
    toasts.dismissWarning();  // "OK": the key's state may still end later
    toasts.showKeptWarning(QStringLiteral("Küchenbon fehlt"));
    // Counted after the dismissal and the new warning, so that only the two withdrawals below
    // could raise it.
    const auto before = changed.size();
    toasts.withdrawWarning(QStringLiteral("b"));
    // An empty key must match nothing, although the warning now shown was given no key.
    toasts.withdrawWarning(QString());
    EXPECT_EQ(changed.size(), before);
    EXPECT_EQ(toasts.warning().value("text").toString(), "Küchenbon fehlt");

    toasts.showKeptWarning(QStringLiteral("Gutschein C noch nicht eingelöst"), MessageKind::Warning, QStringLiteral("c"));
    // Closing the shown warning brings C to the front, so the withdrawal that follows hits the
    // shown entry and leaves the queue empty.
    toasts.dismissWarning();
    toasts.withdrawWarning(QStringLiteral("c"));  // shown now: the strip changes
    EXPECT_TRUE(toasts.warning().isEmpty());
    EXPECT_EQ(toasts.waitingWarnings(), 0);
}

}  // namespace
}  // namespace velquarin
