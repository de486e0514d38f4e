/*
 * Turns the order selected in the attached screen state into one ready-to-show map and passes
 * button and dialog calls on to that screen. It keeps no order data of its own: a selection or
 * restoring change on the screen is re-emitted as changed, and the view then reads detail() again.
 * Dialog questions travel the other way, from the screen's signals through this object's signals
 * of the same name, and the answers go back through the confirm calls. Without a screen the calls
 * do nothing and the map is empty.
 */
#include "orders/presentation/invoice_detail.h"

#include "screen/screen_part.h"

namespace velquarin {

void InvoiceDetail::setScreen(OrdersScreenState *screen)
{
    // A false result ends the call before the connects below, so they are not added again and
    // nothing is announced.
    if (!attachScreenPart(m_screen, screen, this, &InvoiceDetail::changed))
        return;
    // A null screen is allowed: there is nothing to connect, but both signals still go out so that
    // bindings drop the old figures.
    if (screen) {
        connect(screen, &OrdersScreenState::selectionChanged, this, &InvoiceDetail::changed);
        connect(screen, &OrdersScreenState::restoringChanged, this, &InvoiceDetail::changed);
        connect(screen, &OrdersScreenState::cancelDialogRequested, this, &InvoiceDetail::cancelDialogRequested);
        connect(screen, &OrdersScreenState::changePaymentDialogRequested, this,
                &InvoiceDetail::changePaymentDialogRequested);
        connect(screen, &OrdersScreenState::restoreDialogRequested, this, &InvoiceDetail::restoreDialogRequested);
        connect(screen, &OrdersScreenState::shareDialogRequested, this, &InvoiceDetail::shareDialogRequested);
    }
    emit screenChanged();
    emit changed();
}

QVariantMap InvoiceDetail::detail() const
{
    if (!m_screen || !m_screen->selectedOrder())
        return {};
    const Order &o = *m_screen->selectedOrder();
    auto rowList = [](const std::vector<DetailRow> &rows) {
        QVariantList list;
        for (const DetailRow &r : rows)
            list.append(QVariantMap{{QStringLiteral("label"), r.label}, {QStringLiteral("value"), r.value}});
        return list;
    };
    QVariantList items;
    for (const OrderItem &i : o.items) {
        // Absent and empty notes both give an empty string, so the view finds the same keys on
        // each item and needs no check for a missing one.
        items.append(QVariantMap{{QStringLiteral("quantity"), i.quantityLabel() + QStringLiteral("×")},
                                 {QStringLiteral("name"), i.productName},
                                 {QStringLiteral("discount"), lineDiscountText(i)},
                                 {QStringLiteral("notes"), i.notes && !i.notes->isEmpty() ? QStringLiteral("📝 ") + *i.notes
                                                                                          : QString()},
                                 {QStringLiteral("sides"), QStringList(i.sides.begin(), i.sides.end())},
                                 {QStringLiteral("total"), historyMoney(i.total)}});
    }
    // A split bill names every method with what it paid.
    QString payment = o.paymentMethod;
    // The parts replace the order's single payment method rather than adding to it. Two parts, Bar
    // and Karte, read "Bar <amount>, Karte <amount>".
    if (!o.paymentSplits.empty()) {
        QStringList parts;
        for (const OrderPaymentPart &part : o.paymentSplits)
            parts << part.method + u' ' + historyMoney(part.amount);
        payment = parts.join(QStringLiteral(", "));
    }
    // Relies on totalsRows returning at least one row with the grand total last. That row is
    // copied before pop_back, as a reference to it would dangle afterwards.
    std::vector<DetailRow> totals = totalsRows(o);
    const DetailRow grand = totals.back();
    totals.pop_back();
    // The keys are the contract with the QML views. Only the grand total's value is passed on,
    // without its label.
    return {{QStringLiteral("number"), o.fullInvoiceNumber()},
            {QStringLiteral("time"), invoiceTimeText(o)},
            {QStringLiteral("badge"), invoiceBadge(o)},
            {QStringLiteral("badgeTone"), invoiceBadgeTone(o)},
            {QStringLiteral("canceled"), o.isCanceled},
            {QStringLiteral("info"), rowList({{QStringLiteral("Tisch"), invoicePlace(o)},
                                              {QStringLiteral("Mitarbeiter"), o.staffName},
                                              {QStringLiteral("Zahlungsmethode"), payment}})},
            {QStringLiteral("items"), items},
            {QStringLiteral("totals"), rowList(totals)},
            {QStringLiteral("grandTotal"), grand.value}};
}

void InvoiceDetail::printReceipt()
{
    if (m_screen)
        m_screen->printSelectedReceipt();
}

void InvoiceDetail::printInvoicePdf()
{
    if (m_screen)
        m_screen->printSelectedInvoicePdf();
}

void InvoiceDetail::shareReceipt()
{
    if (m_screen)
        m_screen->shareSelectedReceipt();
}

void InvoiceDetail::shareVia(const QString &channel)
{
    if (m_screen)
        m_screen->shareVia(channel);
}

// Gives no result here; the question for the dialog arrives through cancelDialogRequested, and the
// user's answer comes back through confirmCancel.
void InvoiceDetail::requestCancel()
{
    if (m_screen)
        m_screen->requestCancel();
}

void InvoiceDetail::requestChangePayment()
{
    if (m_screen)
        m_screen->requestChangePayment();
}

void InvoiceDetail::requestRestore()
{
    if (m_screen)
        m_screen->requestRestore();
}

void InvoiceDetail::confirmCancel(const QString &reason)
{
    if (m_screen)
        m_screen->confirmCancel(reason);
}

void InvoiceDetail::confirmChangePayment(const QString &methodName)
{
    if (m_screen)
        m_screen->confirmChangePayment(methodName);
}

void InvoiceDetail::confirmRestore()
{
    if (m_screen)
        m_screen->confirmRestore();
}

}  // namespace velquarin
