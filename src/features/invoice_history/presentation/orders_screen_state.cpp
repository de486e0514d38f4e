/*
 * Loads a branch's invoices, narrows them by filter and search, keeps the selected one, and turns
 * invoices into the texts of the list, the detail and a reprinted receipt. watchOrders creates the
 * load for the branch; each change it reports runs rebuild, which renews the selection from the
 * list, filters through a memo and fills the card model. Edits of filter, search and selection end
 * in rebuild as well. The selection is a copy of its own and outlives the list it was tapped in.
 * The free functions before the class hold the money, VAT and receipt rules and need no screen.
 */
#include "invoice_history/presentation/orders_screen_state.h"

#include "models/routes.h"
#include "config/api_config.h"
#include "network/api_client.h"
#include "network/api_error.h"
#include "platform/share_sheet.h"
#include "providers/app_context.h"
#include "services/printing/printer_provider.h"
#include "routing/router.h"
#include "services/printing/invoice_pdf_print_service.h"
#include "services/payment/checkout_answer.h"
#include "services/payment/checkout_receipt.h"
#include "services/order_history_service.h"
#include "services/payment/payment_controller.h"
#include "services/printing/print_layouts.h"
#include "services/printing/receipt_printer.h"
#include "toast/toasts.h"
#include "utils/async.h"
#include "utils/json_reader.h"
#include "utils/money.h"
#include "utils/vat_breakdown.h"

#include <QJsonArray>
#include <QLoggingCategory>
#include <QUrl>

#include <cmath>
#include <map>

