// The customer receipt of a booked checkout, as the printer simulator reads
// it: booked on the stand-in with tip, split, voucher and sides; and the
// answers the server may send (no lines, a deposit return, rates as fractions).
#include "printer_simulator.h"
#include "support/dev_server_fixture.h"
#include "support/cups_queue.h"
#include "support/kitchen_fixture.h"

#include "services/printing/printer_provider.h"
#include "services/cart/cart_service.h"
#include "services/order_service.h"
#include "services/payment/checkout_receipt.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace velquarin::test {
namespace {

// Gives each test its own simulated printer beside the development server. Most tests go through
// print(), which points the answer at the simulator; tests about another printer, or none, call
// printCheckoutReceipt themselves, because onSimulator() would overwrite the printer they are
// about.
class CheckoutReceiptTest : public DevServerTest {
protected:
    void SetUp() override
    {
        // The base class comes first: the next line already uses context().
        DevServerTest::SetUp();
        context().printers().hub().settings().closePause = std::chrono::milliseconds(10);
        // Port 0 lets the system pick a free port; port() then tells which one, and onSimulator()
        // writes it into the answer.
        ASSERT_TRUE(printer.listen(0));
    }

    // The answer's printer is the simulator.
    QJsonObject onSimulator(QJsonObject answer)
    {
        // insert() replaces a printer the answer already names. The answer is taken by value, so
        // the caller's object stays as it was.
        answer.insert(QStringLiteral("printer"), QJsonObject{{"ipAddress", "127.0.0.1"}, {"port", printer.port()}});
        return answer;
    }

    // Prints the answer and returns the text of the job it caused, or an empty string when no job
    // arrives in time. The notice for the user is kept in last, so a test can check both.
    QString print(const QJsonObject &answer, const ReceiptContext &receipt = {}, bool deposit = false)
    {
        // Jobs pile up in the simulator over a test that prints several times. Waiting for more
        // than were there before keeps an earlier receipt from being taken for this one.
        const int before = int(printer.jobs().size());
        last = await(printCheckoutReceipt(context().printers(), onSimulator(answer), receipt, deposit));
        if (!waitUntil([&] { return printer.jobs().size() > before; }))
            return {};
        return printer.jobs().constLast().text;
    }

