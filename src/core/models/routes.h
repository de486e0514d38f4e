#pragma once
#include "models/ids.h"

#include <QString>

#include <optional>

namespace velquarin::routes {

// The locations of the app's screens, the one place that writes them. Every
// navigation (a screen's, a part's, core's QR alert and checkout answer, the
// redirect rule's) takes its location from here; the route table
// (`routing/route_table.h`) reads them back and names the screen each one
// shows. Path segments are written as the ids give them (`toRoute()`);
// query values are percent-encoded.

QString serverSetup();   // "/server-setup"
QString login();         // "/login"
QString selectBranch();  // "/select-branch"
QString selectStaff();   // "/select-staff"
QString adminWebView();  // "/admin-webview"
QString settings();      // "/settings"
// "/settings/zvt/<providerId>": the single commands of one ZVT terminal.
QString zvtTerminalFunctions(const QString &providerId);

// "/map/<branch>"; "/map" for no branch, which fits no route (the
// navigation error page says so).
QString map(const BranchId &branch);
QString directSale(const BranchId &branch);  // "/direct-sale/<branch>"
// "/order/<branch>/<seat>".
QString order(const BranchId &branch, const SeatId &seat);
// "/order/<branch>/<seat>?refresh=<stamp>": a new order page (the cart read
// again) even where one of that seat is already shown.
QString orderRefreshed(const BranchId &branch, const SeatId &seat, qint64 stamp);

struct CheckoutQuery {
    bool split = false;                        // "?split=true": a split's part is paid
    std::optional<QString> expectedUpdatedAt;  // the cart stamp the order screen held
};
// "/checkout/<branch>/<user>/<section>/<seat>[?split=true][&expectedUpdatedAt=…]".
QString checkout(const BranchId &branch, const QString &user, const QString &section, const SeatId &seat,
                 const CheckoutQuery &query = {});
// "/checkout/qr?branchId=…&invoice=…&hash=…&amount=…": a booked invoice's
// receipt as a QR code.
QString checkoutQr(const BranchId &branch, const QString &invoiceNumber, const QString &hash,
                   const QString &amount);

QString orders(const BranchId &branch);        // "/orders/<branch>": the invoice history
QString closing(const BranchId &branch);       // "/closing/<branch>"
QString shiftClosure(const BranchId &branch);  // "/shift-closure/<branch>"
QString expenses(const BranchId &branch);      // "/expenses/<branch>"
QString monitor(const BranchId &branch);       // "/monitor/<branch>"

QString warehouse(const BranchId &branch);            // "/warehouse/<branch>"
QString warehouseStock(const BranchId &branch);       // ".../stock"
QString warehouseLabel(const BranchId &branch);       // ".../label"
QString warehouseCreate(const BranchId &branch);      // ".../create"
QString warehouseEditPicker(const BranchId &branch);  // ".../edit-picker"
// ".../edit?warehouseId=<id>".
QString warehouseEdit(const BranchId &branch, const QString &warehouseId);

QString invoiceCapture(const BranchId &branch);  // "/invoices/<branch>/capture"
// "/invoices/<branch>/<invoiceId>": one supplier invoice to review.
QString invoiceReview(const BranchId &branch, const QString &invoiceId);

}  // namespace velquarin::routes