namespace velquarin {

Q_LOGGING_CATEGORY(lcOrders, "OrdersScreen")

namespace {

constexpr int kSearchDelayMs = 400;

// The order has to match the values of OrderFilter: filterName uses the value as an index and
// setFilterName turns the index back into a value. A new filter also needs the loop bound there
// raised.
const char *const kFilterNames[] = {"all", "today", "paid", "canceled"};

// QString::number writes a point whatever the locale, so 3.5 reads 3.50.
QString twoDecimals(double v) { return QString::number(roundMoney(v), 'f', 2); }

// The rate in percent a line carries: its rate, else its tax when that
// holds a rate (no more than the line's total), else 0 when it has neither;
// none when its tax is an amount the rate has to be derived from.
std::optional<double> carriedRatePercent(const OrderItem &item)
{
    // taxRate is a fraction, so 0.2 gives 20.
    if (item.taxRate > 0)
        return item.taxRate * 100;
    // A tax smaller than the total reads as an amount: 2 on a total of 12 gives no rate here and
    // is left to lineRatePercent.
    if (item.tax > 0 && item.total > item.tax)
        return std::nullopt;
    // From here on the tax is not below the total and is read as a rate itself: 20 on a total of
    // 12 is 20 percent, and further down 0.2 on a total of 0 is 20 percent as well.
    if (item.tax > 1)
        return item.tax;
    if (item.tax > 0)
        return item.tax * 100;
    return 0.0;
}

// The rate a line was taxed at. A rate derived from the line's tax amount
// and total (tax ÷ (total − tax)) is taken only when it comes to the whole
// percentage of a rate some line carries, and is then that rate: a tax of 1
// on a total of 1.0000000000000002 is no rate of 450359962737049984 %.
std::optional<double> lineRatePercent(const OrderItem &item, const std::vector<double> &carried)
{
    if (const std::optional<double> rate = carriedRatePercent(item))
        return rate;
    // The divisor is above zero, since carriedRatePercent answers with none only for a total
    // greater than the tax. A tax of 2 on 12 gives 2 / 10 * 100 = 20.
    const double derived = item.tax / (item.total - item.tax) * 100;
    std::optional<double> nearest;
    for (const double rate : carried) {
        // Cents make the derived rate uneven: 1.67 on 9.99 gives about 20.07, which rounds to 20
        // and takes a carried 20. A derived 20.6 rounds to 21 and does not, though it is less than
        // 1 away. The distance is tested first, which also keeps llround from numbers far out of
        // its range. If several rates fit, the nearest wins.
        if (rate > 0 && std::fabs(derived - rate) < 1 && std::llround(derived) == std::llround(rate) &&
            (!nearest || std::fabs(derived - rate) < std::fabs(derived - *nearest)))
            nearest = rate;
    }
    return nearest;
}

// A zip or city as the branch holds it (text or number); null, a list or an
// object is no part of the line.
QString addressPart(const QJsonValue &v)
{
    return v.isString() || v.isDouble() || v.isBool() ? jsonValueText(v).trimmed() : QString();
}

// Parts present and not blank, joined with one blank.
QString joinParts(const JsonReader &r, std::initializer_list<const char *> keys)
{
    QStringList parts;
    for (const char *key : keys) {
        const auto v = r.optString(QLatin1String(key));
        if (v && !v->trimmed().isEmpty())
            parts.append(v->trimmed());
    }
    return parts.join(u' ');
}

QString cityLine(const QString &zip, const QString &city)
{
    // "1010" and "Wien" give "1010 Wien"; one part alone stands without a blank, and with neither
    // the line is empty.
    if (!zip.isEmpty() && !city.isEmpty())
        return zip + u' ' + city;
    return zip.isEmpty() ? city : zip;
}

}  // namespace

QString invoiceBadge(const Order &o)
{
    // Canceled is asked before paid, so an invoice that is both reads Storniert. invoiceBadgeTone
    // has to keep the same order, or text and colour would disagree.
    return o.isCanceled ? QStringLiteral("Storniert") : o.isPaid ? QStringLiteral("Bezahlt") : QStringLiteral("Offen");
}

QString invoiceBadgeTone(const Order &o)
{
    return o.isCanceled ? QStringLiteral("red") : o.isPaid ? QStringLiteral("green") : QStringLiteral("orange");
}

QString invoiceTimeText(const Order &o)
{
    const QDateTime t = QDateTime::fromString(o.createdAt, Qt::ISODateWithMs);
    // A time that cannot be parsed is shown as it was stored instead of leaving the field blank.
    return t.isValid() ? t.toLocalTime().toString(QStringLiteral("dd.MM.yyyy HH:mm")) : o.createdAt;
}

QString invoicePlace(const Order &o) { return o.sectionName + QStringLiteral(" - ") + o.seatName; }

QString historyMoney(double amount) { return QStringLiteral("€") + twoDecimals(amount); }

std::vector<DetailRow> taxBreakdownRows(const Order &order)
{
    // The lines carry their totals before the invoice's discount; the
    // invoice's net and tax are what was booked. The discount is spread over
    // the rates as on the receipt, and the rows add up to the booked tax.
    std::vector<double> carried;
    // A pass of its own, because a derived rate may match a line that comes later. Lines without
    // tax add a 0 here, which lineRatePercent passes over.
    for (const OrderItem &item : order.items) {
        if (const std::optional<double> rate = carriedRatePercent(item))
            carried.push_back(*rate);
    }
    std::vector<VatLine> lines;
    for (const OrderItem &item : order.items) {
        const std::optional<double> rate = lineRatePercent(item, carried);
        // A taxed line under no rate leaves the rates unable to add up to
        // what was booked: the invoice shows its total VAT only.
        if (!rate)
            return {};
        lines.push_back({*rate, item.total});
    }
    std::vector<DetailRow> rows;
    // The gross handed over is subtotal plus tax, so 10 and 2 make 12; the tip is not part of it.
    // The label shows the rate as a whole percentage.
    for (const VatRateShare &r : vatBreakdown(lines, order.subtotal + order.tax, order.tax).rates)
        rows.push_back({QStringLiteral("MwSt %1%").arg(std::llround(r.rate)), historyMoney(r.tax)});
    return rows;
}

std::vector<DetailRow> totalsRows(const Order &order)
{
    // The order of rows matters: InvoiceDetailPart::detail takes the last one as the grand total,
    // so a new row belongs before "Gesamt".
    std::vector<DetailRow> rows{{QStringLiteral("Zwischensumme"), historyMoney(order.subtotal)}};
    // May add nothing, in which case the total VAT row below stands alone.
    for (DetailRow &r : taxBreakdownRows(order))
        rows.push_back(std::move(r));
    rows.push_back({QStringLiteral("MwSt gesamt"), historyMoney(order.tax)});
    if (order.tip > 0)
        rows.push_back({QStringLiteral("Trinkgeld"), historyMoney(order.tip)});
    // A missing discount counts as 0 and gets no row. A value voucher ABC of 5 reads "Gutschein
    // (ABC)" with "-€5.00".
    if (const double discount = order.voucherDiscount.value_or(0); discount > 0) {
        QString label = order.isPercentageVoucher() ? QStringLiteral("Gutschein-Rabatt") : QStringLiteral("Gutschein");
        if (order.voucherCode)
            label += QStringLiteral(" (") + *order.voucherCode + u')';
        rows.push_back({label, QStringLiteral("-") + historyMoney(discount)});
    }
    rows.push_back({QStringLiteral("Gesamt"), historyMoney(order.payableTotal())});
    return rows;
}

QString lineDiscountText(const OrderItem &item)
{
    // Without a discount above zero or without the original total there is no text at all.
    if (!item.lineDiscount || *item.lineDiscount <= 0 || !item.originalTotal)
        return {};
    QString text = QStringLiteral("Rabatt");
    // The percentage appears only when wholePercent returns one. For 5 off an original 20 the text
    // ends in "(statt €20.00): -€5.00" either way.
    if (const std::optional<qint64> percent = wholePercent(*item.lineDiscount, *item.originalTotal))
        text += QStringLiteral(" -%1%").arg(*percent);
    return text + QStringLiteral(" (statt €") + twoDecimals(*item.originalTotal) + QStringLiteral("): -€") +
           twoDecimals(*item.lineDiscount);
}

// Builds the receipt from the server's invoice alone, not from the order in the list. Most missing
// fields get a stand-by value, but an unreadable creation time throws, and printReceipt turns that
// into its error toast.
CustomerReceipt reprintReceipt(const QJsonObject &invoice)
{
    const JsonReader r(invoice, QStringLiteral("invoice"));
    const std::function<QJsonObject(const QJsonObject &)> identity = [](const QJsonObject &o) { return o; };
    CustomerReceipt receipt;
    for (const QJsonObject &o : r.listOr<QJsonObject>(QStringLiteral("items"), identity)) {
        const JsonReader ir(o, QStringLiteral("item"));
        ReceiptItem item;
        item.productName = ir.optString(QStringLiteral("productName")).value_or(QString());
        // The quantity as booked: a weighed 0.4 stays 0.4.
        item.quantity = ir.optDouble(QStringLiteral("quantity")).value_or(1);
        item.unitPrice = ir.optDouble(QStringLiteral("unitPrice")).value_or(0);
        item.total = ir.optDouble(QStringLiteral("total")).value_or(0);
        item.notes = ir.optString(QStringLiteral("notes"));
        // The rate as first printed, so the VAT is shown per rate again.
        item.taxRate = ir.optDouble(QStringLiteral("taxRate"));
        // Without a "modifiers" list the field is left unset, which is not the same as an empty
        // list.
        if (const auto mods = ir.optList<QJsonObject>(QStringLiteral("modifiers"), identity)) {
            QList<ReceiptSide> sides;
            for (const QJsonObject &m : *mods) {
                const JsonReader mr(m, QStringLiteral("modifier"));
                sides.append({mr.requireString(QStringLiteral("name")), mr.optDouble(QStringLiteral("price")).value_or(0)});
            }
            item.modifiers = sides;
        }
        receipt.items.append(item);
    }
    const auto branch = r.optObject(QStringLiteral("branch"));
    if (branch) {
        const JsonReader br(*branch, QStringLiteral("branch"));
        receipt.address = br.optString(QStringLiteral("address"));
        receipt.companyName = br.optString(QStringLiteral("name"));
        receipt.phone = br.optString(QStringLiteral("phone"));
        receipt.vatNumber = br.optString(QStringLiteral("uid"));
        // Taken from the raw object instead of through optString, because either value may be
        // stored as a number.
        receipt.cityLine = cityLine(addressPart(branch->value(QStringLiteral("zip"))),
                                    addressPart(branch->value(QStringLiteral("city"))));
        // Set only when the invoice names its branch; otherwise the receipt keeps its own default.
        receipt.showTableName = !br.boolOr(QStringLiteral("isKioskMode"), false);
    }
    const auto seat = r.optObject(QStringLiteral("seat"));
    receipt.tableName = seat ? JsonReader(*seat, QStringLiteral("seat")).optString(QStringLiteral("name")).value_or(
                                   QStringLiteral("Unbekannt"))
                             : QStringLiteral("Unbekannt");
    const auto staff = r.optObject(QStringLiteral("staff"));
    // The staff object goes first. If it is there but has no name, the flat staffName is not asked
    // and the receipt shows "N/A".
    const auto staffName = staff ? JsonReader(*staff, QStringLiteral("staff")).optString(QStringLiteral("name"))
                                 : r.optString(QStringLiteral("staffName"));
    receipt.staffName = staffName.value_or(QStringLiteral("N/A"));
    receipt.receiptNumber = r.optString(QStringLiteral("invoiceNumber")).value_or(QStringLiteral("N/A"));
    receipt.subtotal = r.optDouble(QStringLiteral("subtotal")).value_or(0);
    receipt.taxTotal = r.optDouble(QStringLiteral("tax")).value_or(0);
    // Has to run before the voucher line is appended to the items further down, or the voucher
    // would be counted among the taxed goods. Without a booked tax no groups are made, although
    // taxTotal is 0.
    if (r.optDouble(QStringLiteral("tax")))
        receipt.vatByRate = bookedVatGroups(receipt.items, receipt.subtotal, receipt.taxTotal);
    receipt.total = r.optDouble(QStringLiteral("total")).value_or(0);
    // What the first print carried beside: the voucher the booking took off, the
    // tip, each part of a split payment and the card terminal's slip.
    // A percentage voucher is off the booked total already; what value
    // vouchers paid is not, and the guest paid the rest.
    if (const double voucher = r.optDouble(QStringLiteral("voucherDiscount")).value_or(0); voucher > 0) {
        receipt.items.append(voucherReceiptLine(r.optString(QStringLiteral("voucherCode")).value_or(QString()), voucher));
        // A total of 50 with a value voucher of 20 leaves 30, and a voucher of 60 leaves 0, not a
        // negative sum. With a percentage voucher the 50 stays. A missing kind is treated as a
        // value voucher.
        if (r.optString(QStringLiteral("voucherKind")).value_or(QString()) != QLatin1String("percentage"))
            receipt.total = std::max(receipt.total - voucher, 0.0);
    }
    // A negative tip is printed as none.
    receipt.tip = std::max(r.optDouble(QStringLiteral("tip")).value_or(0), 0.0);
    receipt.paymentMethod =
        receiptPaymentText(invoice, r.optString(QStringLiteral("paymentMethod")).value_or(QStringLiteral("Unbekannt")));
    receipt.terminalReceiptLines = terminalReceiptLines(invoice);
    receipt.isCanceled = r.boolOr(QStringLiteral("isCanceled"), false);
    if (const auto company = r.optObject(QStringLiteral("companySettings"))) {
        const JsonReader c(*company, QStringLiteral("companySettings"));
        receipt.companyWebsite = c.optString(QStringLiteral("website"));
        receipt.receiptFooterText = c.optString(QStringLiteral("receiptFooterText"));
    }
    if (const auto created = r.optString(QStringLiteral("createdAt"))) {
        const QDateTime t = QDateTime::fromString(*created, Qt::ISODateWithMs);
        // Only a missing time falls back to the present. One that is there but unreadable stops
        // the reprint, so the receipt never bears a made-up time in its place.
        if (!t.isValid())
            throw std::runtime_error(("createdAt is no date-time: " + *created).toStdString());
        receipt.time = t.toLocalTime();
    } else {
        receipt.time = QDateTime::currentDateTime();
    }
    receipt.qrCodeData = r.optString(QStringLiteral("qrCodeData"));
    if (const auto customer = r.optObject(QStringLiteral("customer"))) {
        const JsonReader cr(*customer, QStringLiteral("customer"));
        receipt.customerName = joinParts(cr, {"firstName", "lastName"});
        receipt.customerCompany = joinParts(cr, {"companyName"});
        receipt.customerStreet = joinParts(cr, {"street", "houseNumber"});
        receipt.customerCity = joinParts(cr, {"zip", "city"});
        receipt.customerVatNumber = joinParts(cr, {"vatNumber"});
    }
    return receipt;
}


// The client comes by reference and has to outlive the task, while the branch is a copy. Records
// that could not be read do not fail the load: they are logged here and stay in the list for
// unreadableNotice. The result is a shared pointer, so passing it on copies no orders, and
// filterOrders can tell a new list by its pointer.
QCoro::Task<OrderList> fetchOrders(ApiClient &api, BranchId branch, bool all)
{
    OrderHistoryService history(api);
    InvoiceList list = co_await history.invoiceList(branch, all);
    auto orders = std::make_shared<InvoiceList>(std::move(list));
    for (const UnreadableRecord &record : orders->unreadable)
        qCWarning(lcOrders).noquote() << QStringLiteral("%1 (%2)").arg(record.text, record.finding);
    co_return OrderList(std::move(orders));
}

// The first function given to m_cards names a card's key, its order id. The pairs after it are the
// roles by which the view reads a card, so renaming one means changing the view too.
OrdersScreenState::OrdersScreenState(QObject *parent)
    : ScreenState(parent),
      m_cards([](const Card &c) { return c.orderId; },
              {{"orderId", [](const Card &c) { return QVariant(c.orderId); }},
               {"number", [](const Card &c) { return QVariant(c.number); }},
               {"badge", [](const Card &c) { return QVariant(c.badge); }},
               {"badgeTone", [](const Card &c) { return QVariant(c.badgeTone); }},
               {"place", [](const Card &c) { return QVariant(c.place); }},
               {"staff", [](const Card &c) { return QVariant(c.staff); }},
               {"time", [](const Card &c) { return QVariant(c.time); }},
               {"amount", [](const Card &c) { return QVariant(c.amount); }},
               {"selected", [](const Card &c) { return QVariant(c.selected); }}})
{
    m_searchDebouncer.setSingleShot(true);
    m_searchDebouncer.setInterval(kSearchDelayMs);
    // Typed text becomes the query only here; until the pause is over it waits in m_pendingSearch
    // and the list stays as it is.
    connect(&m_searchDebouncer, &QTimer::timeout, this, [this] {
        if (!isShown())
            return;
        m_searchQuery = m_pendingSearch;
        emit filterChanged();
        rebuild();
    });
}

// Called here and not left to the base class, because virtual calls no longer reach this class's
// onDisposed once its destructor has finished.
OrdersScreenState::~OrdersScreenState() { dispose(); }

void OrdersScreenState::setBranchId(const QString &text)
{
    const BranchId id = BranchId::from(text);
    if (id == m_branchId)
        return;
    m_branchId = id;
    emit branchChanged();
    // Before the screen is shown the id is only stored; onAttached starts the first load with it.
    if (isShown())
        watchOrders();
}

QString OrdersScreenState::filterName() const { return QLatin1String(kFilterNames[int(m_filter)]); }

void OrdersScreenState::setFilterName(const QString &name)
{
    for (int i = 0; i < 4; ++i) {
        // A name that is not in the table changes nothing.
        if (name == QLatin1String(kFilterNames[i]))
            setFilter(OrderFilter(i));
    }
}

void OrdersScreenState::setFilter(OrderFilter filter)
{
    if (filter == m_filter)
        return;
    // Only the step between "all" and the other filters needs another list from the server. Going
    // from today to paid cuts the same list anew in filterOrders; going from paid to all loads.
    const bool keyChanged = (filter == OrderFilter::all) != (m_filter == OrderFilter::all);
    m_filter = filter;
    emit filterChanged();
    if (keyChanged && isShown())
        watchOrders();
    else
        rebuild();
}

void OrdersScreenState::onAttached() { watchOrders(); }

void OrdersScreenState::onDisposed()
{
    // Timer and list go together, so neither a late search nor a late answer calls rebuild on a
    // closed screen.
    m_searchDebouncer.stop();
    m_orders.reset();
}

void OrdersScreenState::watchOrders()
{
    // The key (all, branch) has one list; the list of a key that is left is dropped.
    const bool all = m_filter == OrderFilter::all;
    ApiClient &api = context().apiClient();
    const BranchId branch = m_branchId;
    // The loader captures the client and plain copies, not the screen. Replacing the old value
    // destroys it together with its connection, so an answer for the previous branch or filter can
    // no longer reach rebuild.
    m_orders = std::make_unique<AsyncValue<OrderList>>([&api, branch, all] { return fetchOrders(api, branch, all); });
    m_ordersAll = all;
    connect(m_orders.get(), &AsyncValueBase::changed, this, [this] {
        // A pull to refresh ends with the first change that finds no load running, whether it
        // brought a list or an error.
        if (m_refreshing && m_orders && !m_orders->isLoading()) {
            m_refreshing = false;
        }
        rebuild();
    });
    // Comes after the connect, so that a change reported during the call is not missed.
    m_orders->ensureLoaded();
    // Shows the new state at once: until the answer is there loadedOrders is empty, and the
    // previous key's cards leave the list.
    rebuild();
}

void OrdersScreenState::invalidateOrders()
{
    if (m_orders)
        m_orders->invalidate();
}

OrderList OrdersScreenState::loadedOrders() const
{
    // Null while nothing is loaded, so callers have to test it before use.
    return m_orders && m_orders->value() ? *m_orders->value() : OrderList();
}

QString OrdersScreenState::unreadableNotice() const
{
    // In the error state the notice is left out, even if an older list is still held.
    const OrderList orders = status() == Status::Data ? loadedOrders() : OrderList();
    return orders ? velquarin::unreadableNotice(orders->unreadable) : QString();
}

// A finished failure outweighs a list loaded earlier and gives Error. Once the next try is running
// the same list counts as Data again. An error with no list stays Error during the retry, and
// Loading is left for the time before any answer.
OrdersScreenState::Status OrdersScreenState::status() const
{
    if (!m_orders)
        return Status::Loading;
    // A reload keeps showing the last list (or error) until its answer.
    if (m_orders->value() && !(m_orders->hasError() && !m_orders->isLoading()))
        return Status::Data;
    if (m_orders->hasError())
        return Status::Error;
    return Status::Loading;
}

QString OrdersScreenState::errorText() const
{
    return m_orders && m_orders->hasError() ? QStringLiteral("Fehler: ") + velquarin::errorText(m_orders->error())
                                            : QString();
}

const std::vector<Order> &OrdersScreenState::filterOrders(const OrderList &orders)
{
    // The list is compared by pointer, so each fresh load misses the memo even when its invoices
    // are the same. The reference returned points into the memo and holds only until a call with
    // another list, filter or search.
    if (m_memo && m_memo->input == orders && m_memo->filter == m_filter && m_memo->search == m_searchQuery)
        return m_memo->result;
    std::vector<Order> result;
    const QDate today = QDate::currentDate();
    const QString query = m_searchQuery.toLower();
    // Static, so that the loop below can refer to a living empty vector when there is no list, and
    // no orders are copied when there is one.
    static const std::vector<Order> kNone;
    for (const Order &o : orders ? orders->orders : kNone) {
        bool keep = true;
        switch (m_filter) {
        case OrderFilter::all:
            break;
        case OrderFilter::today: {
            const QDateTime t = QDateTime::fromString(o.createdAt, Qt::ISODateWithMs);
            // The day is the till's local one: an invoice made at 22:30 UTC belongs to the next
            // day on a till two hours ahead. An unreadable time is never today.
            keep = t.isValid() && t.toLocalTime().date() == today;
            break;
        }
        case OrderFilter::paid:
            keep = o.isPaid;
            break;
        case OrderFilter::canceled:
            keep = o.isCanceled;
            break;
        }
        if (keep && !query.isEmpty()) {
            // Prefix and number are searched as one text, so "a17" finds prefix "A" with number
            // "17". Both sides are in lower case.
            keep = (o.invoicePrefix + o.invoiceNumber).toLower().contains(query) ||
                   o.seatName.toLower().contains(query) || o.sectionName.toLower().contains(query) ||
                   o.staffName.toLower().contains(query);
        }
        if (keep)
            result.push_back(o);
    }
    m_memo = Memo{orders, m_filter, m_searchQuery, std::move(result)};
    return m_memo->result;
}

void OrdersScreenState::rebuild()
{
    const OrderList orders = loadedOrders();
    // A reloaded list brings the invoice's booked state now: the detail
    // shows it rather than what was true when it was tapped.
    if (m_selected && orders) {
        // Looks through the whole loaded list, not the filtered one. A selected invoice that the
        // filter hides, or that the new list lacks, stays selected with the data it had.
        for (const Order &o : orders->orders) {
            if (o.id == m_selected->id) {
                // These four fields decide whether the stored copy is replaced. Without the
                // comparison every rebuild, even one from a search, would send selectionChanged
                // and make the detail read itself again.
                if (!(o.paymentMethod == m_selected->paymentMethod && o.isCanceled == m_selected->isCanceled &&
                      o.isPaid == m_selected->isPaid && o.total == m_selected->total)) {
                    m_selected = o;
                    emit selectionChanged();
                }
                break;
            }
        }
    }
    std::vector<Card> cards;
    for (const Order &o : filterOrders(orders)) {
        // The mark goes by id, so it survives a reload that brings new order objects.
        cards.push_back({o.id, o.fullInvoiceNumber(), invoiceBadge(o), invoiceBadgeTone(o), invoicePlace(o), o.staffName, invoiceTimeText(o),
                         historyMoney(o.payableTotal()), m_selected && m_selected->id == o.id});
    }
    m_cards.apply(std::move(cards));
    emit listChanged();
}

void OrdersScreenState::searchTextEdited(const QString &text)
{
    m_pendingSearch = text;
    // Starting a running timer begins its wait again, so the search applies 400 ms after the last
    // edit, not after the first.
    m_searchDebouncer.start();
}

void OrdersScreenState::clearSearch()
{
    // Clearing works at once and does not wait for the pause. The timer is stopped so that it does
    // not run a needless second rebuild later.
    m_searchDebouncer.stop();
    m_pendingSearch.clear();
    m_searchQuery.clear();
    emit filterChanged();
    rebuild();
}

void OrdersScreenState::selectOrder(const QString &orderId)
{
    const OrderList orders = loadedOrders();
    if (!orders)
        return;
    for (const Order &o : orders->orders) {
        if (o.id == orderId) {
            // A copy, so the detail keeps its invoice when the list is replaced. An id that is not
            // in the loaded list leaves the selection as it was.
            m_selected = o;
            emit selectionChanged();
            rebuild();
            return;
        }
    }
}

void OrdersScreenState::clearSelection()
{
    // Without a selection no signal goes out and no list is rebuilt. Otherwise the rebuild takes
    // the mark off the card.
    if (!m_selected)
        return;
    m_selected.reset();
    emit selectionChanged();
    rebuild();
}

void OrdersScreenState::back(bool wide)
{
    if (!isShown())
        return;
    // In the narrow layout the first step back only closes the detail, and the next one leaves the
    // screen. In the wide layout the screen is left straight away, selection or not.
    if (!wide && m_selected) {
        clearSelection();
        return;
    }
    // With no page beneath to return to, the way back leads to the map of this branch.
    if (router().canPop())
        router().pop();
    else
        router().go(routes::map(m_branchId));
}

void OrdersScreenState::reload()
{
    if (isShown())
        invalidateOrders();
}

void OrdersScreenState::pullToRefresh()
{
    if (!isShown() || !m_orders)
        return;
    // Set before the reload starts, so that the handler in watchOrders finds the flag whenever the
    // answer comes and can take it back. Without a list object there would be nothing to end it,
    // hence the check above.
    m_refreshing = true;
    invalidateOrders();
    emit listChanged();
}

void OrdersScreenState::toast(const QString &text, MessageKind type)
{
    toasts().showAppToast(text, type);
}

std::optional<InvoiceWorkUses> OrdersScreenState::invoiceWorkUses() const
{
    // The context is asked only while the screen is shown. InvoiceDetailPart fetches this set anew
    // for each piece of work and treats an empty answer as a reason to do nothing.
    if (!isShown())
        return std::nullopt;
    AppContext &ctx = context();
    PaymentController &payments = ctx.paymentController();
    return InvoiceWorkUses{ctx.apiClient(), ctx.printers(), payments.linkOpener(), payments.shareSheet(),
                           ctx.orderPaymentMethodsProvider(), m_branchId};
}

}  // namespace velquarin
