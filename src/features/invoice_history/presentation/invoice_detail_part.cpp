/*
 * Builds the detail map of the screen's selected invoice and runs the work on it as coroutines.
 * Actions start from the screen's selection; the corrections and the receipt link first send a
 * signal that opens a dialog, and its answer comes back through a confirm method or shareVia. Each
 * coroutine takes its services from the screen first and ends at once when there are none, then
 * holds QPointers to the part and the screen so that it can tell after an await whether a toast
 * may still be shown. Corrections finish by having the screen read its list again. The pending
 * share text and the restoring flag are the only state kept here.
 */
#include "invoice_history/presentation/invoice_detail_part.h"

#include "config/api_config.h"
#include "network/api_error.h"
#include "platform/share_sheet.h"
#include "services/order_history_service.h"
#include "services/payment/checkout_answer.h"
#include "services/payment/checkout_receipt.h"
#include "services/printing/invoice_pdf_print_service.h"
#include "services/printing/printer_provider.h"
#include "services/printing/receipt_printer.h"
#include "utils/json_reader.h"

#include <QLoggingCategory>

namespace velquarin {

void InvoiceDetailPart::setScreen(OrdersScreenState *screen)
{
    // When setHost answers false nothing is connected or announced, so a repeated assignment
    // cannot bring in a second connection by this way.
    if (!setHost(screen))
        return;
    // A null screen is allowed and simply detaches the part: both signals still go out, and
    // detail() then answers with an empty map.
    if (screen)
        connect(screen, &OrdersScreenState::selectionChanged, this, &InvoiceDetailPart::changed);
    emit screenChanged();
    emit changed();
}

QVariantMap InvoiceDetailPart::detail() const
{
    if (!screen() || !screen()->selectedOrder())
        return {};
    const Order &o = *screen()->selectedOrder();
    auto rowList = [](const std::vector<DetailRow> &rows) {
        QVariantList list;
        for (const DetailRow &r : rows)
            list.append(QVariantMap{{QStringLiteral("label"), r.label}, {QStringLiteral("value"), r.value}});
        return list;
    };
    QVariantList items;
    for (const OrderItem &i : o.items) {
        items.append(QVariantMap{{QStringLiteral("quantity"), i.quantityLabel() + QStringLiteral("×")},
                                 {QStringLiteral("name"), i.productName},
                                 {QStringLiteral("discount"), lineDiscountText(i)},
                                 // The view marks it with the note icon (no font of the till draws "📝").
                                 {QStringLiteral("notes"), i.notes ? *i.notes : QString()},
                                 {QStringLiteral("sides"), QStringList(i.sides.begin(), i.sides.end())},
                                 {QStringLiteral("total"), historyMoney(i.total)}});
    }
    // A split bill names every method with what it paid.
    QString payment = o.paymentMethod;
    // Two parts, Bar with 10 and Karte with 5.5, read "Bar €10.00, Karte €5.50". Without splits
    // the invoice's single method stands.
    if (!o.paymentSplits.empty()) {
        QStringList parts;
        for (const OrderPaymentPart &part : o.paymentSplits)
            parts << part.method + u' ' + historyMoney(part.amount);
        payment = parts.join(QStringLiteral(", "));
    }
    // The last row of totalsRows is the grand total, which the view gets as a value of its own
    // without the label. That function puts in its first and last row unconditionally, so back()
    // never meets an empty list.
    std::vector<DetailRow> totals = totalsRows(o);
    const DetailRow grand = totals.back();
    totals.pop_back();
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

// ---- reprint, A4 invoice, receipt link ----

const Order *InvoiceDetailPart::selected() const
{
    // The pointer holds only as long as the screen's selection stands. Callers use it at once and
    // hand coroutines a copy of the order or of its id, never the pointer.
    return screen() && screen()->selectedOrder() ? &*screen()->selectedOrder() : nullptr;
}

bool InvoiceDetailPart::shown() const { return screen() && screen()->isShown(); }

std::optional<InvoiceWorkUses> InvoiceDetailPart::workUses() const
{
    // Empty without a screen, and also when the screen is there but not shown.
    return screen() ? screen()->invoiceWorkUses() : std::nullopt;
}

// Static, with both pointers passed in, because it has to be callable when the part itself is
// already destroyed.
bool InvoiceDetailPart::alive(const QPointer<InvoiceDetailPart> &self, const QPointer<ScreenState> &screen)
{
    return self && ScreenState::alive(screen);
}

void InvoiceDetailPart::toast(const QString &text, MessageKind type)
{
    if (screen())
        screen()->toast(text, type);
}

void InvoiceDetailPart::printSelectedReceipt()
{
    if (const Order *order = selected())
        printReceipt(*order);
}

void InvoiceDetailPart::printSelectedInvoicePdf()
{
    if (const Order *order = selected())
        printInvoicePdf(*order);
}

// Reads the invoice from the server again, builds the receipt from that answer and prints it. The
// order comes by value, so another selection during the print changes nothing. Success and failure
// both only set text and type; the one toast at the end shows them.
QCoro::Task<void> InvoiceDetailPart::printReceipt(Order order)
{
    const std::optional<InvoiceWorkUses> uses = workUses();
    if (!uses)
        co_return;
    QPointer<InvoiceDetailPart> self(this);
    QPointer<ScreenState> screen(this->screen());
    QString text;
    MessageKind type = MessageKind::Success;
    try {
        const QJsonObject invoice = co_await OrderHistoryService(uses->api).invoice(order.id);
        // This throws when the invoice's creation time cannot be read; the catch below then
        // reports it and nothing is printed.
        const CustomerReceipt receipt = reprintReceipt(invoice);
        ReceiptPrinter::BranchPrinter printer = ReceiptPrinter::BranchPrinter::fromJson(
            JsonReader(invoice, QStringLiteral("invoice")).optObject(QStringLiteral("printer")).value_or(QJsonObject()));
        // The model the invoice kept from its booking may be gone: the
        // printer's width is the branch's record's as it is now, as for
        // every other document.
        printer.model.reset();
        const std::optional<PrinterProviders::NamedPrinter> now = co_await uses->printers.currentBranchPrinter(uses->branch);
        // Only the part's own life is asked here. A screen closed in the meantime does not stop
        // the print, it just keeps the toast away.
        if (!self)
            co_return;
        // The current model is taken over only when address and port are those of the printer
        // named in the invoice; a record without a port counts as 9100. With another address, or
        // no current record, the model stays empty.
        if (now && now->ipAddress && printer.ipAddress == now->ipAddress && printer.port == now->port.value_or(9100))
            printer.model = now->model;
        ReceiptPrinter receipts(uses->printers);
        const ReceiptPrinter::Outcome outcome = co_await receipts.print(receipt, printer);
        const bool ok = outcome.printed();
        type = ok ? MessageKind::Success : MessageKind::Error;
        switch (outcome.device) {
        case ReceiptPrinter::Device::OsQueue:
            text = ok ? QStringLiteral("✅ Bon wurde gedruckt (USB)") : QStringLiteral("❌ USB Druckfehler");
            break;
        case ReceiptPrinter::Device::Bluetooth:
            text = ok ? QStringLiteral("✅ Bon wurde gedruckt (Bluetooth)") : QStringLiteral("❌ Bluetooth Druckfehler");
            break;
        case ReceiptPrinter::Device::Network:
            text = ok ? QStringLiteral("✅ Bon wurde gedruckt") : QStringLiteral("❌ Druckfehler - Drucker nicht erreichbar");
            break;
        }
        // Has to follow the switch, which has already set a device's failure text by then: a
        // missing printer is told as a warning, not as a print error.
        if (outcome.result == ReceiptPrinter::Outcome::Result::NoPrinter) {
            text = QStringLiteral("⚠️ Kein Drucker konfiguriert");
            type = MessageKind::Warning;
        }
    } catch (...) {
        const QString error = velquarin::errorText(std::current_exception());
        qCWarning(lcOrders).noquote() << "Error printing receipt:" << error;
        text = QStringLiteral("Fehler beim Drucken: ") + error;
        type = MessageKind::Error;
    }
    if (alive(self, screen))
        toast(text, type);
}

// The service is asked by invoice number, where the receipt goes by order id. The success toast
// speaks of the handover to the system's printing, not of a finished page.
QCoro::Task<void> InvoiceDetailPart::printInvoicePdf(Order order)
{
    const std::optional<InvoiceWorkUses> uses = workUses();
    if (!uses)
        co_return;
    QPointer<InvoiceDetailPart> self(this);
    QPointer<ScreenState> screen(this->screen());
    try {
        InvoicePdfPrintService service(uses->api, uses->printers.pdfPrintDialog());
        co_await service.printInvoice(order.invoiceNumber);
        if (alive(self, screen))
            toast(QStringLiteral("A4 Rechnung wurde an den Systemdruck übergeben"), MessageKind::Success);
    } catch (...) {
        const QString error = velquarin::errorText(std::current_exception());
        qCWarning(lcOrders).noquote() << "Error printing A4 invoice PDF:" << error;
        if (alive(self, screen))
            toast(QStringLiteral("Fehler beim A4-Druck: ") + error, MessageKind::Error);
    }
}

void InvoiceDetailPart::shareSelectedReceipt()
{
    const Order *order = selected();
    if (!order || !shown())
        return;
    // Link and hash are both built from the bare invoiceNumber and have to agree on it; the
    // message and the subject name the full number.
    const QString link = buildReceiptUrl(ApiConfig::baseUrl(), order->invoiceNumber, receiptLinkHash(order->invoiceNumber));
    // Kept in members because the dialog answers later through shareVia, which gets nothing but
    // the channel.
    m_shareMessage = receiptMessage(order->fullInvoiceNumber(), link);
    m_shareSubject = receiptSubject(order->fullInvoiceNumber());
    emit shareDialogRequested(m_shareMessage);
}

void InvoiceDetailPart::shareVia(const QString &channel)
{
    // The text is that of the last shareSelectedReceipt call. Before the first one it is empty and
    // there is nothing to share.
    if (!shown() || m_shareMessage.isEmpty())
        return;
    // Any word other than "email" gives no link, "copy" included, and so goes to the share layer.
    handOnReceipt(channel == u"email" ? channelLink(QStringLiteral("email"), m_shareMessage, m_shareSubject)
                                     : std::nullopt);
}

// A mail link goes to the mail program; without one (or "Link kopieren")
// the share layer (the clipboard here) gets the message.
QCoro::Task<void> InvoiceDetailPart::handOnReceipt(std::optional<QString> link)
{
    const std::optional<InvoiceWorkUses> uses = workUses();
    if (!uses)
        co_return;
    QPointer<InvoiceDetailPart> self(this);
    QPointer<ScreenState> screen(this->screen());
    // Copied before the await: a new shareSelectedReceipt may overwrite the members while this
    // share is still running.
    const QString message = m_shareMessage;
    const QString subject = m_shareSubject;
    const ShareOutcome shared = co_await shareReceiptLink(uses->links, uses->shares, link, message, subject);
    // Logged ahead of the check below, so a failure is on record even when the screen has closed
    // and no toast can show it.
    if (shared.result != ShareOutcome::Done)
        qCWarning(lcOrders).noquote() << "Sharing the receipt:" << shared.message;
    if (!alive(self, screen))
        co_return;
    if (shared.result == ShareOutcome::Done)
        toast(shared.message, MessageKind::Success);
    else if (shared.result == ShareOutcome::OpenFailed)
        toast(shared.message, MessageKind::Warning);
    else
        toast(QStringLiteral("Fehler beim Teilen: ") + shared.message, MessageKind::Error);
}

// ---- corrections ----

void InvoiceDetailPart::requestCancel()
{
    // An invoice that is already canceled raises no question. The answer comes back through
    // confirmCancel, which reads the selection again, so the invoice selected at that moment is
    // the one canceled.
    const Order *order = selected();
    if (!order || order->isCanceled || !shown())
        return;
    emit cancelDialogRequested(QStringLiteral("Rechnung ") + order->fullInvoiceNumber() + QStringLiteral(" stornieren?"));
}

void InvoiceDetailPart::confirmCancel(const QString &reason)
{
    // Blanks count as a reason; an empty field sends nothing (the button is disabled then).
    const Order *order = selected();
    if (!order || reason.isEmpty() || !shown())
        return;
    cancelOrder(order->id, reason);
}

void InvoiceDetailPart::requestChangePayment()
{
    const Order *order = selected();
    const std::optional<InvoiceWorkUses> uses = workUses();
    if (!order || order->isCanceled || !uses)
        return;
    AsyncValue<std::vector<OrderPaymentMethod>> &methods = uses->paymentMethods;
    // A failure counts only while no new load is running; during a retry the old error is passed
    // over and the loading message below appears.
    if (methods.hasError() && !methods.isLoading()) {
        toast(QStringLiteral("Fehler: ") + velquarin::errorText(methods.error()), MessageKind::Info);
        // A failed load is asked again, so the next tap can find the list.
        methods.invalidate();
        return;
    }
    // Starts the load if there has been none. This call does not wait for it: the dialog opens on
    // a later tap that finds the list there.
    methods.ensureLoaded();
    if (methods.isLoading() || !methods.value()) {
        toast(QStringLiteral("Lade Zahlungsarten..."), MessageKind::Info);
        return;
    }
    QStringList names;
    // Stays -1 when no method bears the invoice's name. With Bar, Karte and Gutschein and an
    // invoice paid by Karte, names holds one entry when Karte is met, so current becomes 1, its
    // own row. Of equal names the first wins.
    int current = -1;
    for (const OrderPaymentMethod &m : *methods.value()) {
        if (m.name == order->paymentMethod && current < 0)
            current = int(names.size());
        names.append(m.name);
    }
    emit changePaymentDialogRequested(QStringLiteral("Rechnung ") + order->fullInvoiceNumber(), order->paymentMethod,
                                      names, current);
}

void InvoiceDetailPart::confirmChangePayment(const QString &methodName)
{
    const Order *order = selected();
    if (!order || !shown())
        return;
    // Nothing chosen: the invoice's own method goes out unchanged.
    changePaymentMethod(order->id, methodName.isEmpty() ? order->paymentMethod : methodName);
}

void InvoiceDetailPart::requestRestore()
{
    const Order *order = selected();
    // While a restore is running the question is not asked again.
    if (!order || order->isCanceled || m_isRestoring || !shown())
        return;
    emit restoreDialogRequested(QStringLiteral("Rechnung ") + order->fullInvoiceNumber() +
                                QStringLiteral(" stornieren und den Tisch wieder öffnen?"));
}

void InvoiceDetailPart::confirmRestore()
{
    if (const Order *order = selected(); order && shown())
        restoreInvoice(*order);
}

QCoro::Task<void> InvoiceDetailPart::cancelOrder(QString orderId, QString reason)
{
    // The lambda holds copies of its arguments, because writeInvoice runs on after this method has
    // returned its task. The last argument closes the detail once the invoice is canceled.
    return writeInvoice([orderId, reason](OrderHistoryService &history) { return history.cancel(orderId, reason); },
                        QStringLiteral("Rechnung storniert"), true);
}

QCoro::Task<void> InvoiceDetailPart::changePaymentMethod(QString orderId, QString methodName)
{
    // The selection stays here: when the list has been read again, the screen's rebuild puts the
    // new method into the open detail.
    return writeInvoice(
        [orderId, methodName](OrderHistoryService &history) { return history.changePaymentMethod(orderId, methodName); },
        QStringLiteral("Zahlungsart geändert"), false);
}

// Common course of cancel and change of payment. The function is taken by value, so it and its
// captures live in the coroutine's frame until the write is done. On failure the error is shown
// and neither list nor selection is touched.
QCoro::Task<void> InvoiceDetailPart::writeInvoice(std::function<QCoro::Task<void>(OrderHistoryService &)> write,
                                              QString done, bool deselect)
{
    const std::optional<InvoiceWorkUses> uses = workUses();
    if (!uses)
        co_return;
    QPointer<InvoiceDetailPart> self(this);
    QPointer<ScreenState> screen(this->screen());
    try {
        OrderHistoryService history(uses->api);
        co_await write(history);
        if (!alive(self, screen))
            co_return;
        toast(done, MessageKind::Info);
        // Only after the awaited write, as a list read earlier could still bring the old state.
        this->screen()->invalidateOrders();
        if (deselect)
            this->screen()->clearSelection();
    } catch (...) {
        if (alive(self, screen))
            toast(QStringLiteral("Fehler: ") + velquarin::errorText(std::current_exception()), MessageKind::Info);
    }
}

QCoro::Task<void> InvoiceDetailPart::restoreInvoice(Order order)
{
    const std::optional<InvoiceWorkUses> uses = workUses();
    // Asked again although requestRestore did so, since the dialog may be confirmed twice. The
    // flag is set before the first await, so a second call already finds it.
    if (m_isRestoring || !uses)
        co_return;
    QPointer<InvoiceDetailPart> self(this);
    QPointer<ScreenState> screen(this->screen());
    m_isRestoring = true;
    emit changed();
    try {
        co_await OrderHistoryService(uses->api).restore(order.id);
        if (alive(self, screen)) {
            toast(QStringLiteral("Rechnung wurde wiederhergestellt."), MessageKind::Success);
            this->screen()->invalidateOrders();
            this->screen()->clearSelection();
        }
    } catch (...) {
        if (alive(self, screen))
            toast(QStringLiteral("Fehler beim Wiederherstellen: ") + velquarin::errorText(std::current_exception()), MessageKind::Error);
    }
    // Reached after success and failure alike, so a failed restore can be tried again. The check
    // stands first because the part's members may be gone by now.
    if (alive(self, screen)) {
        m_isRestoring = false;
        emit changed();
    }
}

}  // namespace velquarin
