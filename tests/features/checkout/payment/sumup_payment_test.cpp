// A SumUp payment started from the checkout screen's own actions: its own
// messages, no step texts while the reader and the booking run, and the QR
// page's amount without the voucher. The reader is the development
// simulation (this platform has no SumUp SDK).
#include "payment_fixture.h"

#include "checkout/presentation/checkout_vouchers_part.h"
#include "dev_json.h"
#include "routing/router.h"
#include "services/terminal/payment_provider_registry.h"
#include "services/terminal/sumup_service.h"

namespace velquarin::test {
namespace {

const QString kChecking = QStringLiteral("Zahlungsinformationen werden geprüft...");
const QString kApprovedOpen = QStringLiteral("Zahlung genehmigt – Rechnung wird gebucht...");

class SumUpPayment : public PaymentTest {
protected:
    // The base set-up has to run first, because the rows below are written into the database of
    // the server it provides.
    void SetUp() override
    {
        PaymentTest::SetUp();
        QSqlDatabase &db = server().db();
        // The stored settings are read, changed in one field and written back, so their other
        // values stay as the server had them.
        QJsonObject settings = dev::jsonObject(dev::scalar(db, QStringLiteral("SELECT data FROM sumup_settings")));
        settings.insert(QStringLiteral("isActive"), true);
        dev::exec(db, QStringLiteral("UPDATE sumup_settings SET data = ?"), {dev::jsonText(settings)});
        // The id stands both in the column and in the JSON, and is the same one the checkout later
        // selects.
        dev::exec(db, QStringLiteral("INSERT INTO payment_methods(id, position, data) VALUES (?, 9, ?)"),
                  {kMethod, dev::jsonText(QJsonObject{{"id", kMethod}, {"name", "SumUp"}, {"isSumUp", true}})});
        // Keeps the simulated card step at 20 ms, so the waits in the tests end soon.
        reader().setSimulatedPaymentTime(std::chrono::milliseconds(20));
    }
    SumUpService &reader() { return context().paymentProviderRegistry().sumUpService(); }

    // The checkout of table `seat` (38,00) with SumUp chosen; every status
    // line it shows from now on lands in `statuses`.
    CheckoutScreenState &sumUpCheckout(const QString &seat)
    {
        openTable(seat, dinner());
        CheckoutScreenState &screen = openCheckoutScreen(seat);
        parts().methods.select(kMethod);
        EXPECT_EQ(parts().methods.selectedId(), kMethod);
        // Emptied only after the method is chosen, so texts from opening the screen or from an
        // earlier case don't count.
        statuses.clear();
        // The signal also fires when the status has not changed, so blanks and direct repeats are
        // dropped: A, A, blank, A is kept as one A, while A, B, A is kept as three entries. With
        // the screen as context object, the connection ends when the screen is destroyed.
        QObject::connect(&screen, &CheckoutScreenState::stateChanged, &screen, [this, &screen] {
            const QString status = screen.processingStatus();
            if (!status.isEmpty() && (statuses.isEmpty() || statuses.last() != status))
                statuses.append(status);
        });
        return screen;
    }

    const QString kMethod = QStringLiteral("/payment/sumup");
    QStringList statuses;
};

TEST_F(SumUpPayment, ShowsItsOwnMessagesAndNoStepTexts)
{
    struct Case {
        const char *name;
        bool simulation;
        bool refuseBooking;  // the stand-in fails the first booking
        MessageKind toast;
        QString message;  // empty: no message of this kind
        QStringList statuses;
        int booked;
        CheckoutScreenState::View view;
    };
    const Case cases[] = {
        {"no reader", false, false, MessageKind::Warning,
         QStringLiteral("SumUp ist nicht verfügbar. Bitte überprüfen Sie die Einstellungen."), {kChecking}, 0, CheckoutScreenState::View::Checkout},
        {"paid and booked", true, false, MessageKind::Error, {}, {kChecking}, 1, CheckoutScreenState::View::Success},
        // The payment stands: only the booking is left, offered again.
        {"booking refused", true, true, MessageKind::Error, QStringLiteral("Fehler bei der SumUp Zahlung: "),
         {kChecking, kApprovedOpen}, 0, CheckoutScreenState::View::Processing},
    };
    // Every case gets a table of its own, 101 to 103.
    int seat = 101;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        toasts.clear();
        // Set before the payment starts; with false the first case meets a reader that is not
        // available.
        reader().setSimulation(c.simulation);
        // The count of 1 spoils a single booking, so the rebooking further down gets through.
        if (c.refuseBooking)
            server().injectReply("POST", QStringLiteral("/api/cart/checkout"),
                                 dev::DevReply::error(500, QStringLiteral("kaputt")), 1);
        // Invoices pile up over the cases: the third starts with the one the second booked, so
        // only the difference is compared.
        const int before = invoices();
        CheckoutScreenState &screen = sumUpCheckout(QString::number(seat++));
        screen.processPayment(QStringLiteral("print"));
        // A refused booking stays on the processing view, so this case waits for the booking to be
        // offered again and for the controller's jobs to end.
        if (c.refuseBooking)
            ASSERT_TRUE(waitUntil([&] { return screen.cardBookingOpen() && controller().runningJobs() == 0; }));
        else
            ASSERT_TRUE(settled(screen));
        EXPECT_EQ(statuses, c.statuses);
        EXPECT_EQ(invoices() - before, c.booked);
        EXPECT_EQ(screen.view(), c.view);
        if (!c.message.isEmpty())
            EXPECT_TRUE(toasted(c.toast, c.message));
        else
            EXPECT_FALSE(toasted(c.toast, {}));
        if (c.refuseBooking) {
            // Only the booking is repeated. The unchanged list shows that no text other than the
            // approved one appeared meanwhile.
            screen.rebookCardPayment();
            ASSERT_TRUE(settled(screen));
            EXPECT_EQ(statuses, c.statuses);
            EXPECT_EQ(invoices() - before, 1);
            EXPECT_EQ(screen.view(), CheckoutScreenState::View::Success);
        }
    }
}

// A value voucher of 10,00 on 38,00: the reader takes 28,00 and the QR
// page shows what was paid for the invoice.
TEST_F(SumUpPayment, QrModeShowsTheQrPageWithThePaidAmount)
{
    reader().setSimulation(true);
    CheckoutScreenState &screen = sumUpCheckout(QStringLiteral("101"));
    parts().vouchers.tapChip();
    parts().vouchers.setCodeText(QStringLiteral("GUTSCHEIN10"));
    parts().vouchers.validate();
    // Checking the code takes a round trip; paying before it is applied would charge the full
    // 38,00.
    ASSERT_TRUE(waitUntil([&] { return parts().vouchers.isApplied() && !parts().vouchers.isValidating(); }));
    screen.processPayment(QStringLiteral("qr"));
    ASSERT_TRUE(waitUntil([&] { return m_scope->router().location().startsWith(u"/checkout/qr"); }));
    // The amount is 38,00 less 10,00, written with a point in the route. Number and hash come from
    // the booked invoice, the only row in the table.
    EXPECT_EQ(m_scope->router().location(), QStringLiteral("/checkout/qr?branchId=1&invoice=%1&hash=%2&amount=28.00")
                                                .arg(bookedNumber(),
                                                     dev::jsonObject(dev::scalar(server().db(),
                                                                                 QStringLiteral("SELECT data FROM invoices")))
                                                         .value("receiptHash")
                                                         .toString()));
    EXPECT_EQ(invoices(), 1);
    EXPECT_EQ(statuses, QStringList{kChecking});
}

}  // namespace
}  // namespace velquarin::test
