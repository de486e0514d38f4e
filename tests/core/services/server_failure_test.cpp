// A back office that fails (500) reaches every screen the same way: as
// ApiError with a German message, which the error views call "Serverfehler".
#include "error/error_handler.h"
#include "network/api_error.h"
#include "providers/app_context.h"
#include "services/cart/cart_service.h"
#include "services/cart/seat_presence_service.h"
#include "services/catalog_service.h"
#include "services/closing_service.h"
#include "services/customer_service.h"
#include "services/expense_service.h"
#include "services/monitor/monitor_service.h"
#include "services/order_history_service.h"
#include "services/order_service.h"
#include "services/payment_service.h"
#include "services/special_order_service.h"
#include "services/time_tracking_service.h"
#include "services/voucher_sale_service.h"
#include "services/voucher_service.h"

#include "support/dev_server_fixture.h"

#include <gtest/gtest.h>

#include <functional>

using namespace velquarin;
using velquarin::test::await;

namespace {

class ServerFailureTest : public test::DevServerTest {};

// Works through a table of services: each round plants one 500 reply for the route the service is
// about to use, runs the call and inspects the exception that comes out. Failures inside the loop
// are recorded without ending the test, so one run shows all the services that deviate.
TEST_F(ServerFailureTest, EveryServiceRaisesApiErrorInGerman)
{
    // Ties a service call to the request it sends. The method and path must be those of the
    // request that call really makes; otherwise the planted 500 is not the answer it gets and the
    // case proves nothing.
    struct Case {
        const char *service;
        QByteArray method;
        QString path;
        // Gets the context as an argument instead of capturing it, so the table can be built
        // without a fixture object. The lambda waits for the result itself, which lets the
        // exception leave call() in the ordinary way.
        std::function<void(AppContext &)> call;
    };
    // Some services come from the context, others are built on the spot around its API client.
    // Such a temporary lives until the end of the full expression, so it outlasts the await that
    // runs on it.
    const std::vector<Case> cases{
        {"cart", "GET", "/api/pos/cart", [](AppContext &c) { await(c.cartService().getCart(SeatId::from(u"/seat/101"))); }},
        {"catalog", "GET", "/api/pos/catalog", [](AppContext &c) { await(c.catalogService().getCatalog()); }},
        {"customer", "GET", "/api/pos/customers", [](AppContext &c) { await(c.customerService().fetchCustomers()); }},
        {"order", "POST", "/api/cart/checkout",
         [](AppContext &c) {
             // The order only has to get as far as being sent, because its answer is fixed
             // beforehand.
             CheckoutRequest r;
             r.seat = "101";
             r.payment = "/payment/cash";
             await(c.orderService().checkout(r));
         }},
        {"payment", "GET", "/api/pos/payments", [](AppContext &c) { await(c.paymentService().getPaymentMethods()); }},
        {"time tracking", "POST", "/api/pos/time-tracking/clock-in",
         [](AppContext &c) { await(c.timeTrackingService().clockIn(BranchId::from(u"1"), StaffId::from(u"/staff/1"))); }},
        {"seat presence", "POST", "/api/pos/seat-presence",
         [](AppContext &c) { await(c.seatPresenceService().registerPresence(SeatId::from(u"/seat/101"), "1", "Anna")); }},
        {"monitor", "POST", "/api/pos/monitor/complete",
         [](AppContext &c) { await(c.monitorService().completeCart("c1")); }},
        {"special order", "POST", "/api/pos/special-order",
         [](AppContext &c) { await(SpecialOrderService(c.apiClient()).submit({{"branch", "/branch/1"}})); }},
        {"voucher sale", "POST", "/api/pos/voucher/sell",
         [](AppContext &c) { await(VoucherSaleService(c.apiClient()).sell({{"amount", 10}})); }},
        {"quick vouchers", "GET", "/api/pos/voucher/quick",
         [](AppContext &c) { await(VoucherService(c.apiClient()).quickVouchers(BranchId::from(u"1"))); }},
        {"voucher check", "POST", "/api/pos/voucher/validate",
         [](AppContext &c) { await(VoucherService(c.apiClient()).validate({{"code", "ZEHN"}})); }},
        {"turnover closing", "POST", "/api/pos/turnover/create",
         [](AppContext &c) { await(ClosingService(c.apiClient(), c.preferences()).createTurnover(BranchId::from(u"1"), {{"branch", "/branch/1"}})); }},
        {"shift closure", "POST", "/api/pos/shift-closure/create",
         [](AppContext &c) { await(ClosingService(c.apiClient(), c.preferences()).createShiftClosure(BranchId::from(u"1"), {{"branch", "/branch/1"}})); }},
        {"invoice history", "GET", "/api/pos/orders/1",
         [](AppContext &c) { await(OrderHistoryService(c.apiClient()).orders(BranchId::from(u"1"), false)); }},
        {"invoice cancel", "POST", "/api/pos/orders/cancel",
         [](AppContext &c) { await(OrderHistoryService(c.apiClient()).cancel("o1", "Test")); }},
        {"expense", "POST", "/api/expenses/add",
         [](AppContext &c) { await(ExpenseService(c.apiClient()).add({{"amount", 5}})); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.service);
        // The body is plain text, not JSON, so it holds no error field to show the user. The
        // message must then be built from the status.
        server().injectReply(c.method, c.path, dev::DevReply::text(500, "Internal Server Error"));
        try {
            c.call(context());
            ADD_FAILURE() << "no failure";
        } catch (const ApiError &e) {
            EXPECT_EQ(e.status(), 500);
            // Compares just the beginning, which leaves the wording after the status open.
            EXPECT_TRUE(e.message().startsWith(QStringLiteral("Der Server antwortete mit Status 500"))) << e.what();
            // std::current_exception() refers to the caught error only while this handler runs, so
            // the title is checked here and not after the try block.
            EXPECT_EQ(ErrorHandler::handleError(std::current_exception()).title, QStringLiteral("Serverfehler"));
        } catch (const std::exception &e) {
            // Stands after the ApiError handler, so what arrives here is an exception of another
            // type.
            ADD_FAILURE() << "not an ApiError: " << e.what();
        }
    }
}

}  // namespace
