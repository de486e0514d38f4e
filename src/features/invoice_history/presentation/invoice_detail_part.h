#pragma once
// The invoice the history shows in detail: its figures, and the work on it
// (reprint, A4 invoice, receipt link, cancel, change of payment method,
// restore) with the questions its dialogs ask. OrdersScreen.qml declares it
// over the screen (`screen: ordersState`) and hands it to OrderActionButtons
// and OrderCorrectionDialogs. The screen holds the selection and the list;
// what the work uses it hands over while it is shown (InvoiceWorkUses), and
// a part whose screen is gone or closed does nothing.
#include "invoice_history/presentation/orders_screen_state.h"

#include "screen/screen_part.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

namespace velquarin {

class OrderHistoryService;

class InvoiceDetailPart : public QObject, public velquarin::ScreenPart {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(velquarin::OrdersScreenState *screen READ screen WRITE setScreen NOTIFY screenChanged)
    // {number, time, badge, badgeTone, canceled, info: [{label, value}],
    //  items: [{quantity, name, discount, notes, sides, total}], totals, grandTotal};
    // empty without a selection.
    Q_PROPERTY(QVariantMap detail READ detail NOTIFY changed)
    Q_PROPERTY(bool isRestoring READ isRestoring NOTIFY changed)
public:
    explicit InvoiceDetailPart(QObject *parent = nullptr) : QObject(parent), ScreenPart(this) {}

    OrdersScreenState *screen() const { return host<OrdersScreenState>(); }
    void setScreen(OrdersScreenState *screen);

    QVariantMap detail() const;
    bool isRestoring() const { return m_isRestoring; }

    // The actions on the selected invoice.
    Q_INVOKABLE void printSelectedReceipt();
    Q_INVOKABLE void printSelectedInvoicePdf();
    Q_INVOKABLE void shareSelectedReceipt();
    // The share dialog's choices: "copy" (clipboard through the share layer) or "email".
    Q_INVOKABLE void shareVia(const QString &channel);
    Q_INVOKABLE void requestCancel();
    Q_INVOKABLE void requestChangePayment();
    Q_INVOKABLE void requestRestore();
    // The dialogs' confirmations.
    Q_INVOKABLE void confirmCancel(const QString &reason);
    Q_INVOKABLE void confirmChangePayment(const QString &methodName);
    Q_INVOKABLE void confirmRestore();

    QCoro::Task<void> printReceipt(Order order);
    QCoro::Task<void> printInvoicePdf(Order order);
    QCoro::Task<void> handOnReceipt(std::optional<QString> link);
    QCoro::Task<void> cancelOrder(QString orderId, QString reason);
    QCoro::Task<void> changePaymentMethod(QString orderId, QString methodName);
    QCoro::Task<void> restoreInvoice(Order order);

protected:
    void refresh() override { emit changed(); }

signals:
    void screenChanged();
    void changed();
    // The views open their dialogs on these.
    void cancelDialogRequested(const QString &question);
    void changePaymentDialogRequested(const QString &invoiceText, const QString &current, const QStringList &methods,
                                      int currentIndex);
    void restoreDialogRequested(const QString &question);
    void shareDialogRequested(const QString &message);

private:
    // The screen's selected invoice, if any; whether the screen is shown.
    const Order *selected() const;
    bool shown() const;
    // The part and its screen are still there and shown (after an await).
    static bool alive(const QPointer<InvoiceDetailPart> &self, const QPointer<ScreenState> &screen);
    // The services the shell hands over while it is shown.
    std::optional<InvoiceWorkUses> workUses() const;
    // A change of an invoice on the server; once written, `done` is shown and the list read again.
    QCoro::Task<void> writeInvoice(std::function<QCoro::Task<void>(OrderHistoryService &)> write, QString done,
                                   bool deselect);
    void toast(const QString &text, MessageKind type);
    bool m_isRestoring = false;
    QString m_shareMessage, m_shareSubject;  // the pending share
};

}  // namespace velquarin
