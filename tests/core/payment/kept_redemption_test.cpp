// A voucher's use kept until the server recorded it, as the store reads it
// back: what the guest paid besides, tip included, and a record kept by an
// earlier till, which named no tip.
#include "services/payment/pending_bookings.h"
#include "support/temp_preferences.h"
#include "utils/preferences.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace velquarin {
namespace {

TEST(KeptRedemption, WhatTheGuestPaidBesidesCarriesTheTipAndAnEarlierRecordStillLoads)
{
    test::TempPreferences folder;
    const std::unique_ptr<Preferences> store = folder.open();
    PendingBookings kept(*store);

    BookingJob job;
    job.request.tipAmount = 2.0;
    job.seatId = SeatId::from(u"/seat/101");
    job.seatName = QStringLiteral("Tisch 1");
    job.voucherCode = QStringLiteral("GUTSCHEIN50");
    job.voucherAmount = 35.4;
    job.grossTotal = 38;
    job.amountDue = 2.6;
    job.paymentMethodName = QStringLiteral("Karte");
    const std::optional<QString> key =
        kept.keepRedemption(job, QJsonObject{{"id", "/order/1001"}, {"invoiceNumber", "1001"}});
    ASSERT_TRUE(key);
    const KeptRedemption now = kept.keptRedemption(*key);
    EXPECT_DOUBLE_EQ(now.paidOtherwise, 4.6);
    EXPECT_DOUBLE_EQ(now.tip, 2.0);
    EXPECT_EQ(now.paidWith, QStringLiteral("Karte"));
    EXPECT_DOUBLE_EQ(now.request.value("amountUsed").toDouble(), 35.4);

    // As a till before the tip was kept wrote it.
    const QJsonObject earlier{
        {"request", QJsonObject{{"code", "GUTSCHEIN10"}, {"orderId", "/order/1002"}, {"amountUsed", 10.0}}},
        {"invoiceNumber", "1002"},
        {"tableName", "Tisch 2"},
        {"paidOtherwise", 28.0},
        {"paidWith", "Bar"}};
    store->setString(QStringLiteral("pending_voucher_redeem_earlier"),
                     QString::fromUtf8(QJsonDocument(earlier).toJson(QJsonDocument::Compact)));
    const KeptRedemption old = kept.keptRedemption(QStringLiteral("pending_voucher_redeem_earlier"));
    EXPECT_EQ(old.orderId, QStringLiteral("/order/1002"));
    EXPECT_EQ(old.invoiceNumber, QStringLiteral("1002"));
    EXPECT_EQ(old.tableName, QStringLiteral("Tisch 2"));
    EXPECT_DOUBLE_EQ(old.paidOtherwise, 28);
    EXPECT_DOUBLE_EQ(old.tip, 0);
    EXPECT_EQ(old.paidWith, QStringLiteral("Bar"));
    EXPECT_TRUE(kept.redemptionKeys().contains(QStringLiteral("pending_voucher_redeem_earlier")));
}

}  // namespace
}  // namespace velquarin
