/*
 * Builds the text of each screen location from fixed parts, ids and query values. Most branch
 * screens go through one helper that writes the screen's name and then the branch; longer
 * locations append to a shorter one, so a change to the base moves them along. Path segments go in
 * as they come, while free text in a query is percent-encoded first. Nothing here navigates or
 * keeps state.
 */
#include "models/routes.h"

#include <QUrl>

namespace velquarin::routes {

namespace {

// Both markers are filled in one pass, so a percent sign in the branch text is not taken for a
// marker: "orders" gives "/orders/<branch>".
QString branchPath(QStringView first, const BranchId &branch)
{
    return QStringLiteral("/%1/%2").arg(first, branch.toRoute());
}

// As a browser's encodeURIComponent writes a query value.
QString queryValue(const QString &text) { return QString::fromLatin1(QUrl::toPercentEncoding(text, "!~*'()")); }

}  // namespace

QString serverSetup() { return QStringLiteral("/server-setup"); }
QString login() { return QStringLiteral("/login"); }
QString selectBranch() { return QStringLiteral("/select-branch"); }
QString selectStaff() { return QStringLiteral("/select-staff"); }
QString adminWebView() { return QStringLiteral("/admin-webview"); }
QString settings() { return QStringLiteral("/settings"); }
QString zvtTerminalFunctions(const QString &providerId) { return settings() + QStringLiteral("/zvt/") + providerId; }

QString map(const BranchId &branch)
{
    // Only this location checks for an empty branch; the others write the segment whatever the
    // branch holds.
    return branch.isEmpty() ? QStringLiteral("/map") : branchPath(u"map", branch);
}

QString directSale(const BranchId &branch) { return branchPath(u"direct-sale", branch); }

QString order(const BranchId &branch, const SeatId &seat)
{
    return branchPath(u"order", branch) + u'/' + seat.toRoute();
}

QString orderRefreshed(const BranchId &branch, const SeatId &seat, qint64 stamp)
{
    // The order location has no query of its own, so "?" can open one here. Stamps 17 and 18 give
    // two different locations for one seat.
    return order(branch, seat) + QStringLiteral("?refresh=") + QString::number(stamp);
}

QString checkout(const BranchId &branch, const QString &user, const QString &section, const SeatId &seat,
                 const CheckoutQuery &query)
{
    QString out = QStringLiteral("/checkout/%1/%2/%3/%4").arg(branch.toRoute(), user, section, seat.toRoute());
    // The first parameter written takes "?", a later one "&". With the stamp alone the query
    // starts "?expectedUpdatedAt="; with both it is "?split=true&expectedUpdatedAt=" and the
    // stamp.
    QChar sep = u'?';
    if (query.split) {
        out += sep + QStringLiteral("split=true");
        sep = u'&';
    }
    // Tests for presence, not content: an empty stamp still writes its key. Encoding turns
    // "+02:00" into "%2B02%3A00", as a bare plus can be read as a blank in a query.
    if (query.expectedUpdatedAt)
        out += sep + QStringLiteral("expectedUpdatedAt=") +
               QString::fromUtf8(QUrl::toPercentEncoding(*query.expectedUpdatedAt));
    return out;
}

QString checkoutQr(const BranchId &branch, const QString &invoiceNumber, const QString &hash, const QString &amount)
{
    // One call with all four values, not a chain of calls: an encoded slash, "%2F", in the first
    // value would otherwise be taken for the marker "%2".
    return QStringLiteral("/checkout/qr?branchId=%1&invoice=%2&hash=%3&amount=%4")
        .arg(queryValue(branch.toRoute()), queryValue(invoiceNumber), queryValue(hash), queryValue(amount));
}

QString orders(const BranchId &branch) { return branchPath(u"orders", branch); }
QString closing(const BranchId &branch) { return branchPath(u"closing", branch); }
QString shiftClosure(const BranchId &branch) { return branchPath(u"shift-closure", branch); }
QString expenses(const BranchId &branch) { return branchPath(u"expenses", branch); }
QString monitor(const BranchId &branch) { return branchPath(u"monitor", branch); }

QString warehouse(const BranchId &branch) { return branchPath(u"warehouse", branch); }
QString warehouseStock(const BranchId &branch) { return warehouse(branch) + QStringLiteral("/stock"); }
QString warehouseLabel(const BranchId &branch) { return warehouse(branch) + QStringLiteral("/label"); }
QString warehouseCreate(const BranchId &branch) { return warehouse(branch) + QStringLiteral("/create"); }
QString warehouseEditPicker(const BranchId &branch) { return warehouse(branch) + QStringLiteral("/edit-picker"); }

QString warehouseEdit(const BranchId &branch, const QString &warehouseId)
{
    // Without the encoding an id such as "a&b" would end at the ampersand; it is written "a%26b".
    return warehouse(branch) + QStringLiteral("/edit?warehouseId=") +
           QString::fromLatin1(QUrl::toPercentEncoding(warehouseId));
}

QString invoiceCapture(const BranchId &branch) { return branchPath(u"invoices", branch) + QStringLiteral("/capture"); }

QString invoiceReview(const BranchId &branch, const QString &invoiceId)
{
    return branchPath(u"invoices", branch) + u'/' + invoiceId;
}

}  // namespace velquarin::routes