    sim::PrinterSimulator printer;
    PaymentNotice last;
};

TEST_F(CheckoutReceiptTest, ABookedSplitPaymentWithTipVoucherAndSidesPrintsAsBooked)
{
    CartService &carts = context().cartService();
    const QString cartId = await(carts.createCart(BranchId::from(QStringLiteral("/branch/1")), SeatId::from(QStringLiteral("/seat/101")),
                                                  QStringLiteral("/staff/1"), QStringLiteral("Anna Berger")));
    CartItem schnitzel = cartLine(QStringLiteral("l1"), QStringLiteral("/product/schnitzel"), QStringLiteral("Wiener Schnitzel"), 2);
    // The price is for one piece without its sides. Two schnitzel with Pommes make 2 × (15 + 2.50)
    // = 35.00, and the cola at 3.60 brings the gross total to 38.60.
    schnitzel.price = 15;
    schnitzel.sides = std::vector<CartItemSide>{CartItemSide{QStringLiteral("s1"), QStringLiteral("Pommes"), 2.5}};
    CartItem cola = cartLine(QStringLiteral("l2"), QStringLiteral("/product/cola"), QStringLiteral("Cola"), 1, 1, 20, 3.6);
    // The lines must be in the cart before the checkout: the request below names the cart by its
    // id and carries no lines of its own.
    await(carts.updateCart(cartId, {schnitzel, cola}));

    CheckoutRequest request;
    request.seat = QStringLiteral("101");
    request.payment = QStringLiteral("/payment/cash");
    request.cartId = cartId;
    request.checkoutStaffId = QStringLiteral("/staff/1");
    request.tipAmount = 2;
    request.voucherCode = QStringLiteral("RABATT10");
    request.paymentSplits = std::vector<PaymentSplit>{{QStringLiteral("/payment/cash"), 20},
                                                      {QStringLiteral("/payment/card"), 14.06}};
    const QJsonObject answer = await(context().orderService().checkout(request));
    // Gross 38.60, 10 % voucher 3.86; the tip is booked beside the goods.
    EXPECT_DOUBLE_EQ(answer.value("total").toDouble(), 38.6);
    EXPECT_DOUBLE_EQ(answer.value("voucherDiscount").toDouble(), 3.86);
    EXPECT_DOUBLE_EQ(answer.value("tip").toDouble(), 2);

    // The context has no lines, no voucher code and a voucher value of 0, so product names,
    // voucher and tip on the paper come from the booked answer. Although it names "Bar", the
    // receipt must show both parts of the split. The paid amount is 38.60 − 3.86 + 2.00 = 36.74.
    const QString text = print(answer, ReceiptContext{{}, std::nullopt, 0, QStringLiteral("Bar"), false});
    EXPECT_EQ(last.kind, MessageKind::Success) << last.message.toStdString();
    EXPECT_EQ(last.message, QStringLiteral("Bon wurde gedruckt"));
    // What the guest paid: the bill after the voucher and the tip on top.
    for (const char *expected : {"Wiener Schnitzel", "Pommes", "Cola", "Gutschein RABATT10", "Einlösung", "Trinkgeld:",
                                 "Bezahlt: € 36,74",
                                 "Bar €20,00 + Karte €14,06", "Anna Berger", "Velquarin Hauptstraße",
                                 "Vielen Dank für Ihren Besuch!"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(expected))) << expected << "\n" << text.toStdString();
}

TEST_F(CheckoutReceiptTest, AnswersWithoutLinesDepositReturnsAndFractionRates)
{
    // This line is known to the checkout alone; the first answer has no items, so the receipt
    // falls back to it. Its full total holds the side for each piece: 2 × (9 + 1) = 20.00.
    CartItem local = cartLine(QStringLiteral("l1"), QStringLiteral("/product/burger"), QStringLiteral("Hausburger"), 2);
    local.price = 9;
    local.sides = std::vector<CartItemSide>{CartItemSide{QStringLiteral("s1"), QStringLiteral("Käse"), 1}};
    struct Case {
        const char *name;
        const char *answer;
        // In order: the checkout's own lines, the voucher code, the voucher value, the name of the
        // payment method and whether this is a kiosk. An empty payment name prints as "Unbekannt".
        ReceiptContext context;
        // Turns the receipt into a deposit return: six bottles at −0.50 are booked as −3, and the
        // paper shows a payout of 3.00 without the sign.
        bool deposit;
        // The paid amount is the total less the voucher plus the tip, and not below zero: 30 − 10
        // = 20.00, 8 − 50 gives 0.00, 25.10 + 1.90 = 27.00. A voucher of 20 that covers a bill of
        // 9.80 is shown with the 9.80 it really paid.
        QStringList present;
        // Texts that a wrong calculation or a wrong branch would print: the paid amount without
        // the tip, a payout cut to zero, or the seat's name on a kiosk receipt.
        QStringList absent;
    } cases[] = {
        {"no items: the checkout's own lines, each with its full line total",
         R"({"invoiceNumber": "1001", "total": 20, "subtotal": 18.18, "tax": 1.82})",
         ReceiptContext{{local}, std::nullopt, 0, QStringLiteral("Bar"), false}, false,
         {QStringLiteral("Hausburger"), QStringLiteral("Käse"), QStringLiteral("20,00"), QStringLiteral("Zahlungsart: Bar")},
         {}},
        {"a value voucher applied at the till, without a code",
         R"({"invoiceNumber": "1002", "total": 30, "items": [{"productName": "Menü", "unitPrice": 15, "quantity": 2, "taxRate": 0.1}]})",
         ReceiptContext{{}, std::nullopt, 10, QString(), false}, false,
         {QStringLiteral("Gutschein"), QStringLiteral("Bezahlt: € 20,00"), QStringLiteral("Zahlungsart: Unbekannt")},
         {}},
        {"a voucher above the total pays nothing",
         R"({"invoiceNumber": "1003", "total": 8, "items": [{"productName": "Kaffee", "unitPrice": 8}]})",
         ReceiptContext{{}, QStringLiteral("GUTSCHEIN50"), 50, QStringLiteral("Bar"), false}, false,
         {QStringLiteral("Bezahlt: € 0,00")}, {}},
        {"a value voucher that paid the whole bill says what it paid",
         R"({"invoiceNumber": "1006", "total": 9.8, "subtotal": 8.17, "tax": 1.63, "items": [{"productName": "Gulasch", "unitPrice": 9.8, "taxRate": 20}]})",
         ReceiptContext{{}, QStringLiteral("WERT20"), 20, QStringLiteral("Gutschein"), false}, false,
         {QStringLiteral("Gutschein: € 9,80")}, {}},
        {"a card payment with a tip: the tip and what the guest paid, above the terminal's slip",
         R"({"invoiceNumber": "1007", "total": 25.1, "tip": 1.9, "items": [{"productName": "Menü", "unitPrice": 25.1, "taxRate": 10}],
             "paymentDetails": {"receiptLines": ["Betrag EUR 27,00"]}})",
         ReceiptContext{{}, std::nullopt, 0, QStringLiteral("Karte"), false}, false,
         {QStringLiteral("Trinkgeld:"), QStringLiteral("€ 1,90"), QStringLiteral("Bezahlt: € 27,00"),
          QStringLiteral("Betrag EUR 27,00")},
         {QStringLiteral("Bezahlt: € 25,10")}},
        {"a deposit return pays out its real amount",
         R"({"invoiceNumber": "1004", "total": -3, "items": [{"productName": "Pfand Flasche", "unitPrice": -0.5, "quantity": 6, "taxRate": 0}]})",
         ReceiptContext{{}, std::nullopt, 0, QStringLiteral("Bar"), false}, true,
         {QStringLiteral("PFANDRETOURE"), QStringLiteral("Auszahlung: € 3,00")}, {QStringLiteral("Auszahlung: € 0,00")}},
        {"a kiosk receipt names no table",
         R"({"invoiceNumber": "1005", "total": 4, "seat": {"name": "Kiosk 1"}, "items": [{"productName": "Wasser", "unitPrice": 4, "modifiers": [{"name": ""}, {"name": "Zitrone", "price": 0}]}]})",
         ReceiptContext{{}, std::nullopt, 0, QStringLiteral("Bar"), true}, false,
         {QStringLiteral("Wasser"), QStringLiteral("Zitrone")}, {QStringLiteral("Kiosk 1")}},
    };
    for (const Case &c : cases) {
        const QString text = print(QJsonDocument::fromJson(c.answer).object(), c.context, c.deposit);
        for (const QString &p : c.present)
            EXPECT_TRUE(text.contains(p)) << c.name << ": " << p.toStdString() << "\n" << text.toStdString();
        for (const QString &a : c.absent)
            EXPECT_FALSE(text.contains(a)) << c.name << ": " << a.toStdString();
    }
    // Built without printing, to check the fields themselves. A tax rate up to and including 1 is
    // read as a fraction: 0.07 becomes 7 percent, and 1 becomes 100 percent, not 1.
    const CustomerReceipt fraction = checkoutReceipt(
        QJsonDocument::fromJson(R"({"items": [{"productName": "A", "unitPrice": 2, "quantity": 3, "taxRate": 0.07}, {"productName": "B", "taxRate": 1}]})")
            .object(),
        {}, false, QStringLiteral("http://s"));
    // Ends the test here when there are no lines, since indexing an empty list is undefined.
    ASSERT_FALSE(fraction.items.empty()) << "the receipt has no line";
    EXPECT_EQ(fraction.items[0].taxRate, 7);
    // The answer gives no line total, so it is worked out as 3 × 2. The second line has no
    // quantity either and counts as one piece.
    EXPECT_EQ(fraction.items[0].total, 6);
    EXPECT_EQ(fraction.items[1].taxRate, 100);
    EXPECT_EQ(fraction.items[1].quantity, 1);
    EXPECT_EQ(fraction.logoUrl, QStringLiteral("http://s/api/pos/company-logo"));
}

