// Numbers from the server that the record's fields cannot hold fail the
// record with its format error instead of being cast with undefined results.
#include "models/cart.h"
#include "models/closing.h"
#include "models/pos_settings.h"
#include "services/pre_orders/due_pre_orders.h"
#include "services/printing/closing_report.h"
#include "services/waiter/addimat_reader_service.h"

#include "json_cases.h"

using namespace velquarin;
using namespace velquarin::test;

TEST(OutsideNumbers, RecordsRefuseNumbersTheirFieldsCannotHold)
{
    expectReadable<AddimatSettings>({
        {"usual baud rate", R"({"baudRate":9600})", true},
        {"baud rate past int", R"({"baudRate":1e12})", false},
        {"negative baud rate past int", R"({"baudRate":-1e12})", false},
    });
    expectReadable<DueItem>({
        {"quantity cut to whole", R"({"productId":"/p/1","quantity":2.5})", true},
        {"quantity past int (the ticket prints an int)", R"({"productId":"/p/1","quantity":3e9})", false},
        {"quantity 1e300", R"({"productId":"/p/1","quantity":1e300})", false},
        {"quantity -1e300", R"({"productId":"/p/1","quantity":-1e300})", false},
    });
    expectReadable<PrinterInfo>({
        {"port", R"({"id":"k","name":"K","ipAddress":"10.0.0.5","port":9100.5})", true},
        {"port past int", R"({"id":"k","name":"K","ipAddress":"10.0.0.5","port":1e10})", false},
    });
    expectReadable<CartItem>({
        {"quantity 1e300", R"({"productId":"/p/1","productName":"X","price":1,"tax":10,"quantity":1e300})", false},
        {"printed -1e300",
         R"({"productId":"/p/1","productName":"X","price":1,"tax":10,"quantity":1,"printedQuantity":-1e300})", false},
    });
}

// Day and interim closings print counts as int and tax rates as whole
// percentages: a count beyond int or a rate no tax can have fails the record.
TEST(OutsideNumbers, ClosingSummariesRefuseCountsAndRatesTheyCannotPrint)
{
    expectReadable<ClosingPaymentSummary>({
        {"count rounded", R"({"paymentMethod":"Bar","count":2.5})", true},
        {"count past int", R"({"paymentMethod":"Bar","count":3e9})", false},
        {"order count past int", R"({"paymentMethodName":"Bar","orderCount":-3e9})", false},
    });
    expectReadable<ClosingCategorySummary>({
        {"quantity past int", R"({"categoryName":"Speisen","totalQuantity":3e9})", false},
    });
    expectReadable<ClosingStaffSummary>({
        {"order count past int", R"({"staffName":"Anna","orderCount":3e9})", false},
    });
    expectReadable<ClosingTaxSummary>({
        {"usual rate", R"({"rate":19,"amount":1.9})", true},
        {"rate with a fraction", R"({"rate":5.5,"amount":1})", true},
        {"rate 1e19", R"({"rate":1e19,"amount":1})", false},
        {"negative rate", R"({"rate":-7,"amount":1})", false},
    });
    expectReadable<RevenueByPayment>({
        {"count past int", R"({"paymentMethod":"Bar","count":3e9,"amount":1})", false},
    });
}
