#pragma once
#include "services/payment/booking_job.h"
#include "services/payment/pending_bookings.h"

#include <QJsonObject>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace velquarin {

class ApiClient;
class CartService;
class KitchenDispatcher;
class LinkOpener;
class POSSettingsService;
class Preferences;
class PrinterProviders;
class ShareSheet;

// What follows a confirmed booking: the voucher's redemption, the cash
// drawer, the kitchen and bar tickets, the receipt (printed, A4 or shared)
// and the branch's last payment method. None of them can undo the booking:
// a failure is a warning saying the invoice stands.
class AfterBookingSteps : public QObject {
    Q_OBJECT
public:
    // The server (redemptions, the A4 invoice), the branch settings and carts
    // (kitchen tickets of a paid order), the kitchen dispatcher, the printers
    // (receipt, drawer, A4) and the store (redemptions kept until recorded,
    // the cart left on the till, the last payment method).
    struct Uses {
        ApiClient &api;
        POSSettingsService &settings;
        CartService &carts;
        KitchenDispatcher &kitchen;
        PrinterProviders &printers;
        Preferences &preferences;
    };

    explicit AfterBookingSteps(Uses uses, QObject *parent = nullptr);
    ~AfterBookingSteps() override;

    // The steps after the run's booking, `answer` its invoice; `redemption`
    // the store key of its voucher's use, `owedUnits` the kitchen's id of
    // the units it owes kitchen and bar (kept as the answer came, 0: none).
    // Steps that go on while the checkout shows its success are handed to
    // `runOn`.
    QCoro::Task<void> run(PaymentRun &run, QJsonObject answer, std::optional<QString> redemption, quint64 owedUnits,
                          std::function<void(QCoro::Task<void>)> runOn);
    // Sends the voucher use kept under `storeKey` to the server. Anything
    // but an answer keeps it: the waiter is told it is still on its way
    // (a warning that stays until it lands or is tapped away) and it is
    // sent again with the same invoice and code, which the server takes
    // once, after a pause that grows with each miss (redemptionsDue). A
    // refusal leaves the voucher's money unpaid: the invoice is corrected
    // (cancelled, its table opened again) and the waiter told what is still
    // to collect where; true then. A use already on its way is not sent twice.
    QCoro::Task<bool> redeem(QString storeKey);
    // The same for a use kept from earlier (this run or the last).
    QCoro::Task<void> resumeRedemption(QString storeKey);
    // The drawer and the receipt a booked payment still owes (kept under
    // `owedKey` by its confirmation), when no path of this run does them:
    // a till ended between the booking and its receipt.
    QCoro::Task<void> resumeOwedSteps(QString owedKey);
    // The first pause before a kept use is sent again; each miss doubles it,
    // up to five minutes.
    void setRedemptionRetryPause(std::chrono::milliseconds first) { m_retryPause = first; }
    // The booked seat's cart is no longer kept on this till.
    void forgetCart(const BookingJob &job);

    // The system share sheet (tests put a recording one in).
    ShareSheet &shareSheet();
    void setShareSheet(std::unique_ptr<ShareSheet> sheet);
    LinkOpener &linkOpener();
    void setLinkOpener(std::unique_ptr<LinkOpener> opener);

signals:
    void notice(const velquarin::PaymentNotice &notice);
    // The state a notice with this pending key named has ended.
    void noticeWithdrawn(const QString &pendingKey);
    // The pause after a miss is over: the kept uses are to be sent again.
    void redemptionsDue();

private:
    QCoro::Task<void> afterPayment(PaymentRun &run, QJsonObject answer, std::optional<QString> redemption,
                                   quint64 owedUnits, QString owedKey);
    void afterSpecialBooking(const BookingJob &job, const QJsonObject &answer,
                             const std::function<void(QCoro::Task<void>)> &runOn);
    // `owedKey`: the record of the booked payment's owed steps, whose drawer
    // is done once its kick goes out (a till ended after it opens no drawer
    // twice) and whose receipt is at the printer from its first byte.
    QCoro::Task<void> openDrawer(bool force, bool opens, QString owedKey = {});
    QCoro::Task<void> printKitchenTickets(const BookingJob &job, quint64 owedUnits, bool tableReopened);
    QCoro::Task<void> handOutReceipt(PaymentRun &run, QJsonObject answer, QString owedKey);
    QCoro::Task<void> shareDigitalReceipt(QJsonObject answer, QString channel);
    QCoro::Task<void> printInvoicePdf(QJsonObject answer);
    QCoro::Task<void> correctUnpaidVoucher(QString storeKey, KeptRedemption kept);
    void warn(const QString &message);
    void retryRedemptionsLater();
    void withdrawPending(const QString &storeKey);
    // Whether the server shows the invoice as cancelled (none: not read).
    QCoro::Task<std::optional<bool>> invoiceCancelled(QString orderId);

    Uses m_uses;
    QTimer m_retry;
    std::chrono::milliseconds m_retryPause{3000};
    int m_retryRound = 0;
    QSet<QString> m_redeeming;  // uses on their way now
    QSet<QString> m_pending;    // uses the waiter was told are still on their way
    QSet<QString> m_correctionPending;  // corrections the waiter was told wait for the server
    QSet<QString> m_doing;              // booked payments whose steps a path of this run does (owed keys)
    std::unique_ptr<ShareSheet> m_shareSheet;
    std::unique_ptr<LinkOpener> m_linkOpener;
};

}  // namespace velquarin