// The device's own USB queue is no printer of the server's record: the
// receipt prints at the device's model (48 columns), whatever model the
// answer names for the branch's printer elsewhere (42 columns).
TEST_F(CheckoutReceiptTest, TheUsbQueuePrintsAtTheDevicesModelNotTheServers)
{
    // A CUPS queue that delivers to the simulator's port, so what is sent to the device's own
    // queue can be read like any other job.
    CupsTestQueue queue(printer.port());
    ASSERT_TRUE(queue.created());
    PrinterSettings &settings = context().printers().settings();
    settings.savePrinterModel(PrinterModel::TmM30);
    settings.saveUsbPrinterConfig(queue.name());
    // The printer named here is at another address and port than the simulator. A job can
    // therefore reach the simulator only through the queue.
    const QJsonObject answer{{"invoiceNumber", "1001"},
                             {"total", 4},
                             {"items", QJsonArray{QJsonObject{{"productName", "Käse"}, {"quantity", 1}, {"unitPrice", 4}, {"total", 4}}}},
                             {"printer", QJsonObject{{"ipAddress", "127.0.0.99"}, {"port", 1}, {"model", "tm-m20ii"}}}};
    last = await(printCheckoutReceipt(context().printers(), answer, {}, false));
    // The job passes through CUPS before it reaches the simulator, so this wait has its own,
    // longer limit.
    ASSERT_TRUE(waitUntil([&] { return !printer.jobs().isEmpty(); }, std::chrono::seconds(30)));
    qsizetype widest = 0;
    for (const QString &line : printer.jobs().constFirst().text.split(u'\n')) {
        // Takes what follows the first bar as the printed text. Without a bar indexOf() gives −1,
        // so mid(0) keeps the whole line.
        const QString printed = line.mid(line.indexOf(u'|') + 1);
        // The line that marks the paper cut is not text of the receipt and must not count towards
        // the width.
        if (!printed.contains(QStringLiteral("[Schnitt]")))
            widest = std::max(widest, printed.size());
    }
    // Equality checks both sides: no line is wider than the paper, and at least one fills all 48
    // columns.
    EXPECT_EQ(widest, 48) << printer.jobs().constFirst().text.toStdString();
}

