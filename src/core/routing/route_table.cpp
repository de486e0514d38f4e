/*
 * Turns a location such as /order/3/12?refresh=5 into the screen to show and the values it is
 * built with. matchLocation strips query and fragment, tries the table's patterns in order with
 * matchPath, then collects the query and lets argumentsFor pick the screen's arguments. The route
 * name ties the table to argumentsFor, so a name changed in one place only costs that route its
 * arguments. toVariant turns the match into a map for the views.
 */
#include "routing/route_table.h"

#include <QUrl>
#include <QUrlQuery>

#include <cmath>

namespace velquarin {

const QList<RouteDef> &routeTable()
{
    // Order matters where two patterns fit one path: /invoices/3/capture also fits
    // /invoices/:branchId/:invoiceId, so the capture route must stand first or "capture" would be
    // read as an invoice id. /checkout/qr cannot clash with the other checkout route, which has
    // five segments.
    static const QList<RouteDef> routes{
        {QStringLiteral("/server-setup"), QStringLiteral("server-setup"), QStringLiteral("ServerSetupScreen.qml")},
        {QStringLiteral("/login"), QStringLiteral("login"), QStringLiteral("LoginScreen.qml")},
        {QStringLiteral("/select-branch"), QStringLiteral("select-branch"), QStringLiteral("BranchSelectionScreen.qml")},
        {QStringLiteral("/select-staff"), QStringLiteral("select-staff"), QStringLiteral("StaffSelectionScreen.qml")},
        {QStringLiteral("/admin-webview"), QStringLiteral("admin-webview"), QStringLiteral("AdminWebViewScreen.qml")},
        {QStringLiteral("/map/:branchId"), QStringLiteral("map"), QStringLiteral("TableMapScreen.qml")},
        {QStringLiteral("/direct-sale/:branchId"), QStringLiteral("direct-sale"), QStringLiteral("OrderScreen.qml"), PageTransition::SlideFromLeft},
        {QStringLiteral("/order/:branchId/:seatId"), QStringLiteral("order"), QStringLiteral("OrderScreen.qml"), PageTransition::SlideFromLeft},
        {QStringLiteral("/checkout/:branch/:user/:section/:seat"), QStringLiteral("checkout"), QStringLiteral("CheckoutScreen.qml")},
        {QStringLiteral("/checkout/qr"), QStringLiteral("checkout-qr"), QStringLiteral("CheckoutQrScreen.qml")},
        {QStringLiteral("/orders/:branchId"), QStringLiteral("orders"), QStringLiteral("OrdersScreen.qml")},
        {QStringLiteral("/closing/:branchId"), QStringLiteral("closing"), QStringLiteral("ClosingScreen.qml")},
        {QStringLiteral("/shift-closure/:branchId"), QStringLiteral("shift-closure"), QStringLiteral("ShiftClosureScreen.qml")},
        {QStringLiteral("/expenses/:branchId"), QStringLiteral("expenses"), QStringLiteral("ExpensesScreen.qml")},
        {QStringLiteral("/warehouse/:branchId"), QStringLiteral("warehouse-hub"), QStringLiteral("WarehouseHubScreen.qml")},
        {QStringLiteral("/warehouse/:branchId/stock"), QStringLiteral("warehouse-stock"), QStringLiteral("StockBookingScreen.qml")},
        {QStringLiteral("/warehouse/:branchId/label"), QStringLiteral("warehouse-label"), QStringLiteral("LabelPrintScreen.qml")},
        {QStringLiteral("/warehouse/:branchId/create"), QStringLiteral("warehouse-create"), QStringLiteral("CreateArticleScreen.qml")},
        {QStringLiteral("/warehouse/:branchId/edit-picker"), QStringLiteral("warehouse-edit-picker"), QStringLiteral("EditArticlePickerScreen.qml")},
        {QStringLiteral("/warehouse/:branchId/edit"), QStringLiteral("warehouse-edit"), QStringLiteral("CreateArticleScreen.qml")},
        {QStringLiteral("/invoices/:branchId/capture"), QStringLiteral("invoice-capture"), QStringLiteral("InvoiceCaptureScreen.qml")},
        {QStringLiteral("/invoices/:branchId/:invoiceId"), QStringLiteral("invoice-review"), QStringLiteral("InvoiceReviewScreen.qml")},
        {QStringLiteral("/monitor/:branchId"), QStringLiteral("monitor"), QStringLiteral("KitchenMonitorScreen.qml")},
        {QStringLiteral("/settings"), QStringLiteral("settings"), QStringLiteral("UnifiedSettingsScreen.qml")},
        {QStringLiteral("/settings/zvt/:providerId"), QStringLiteral("zvt-terminal-functions"), QStringLiteral("ZvtTerminalFunctionsScreen.qml")},
    };
    return routes;
}

QString locationPath(const QString &location)
{
    // The path ends at the earlier of the two marks: in /map/7?x=1#a they stand at 6 and 10, so
    // six characters remain. Without a mark the whole location is the path.
    qsizetype end = location.size();
    for (const QChar stop : {u'?', u'#'}) {
        const qsizetype i = location.indexOf(stop);
        if (i >= 0 && i < end)
            end = i;
    }
    return location.left(end);
}

namespace {

// Compares segment by segment and gives up at the first mismatch. A pattern without parameters
// yields an empty hash, which is still a match, so the caller tests the optional and not its
// content.
std::optional<QHash<QString, QString>> matchPath(const QString &pattern, const QString &path)
{
    const QStringList want = pattern.split(u'/', Qt::SkipEmptyParts);
    // Unlike the pattern, the path keeps its empty segments, so a doubled slash counts: /map//7
    // has three segments and does not fit /map/:branchId.
    QStringList have = path.split(u'/');
    // A leading "/" and one trailing "/" do not make segments of their own.
    if (!have.isEmpty() && have.first().isEmpty())
        have.removeFirst();
    // /map/7/ fits like /map/7. The size test keeps the single empty segment that / alone leaves.
    if (have.size() > 1 && have.last().isEmpty())
        have.removeLast();
    if (!path.startsWith(u'/') || want.size() != have.size())
        return std::nullopt;
    QHash<QString, QString> params;
    for (qsizetype i = 0; i < want.size(); ++i) {
        if (want[i].startsWith(u':')) {
            // A parameter must have text: /map// comes down to "map" and an empty segment and
            // fails here.
            if (have[i].isEmpty())
                return std::nullopt;
            // Decoded after the split, so an encoded slash stays inside its segment: a%2Fb becomes
            // the value a/b. Fixed segments are compared as written, without decoding.
            params.insert(want[i].mid(1), QUrl::fromPercentEncoding(have[i].toUtf8()));
        } else if (want[i] != have[i]) {
            return std::nullopt;
        }
    }
    return params;
}

// Keeps a missing key apart from an empty value: the first gives null, which QML sees as null, the
// second an empty string.
QVariant textOrNull(const QHash<QString, QString> &map, const QString &key)
{
    const auto it = map.constFind(key);
    return it == map.constEnd() ? QVariant::fromValue(nullptr) : QVariant(*it);
}

// A decimal number, 0 when missing or not a finite number.
double amountOrZero(const QHash<QString, QString> &query, const QString &key)
{
    bool ok = false;
    const double v = query.value(key).toDouble(&ok);
    return ok && std::isfinite(v) ? v : 0.0;
}

// Routes without a branch here, such as login or settings, get an empty map. value() gives an
// empty string for a missing key; textOrNull and amountOrZero serve where null or 0 is wanted
// instead.
QVariantMap argumentsFor(const QString &name, const QHash<QString, QString> &p, const QHash<QString, QString> &q)
{
    if (name == u"map" || name == u"orders" || name == u"closing" || name == u"shift-closure" ||
        name == u"expenses" || name == u"warehouse-hub" || name == u"warehouse-stock" ||
        name == u"warehouse-label" || name == u"warehouse-edit-picker" || name == u"invoice-capture" ||
        name == u"monitor")
        return {{QStringLiteral("branchId"), p.value(QStringLiteral("branchId"))}};
    // Shares OrderScreen.qml with the order route; the fixed seat id stands in for the one its
    // path does not have.
    if (name == u"direct-sale")
        return {{QStringLiteral("branchId"), p.value(QStringLiteral("branchId"))},
                {QStringLiteral("seatId"), QStringLiteral("direct-sale")}};
    if (name == u"order")
        return {{QStringLiteral("branchId"), p.value(QStringLiteral("branchId"))},
                {QStringLiteral("seatId"), p.value(QStringLiteral("seatId"))}};
    // The path's seat is handed on as seatId, while user and section are left out. split is true
    // only for the exact text "true".
    if (name == u"checkout")
        return {{QStringLiteral("branch"), p.value(QStringLiteral("branch"))},
                {QStringLiteral("seatId"), p.value(QStringLiteral("seat"))},
                {QStringLiteral("split"), q.value(QStringLiteral("split")) == u"true"},
                {QStringLiteral("expectedUpdatedAt"), textOrNull(q, QStringLiteral("expectedUpdatedAt"))}};
    if (name == u"checkout-qr")
        return {{QStringLiteral("branchId"), q.value(QStringLiteral("branchId"))},
                {QStringLiteral("invoice"), q.value(QStringLiteral("invoice"))},
                {QStringLiteral("hash"), q.value(QStringLiteral("hash"))},
                {QStringLiteral("amount"), amountOrZero(q, QStringLiteral("amount"))}};
    // Create and edit share CreateArticleScreen.qml; here the screen gets null even if the query
    // names a warehouseId.
    if (name == u"warehouse-create")
        return {{QStringLiteral("branchId"), p.value(QStringLiteral("branchId"))},
                {QStringLiteral("warehouseId"), QVariant::fromValue(nullptr)}};
    if (name == u"warehouse-edit")
        return {{QStringLiteral("branchId"), p.value(QStringLiteral("branchId"))},
                {QStringLiteral("warehouseId"), textOrNull(q, QStringLiteral("warehouseId"))}};
    if (name == u"invoice-review")
        return {{QStringLiteral("invoiceId"), p.value(QStringLiteral("invoiceId"))}};
    if (name == u"zvt-terminal-functions")
        return {{QStringLiteral("providerId"), p.value(QStringLiteral("providerId"))}};
    return {};
}

}  // namespace

std::optional<RouteMatch> matchLocation(const QString &location)
{
    const QString path = locationPath(location);
    for (const RouteDef &route : routeTable()) {
        auto params = matchPath(route.path, path);
        if (!params)
            continue;
        RouteMatch m;
        m.name = route.name;
        m.screen = route.screen;
        m.location = location;
        m.matchedLocation = path;
        m.pathParameters = std::move(*params);
        const qsizetype q = location.indexOf(u'?');
        if (q >= 0) {
            // Cuts off the fragment: ?a=1#b leaves a=1. QUrlQuery keeps a plus sign as it is and
            // does not read it as a space.
            const QString query = location.mid(q + 1).section(u'#', 0, 0);
            // The first value of a repeated key counts.
            for (const auto &[key, value] : QUrlQuery(query).queryItems(QUrl::FullyDecoded)) {
                if (!m.queryParameters.contains(key))
                    m.queryParameters.insert(key, value);
            }
        }
        m.arguments = argumentsFor(route.name, m.pathParameters, m.queryParameters);
        m.transition = route.transition;
        // The key leaves the query out, so /map/7 and /map/7?x=1 are the same page.
        m.pageKey = path;
        // A refresh value becomes part of the key: /order/3/12?refresh=5 gives order_3_12_5, so a
        // new value builds a new page for the same seat.
        if (route.name == u"order" && m.queryParameters.contains(QStringLiteral("refresh")))
            m.pageKey = QStringLiteral("order_%1_%2_%3")
                            .arg(m.pathParameters.value(QStringLiteral("branchId")),
                                 m.pathParameters.value(QStringLiteral("seatId")),
                                 m.queryParameters.value(QStringLiteral("refresh")));
        return m;
    }
    return std::nullopt;
}

QVariantMap RouteMatch::toVariant() const
{
    QVariantMap path, query;
    for (auto it = pathParameters.cbegin(); it != pathParameters.cend(); ++it)
        path.insert(it.key(), it.value());
    for (auto it = queryParameters.cbegin(); it != queryParameters.cend(); ++it)
        query.insert(it.key(), it.value());
    return {{QStringLiteral("name"), name},
            {QStringLiteral("screen"), screen},
            {QStringLiteral("location"), location},
            {QStringLiteral("matchedLocation"), matchedLocation},
            {QStringLiteral("pathParameters"), path},
            {QStringLiteral("queryParameters"), query},
            {QStringLiteral("arguments"), arguments},
            {QStringLiteral("pageKey"), pageKey},
            {QStringLiteral("slideFromLeft"), transition == PageTransition::SlideFromLeft}};
}

}  // namespace velquarin
