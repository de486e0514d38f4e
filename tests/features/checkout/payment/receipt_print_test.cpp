// Cash "Bon drucken" on the checkout screen as the waiter meets it: the
// success view and the receipt printer's answer, with the printers' close
// pause long enough to see who waits for it.
#include "payment_fixture.h"

namespace velquarin::test {
namespace {

using namespace std::chrono_literals;

class ReceiptPrintTest : public PaymentTest {};

// The success view follows the receipt's paper cut and the printer's good
// status, not the pause before its connection is closed; with unsent lines
// "Bezahlen" waits for their tickets the same way.
TEST_F(ReceiptPrintTest, SuccessViewDoesNotWaitForThePrintersToHangUp)
{
    context().printers().hub().settings().closePause = 3s;
    openTable("107", dinner(), QStringLiteral("active"));  // nothing of it sent yet
    CheckoutScreenState &screen = openCheckoutScreen("107");
    screen.processPayment(QStringLiteral("print"));
    ASSERT_TRUE(waitUntil([&] { return screen.view() == CheckoutScreenState::View::Success; }));
    EXPECT_EQ(receipt->jobs().size(), 1);
    EXPECT_EQ(receipt->openConnections(), 1);  // its close pause still runs
    EXPECT_EQ(kitchen->jobs().size(), 1);
    EXPECT_EQ(bar->jobs().size(), 1);
    EXPECT_EQ(kitchen->openConnections() + bar->openConnections(), 2);
    EXPECT_TRUE(toasted(MessageKind::Success, QStringLiteral("Bon wurde gedruckt")));
    ASSERT_TRUE(settled(screen));
}

// A receipt printer out of paper takes the bytes and prints nothing: the
// waiter is told, the payment stays booked.
TEST_F(ReceiptPrintTest, AReceiptPrinterOutOfPaperIsToldNotPrinted)
{
    receipt->setFault(sim::PrinterSimulator::Fault::PaperOut);
    openTable("108", dinner(), QStringLiteral("active"));
    CheckoutScreenState &screen = openCheckoutScreen("108");
    screen.processPayment(QStringLiteral("print"));
    ASSERT_TRUE(settled(screen));
    EXPECT_EQ(screen.view(), CheckoutScreenState::View::Success);
    // Still booked: the payment's notice is a warning that says so.
    EXPECT_TRUE(toasted(MessageKind::Warning, QStringLiteral("Druckfehler - Drucker nicht erreichbar")));
    EXPECT_FALSE(toasted(MessageKind::Success, QStringLiteral("Bon wurde gedruckt")));
    EXPECT_TRUE(receipt->jobs().isEmpty());
    EXPECT_EQ(invoices(), 1);
}

}  // namespace
}  // namespace velquarin::test