TEST_F(CheckoutReceiptTest, BadAnswersAndMissingPrintersAreToldNotThrown)
{
    // Finds a port where nobody listens: a simulator takes a free one, and the end of the block
    // closes it again while its number is kept.
    quint16 gone = 0;
    {
        sim::PrinterSimulator closed;
        ASSERT_TRUE(closed.listen(0));
        gone = closed.port();
    }
    const QJsonObject toGone{{"total", 5}, {"printer", QJsonObject{{"ipAddress", "127.0.0.1"}, {"port", gone}}}};
    const auto down = await(printCheckoutReceipt(context().printers(), toGone, {}, false));
    EXPECT_EQ(down.kind, MessageKind::Error);
    EXPECT_EQ(down.message, QStringLiteral("Druckfehler - Drucker nicht erreichbar"));

    // The item is a number instead of an object. This answer names no printer either, yet the
    // result is the error about the items and not the warning below, so unreadable items are
    // reported ahead of a missing printer.
    const auto bad = await(printCheckoutReceipt(context().printers(), QJsonObject{{"items", QJsonArray{7}}}, {}, false));
    EXPECT_EQ(bad.kind, MessageKind::Error);
    EXPECT_TRUE(bad.message.startsWith(u"Fehler beim Drucken: ")) << bad.message.toStdString();

    // A missing printer is a warning, not an error: the answer itself was readable, there was just
    // nowhere to print it.
    const auto none = await(printCheckoutReceipt(context().printers(), QJsonObject{{"total", 5}}, {}, false));
    EXPECT_EQ(none.kind, MessageKind::Warning);
    EXPECT_EQ(none.message, QStringLiteral("Kein Drucker konfiguriert"));
}

}  // namespace
}  // namespace velquarin::test
