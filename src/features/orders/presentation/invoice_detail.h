#pragma once
// The invoice the history shows in detail: its figures, and the actions on
// it (reprint, A4 invoice, receipt link, cancel, change of payment method,
// restore) with the questions their dialogs ask. The selection and the work
// live in the screen; this part is the detail's view of them and the only
// way its buttons and dialogs reach them. OrdersScreen.qml declares it over
// the screen (`screen: ordersState`) and hands it to OrderActionButtons and
// OrderCorrectionDialogs.
#include "orders/presentation/orders_screen_state.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace velquarin {

class InvoiceDetail : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(velquarin::OrdersScreenState *screen READ screen WRITE setScreen NOTIFY screenChanged)
    // {number, time, badge, badgeTone, canceled, info: [{label, value}],
    //  items: [{quantity, name, discount, notes, sides, total}], totals, grandTotal};
    // empty without a selection.
    Q_PROPERTY(QVariantMap detail READ detail NOTIFY changed)
    Q_PROPERTY(bool isRestoring READ isRestoring NOTIFY changed)
public:
    explicit InvoiceDetail(QObject *parent = nullptr) : QObject(parent) {}

    OrdersScreenState *screen() const { return m_screen; }
    void setScreen(OrdersScreenState *screen);

    QVariantMap detail() const;
    bool isRestoring() const { return m_screen && m_screen->isRestoring(); }

    Q_INVOKABLE void printReceipt();
    Q_INVOKABLE void printInvoicePdf();
    Q_INVOKABLE void shareReceipt();
    // The share dialog's choices: "copy" (clipboard through the share layer) or "email".
    Q_INVOKABLE void shareVia(const QString &channel);
    Q_INVOKABLE void requestCancel();
    Q_INVOKABLE void requestChangePayment();
    Q_INVOKABLE void requestRestore();
    // The dialogs' confirmations.
    Q_INVOKABLE void confirmCancel(const QString &reason);
    Q_INVOKABLE void confirmChangePayment(const QString &methodName);
    Q_INVOKABLE void confirmRestore();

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
    QPointer<OrdersScreenState> m_screen;
};

}  // namespace velquarin
