// Numbers from the server that the record's fields cannot hold fail the
// record with its format error instead of being cast with undefined results.
#include "models/cart.h"
#include "models/pos_settings.h"
#include "services/pre_orders/due_pre_orders.h"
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
