// The voucher section of the checkout against the in-process stand-in: a
// typed code, a quick voucher, a card read over NFC or handed back by the
// card sheet, each validated against the bill and taken off the amount due.
#include "checkout_fixture.h"

#include "checkout/presentation/checkout_vouchers_part.h"
#include "utils/money.h"
#include "support/recording_nfc_reader.h"

#include <QJsonArray>

namespace velquarin::test {
namespace {

// 2 × 16,90 + 3,90 = 37,70 on table 12.
const std::vector<CartItem> kBill{checkoutLine("/product/schnitzel", "Wiener Schnitzel", 2, 16.9, 10),
                                  checkoutLine("/product/cola", "Cola", 1, 3.9, 20)};

// Drives the voucher section of a real checkout screen against the test server. A test opens the
// screen with open(), starts a validation by a typed code, a quick voucher, an NFC card or the
// card sheet's result, and waits until the section is no longer validating. It then compares three
// places that must agree: the amount in the screen's state, the texts of the section and the bill,
// and the selected payment method. The requests the server recorded show what was sent, so tests
// that count them empty the record after open().
class CheckoutVoucherTest : public CheckoutScreenTest {
protected:
    // The checkout of table 12 (a fresh screen on each call).
    CheckoutScreenState &open()
    {
        // The cart is put once per test. Loops call open() for each case, and the new screen then
        // starts on the same bill without the voucher of the case before.
        if (!m_cartPut)
            putCart("112", kBill);
        m_cartPut = true;
        CheckoutScreenState &s = openCheckout();
        EXPECT_TRUE(settled(s));
        // The quick vouchers may still be loading when the screen has settled; waiting here lets
        // the tests read the chips at once.
        EXPECT_TRUE(waitUntil([&] { return !s.core().state.quickVouchers.empty(); }));
        vouchers().tapChip();
        return s;
    }
    // True once no validation is running. It returns immediately if none was started, as with a
    // blank code, so it relies on the section marking a validation as running before the call that
    // starts it returns.
    bool idle(CheckoutScreenState &s)
    {
        return waitUntil([&] { return !vouchers().isValidating(); });
    }
    // The result only says that the check came to an end, not that the voucher was accepted;
    // callers look at the amount and the error text for that.
    bool validate(CheckoutScreenState &s, const QString &code)
    {
        vouchers().setCodeText(code);
        vouchers().validate();
        return idle(s);
    }
    bool m_cartPut = false;

    // The bodies of the validation requests recorded since the last clearReceived().
    QList<QJsonObject> validations()
    {
        QList<QJsonObject> out;
        for (const auto &r : server().received("POST", "/api/pos/voucher/validate"))
            out.append(r.json());
        return out;
    }
};

TEST_F(CheckoutVoucherTest, TypedCodesComeOffTheAmountDueOrSayWhyNot)
{
    struct Case {
        const char *name;
        QString typed;
        // What comes off the bill. 0 marks a case that must be refused, and the voucher's own
        // lines are compared only above 0.
        double amount;
        QString amountDue;
        QString code;
        QString balance;         // "Aktuelles Guthaben: …", empty when unknown
        QString remainingAfter;  // "Restguthaben nach Einlösung: …"
        QString method;          // the method selected afterwards
        QString error;
    } cases[] = {
        {"a value voucher below the bill", "GUTSCHEIN10", 10, "€27,70", "Code: GUTSCHEIN10",
         "Aktuelles Guthaben: €10,00", "Restguthaben nach Einlösung: €0,00", "/payment/cash", ""},
        {"typed in small letters with blanks", "  gutschein10 ", 10, "€27,70", "Code: GUTSCHEIN10",
         "Aktuelles Guthaben: €10,00", "Restguthaben nach Einlösung: €0,00", "/payment/cash", ""},
        {"a value voucher covering the bill selects the voucher method", "GUTSCHEIN50", 37.7, "€0,00",
         "Code: GUTSCHEIN50", "Aktuelles Guthaben: €50,00", "Restguthaben nach Einlösung: €12,30", "/payment/voucher",
         ""},
        {"a percentage voucher", "RABATT10", 3.77, "€33,93", "Code: RABATT10", "", "", "/payment/cash", ""},
        {"unknown", "UNBEKANNT", 0, "€37,70", "", "", "", "/payment/cash", "Gutschein nicht gefunden."},
        {"expired", "ABGELAUFEN", 0, "€37,70", "", "", "", "/payment/cash", "Gutschein ist abgelaufen (gültig bis 31.12.2024)."},
        {"used up", "AUFGEBRAUCHT", 0, "€37,70", "", "", "", "/payment/cash", "Gutschein ist bereits aufgebraucht."},
        {"nothing typed", "   ", 0, "€37,70", "", "", "", "/payment/cash", "Bitte Gutschein-Code eingeben."},
    };
    // On the bill of 37.70, GUTSCHEIN10 leaves 27.70. GUTSCHEIN50 is capped at the bill, so 37.70
    // is taken and 12.30 stays on the voucher. RABATT10 takes ten percent, 3.77, leaves 33.93 and
    // has no balance to show.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CheckoutScreenState &s = open();
        // Empties the record of the cases before, so that exactly one request can be expected
        // below.
        server().clearReceived();
        ASSERT_TRUE(validate(s, c.typed));
        CheckoutVouchersPart &v = vouchers();
        EXPECT_DOUBLE_EQ(s.core().state.voucherAmount, c.amount);
        EXPECT_EQ(bill().amountDueText(), c.amountDue);
        EXPECT_EQ(v.errorText(), c.error);
        EXPECT_EQ(v.isApplied(), c.amount > 0);
        // Only the voucher that covers the whole bill switches the method; in the other cases cash
        // stays selected.
        EXPECT_EQ(methods().selectedId(), c.method);
        if (c.amount > 0) {
            EXPECT_EQ(v.codeLine(), c.code);
            EXPECT_EQ(v.balanceText(), c.balance);
            EXPECT_EQ(v.remainingAfterText(), c.remainingAfter);
            EXPECT_EQ(v.redeemableText(), QStringLiteral("Einlösbarer Betrag: ") + formatCurrency(c.amount));
            EXPECT_TRUE(v.quickVouchers().isEmpty());  // hidden while a voucher applies
        }
        // Blank text is refused by the till itself, without asking the server.
        if (c.typed.trimmed().isEmpty()) {
            EXPECT_TRUE(validations().isEmpty());
        } else {
            // Must stop the test on a wrong count, since the checks below read the first entry.
            ASSERT_EQ(validations().size(), 1);
            // The code as typed (trimmed), never a card number, against the gross total.
            EXPECT_EQ(validations()[0].value("code").toString(), c.typed.trimmed());
            EXPECT_FALSE(validations()[0].contains("cardNumber"));
            EXPECT_DOUBLE_EQ(validations()[0].value("orderTotal").toDouble(), 37.7);
        }
    }
}

TEST_F(CheckoutVoucherTest, AnswersTheServerDidNotMeanAreRefusedWithOneMessage)
{
    struct Case {
        const char *name;
        dev::DevReply reply;
        double amount;
        QString code;
        QString error;
    } cases[] = {
        {"404 with its own text", dev::DevReply::json(QJsonObject{{"valid", false}, {"error", "Weg"}}, 404), 0, "",
         "Fehler beim Prüfen des Gutscheins."},
        {"200 refusal with a text", dev::DevReply::json(QJsonObject{{"valid", false}, {"error", "Nur montags"}}), 0, "",
         "Nur montags"},
        {"200 refusal without a text", dev::DevReply::json(QJsonObject{{"valid", "yes"}}), 0, "", "Gutschein ungültig."},
        {"valid without an amount", dev::DevReply::json(QJsonObject{{"valid", true}, {"code", "X"}}), 0, "",
         "Fehler beim Prüfen des Gutscheins."},
        {"no object", dev::DevReply::json(QJsonArray{1}), 0, "", "Fehler beim Prüfen des Gutscheins."},
        {"valid without a code: the typed text in capitals",
         dev::DevReply::json(QJsonObject{{"valid", true}, {"redeemableAmount", 5}}), 5, "Code: ABC-1", ""},
        // Figures beyond the amounts' bound are no amounts to take off.
        {"a redeemable amount of 1e300", dev::DevReply::json(QJsonObject{{"valid", true}, {"redeemableAmount", 1e300}}), 0,
         "", "Fehler beim Prüfen des Gutscheins."},
        {"a remaining value of -1e13",
         dev::DevReply::json(QJsonObject{{"valid", true}, {"redeemableAmount", 5}, {"remainingValue", -1e13}}), 0, "",
         "Fehler beim Prüfen des Gutscheins."},
    };
    // A refusal's own text is shown from a 200 answer but not from the 404, which gets the general
    // message. valid has to be the boolean true: "yes" counts as a refusal. An answer may lack
    // remainingValue but not redeemableAmount, and a figure out of bounds in either one refuses
    // the whole answer.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CheckoutScreenState &s = open();
        // A voucher applied before: a refused re-validation removes it from the totals.
        ASSERT_TRUE(validate(s, "GUTSCHEIN10"));
        ASSERT_EQ(bill().amountDueText(), "€27,70");
        // Injected only now, so that GUTSCHEIN10 above got the server's real answer and the second
        // validation gets the prepared one.
        server().injectReply("POST", "/api/pos/voucher/validate", c.reply);
        // The blank and the small letters matter for the answer without a code, where the section
        // has to show ABC-1 from this text.
        ASSERT_TRUE(validate(s, " abc-1"));
        // After a refusal the 10 deducted before must be back at 0; keeping it would leave the
        // bill at 27.70.
        EXPECT_DOUBLE_EQ(s.core().state.voucherAmount, c.amount);
        EXPECT_EQ(vouchers().errorText(), c.error);
        if (c.amount > 0)
            EXPECT_EQ(vouchers().codeLine(), c.code);
        else
            EXPECT_EQ(bill().amountDueText(), "€37,70");
    }
}

TEST_F(CheckoutVoucherTest, QuickVouchersAreChipsThatValidateTheirCode)
{
    CheckoutScreenState &s = open();
    QStringList labels;
    for (const QVariant &chip : vouchers().quickVouchers())
        labels << chip.toMap().value("label").toString();
    // A whole percentage is shown without decimals, any other with two and a dot; a value voucher
    // shows its code alone.
    EXPECT_EQ(labels, (QStringList{"ZEHN (-10%)", "FRUEHSTUECK (-12.50%)", "GUTSCHEIN20"}));
    EXPECT_EQ(CheckoutVouchersPart::quickVoucherLabel(QJsonObject{{"type", "percentage"}, {"code", "X"}, {"originalValue", 7.5}}),
              "X (-7.50%)");
    // An entry without a code gets an empty label.
    EXPECT_EQ(CheckoutVouchersPart::quickVoucherLabel(QJsonObject{{"type", "value"}}), "");
    // A value that is no number within the amounts' bound shows no
    // percentage (1e300 once made a label of 320 characters).
    for (const QJsonValue value : {QJsonValue(1e300), QJsonValue(-1e13), QJsonValue("10")})
        EXPECT_EQ(CheckoutVouchersPart::quickVoucherLabel(QJsonObject{{"type", "percentage"}, {"code", "X"}, {"originalValue", value}}),
                  "X");

    // Puts the code into the field and validates it like a typed one, so the same wait applies.
    vouchers().applyQuick("FRUEHSTUECK");
    ASSERT_TRUE(idle(s));
    EXPECT_EQ(vouchers().codeText(), "FRUEHSTUECK");
    // 37.70 × 0.125 is 4.7125, rounded to the cent.
    EXPECT_DOUBLE_EQ(s.core().state.voucherAmount, 4.71);  // 12,5 % of 37,70
    EXPECT_EQ(s.core().state.voucherType, QStringLiteral("percentage"));
    EXPECT_TRUE(vouchers().quickVouchers().isEmpty());

    // "Entfernen": everything of the voucher goes, the section closes.
    vouchers().clear();
    EXPECT_FALSE(vouchers().isVisible());
    EXPECT_EQ(vouchers().codeText(), "");
    EXPECT_EQ(bill().amountDueText(), "€37,70");
    // Hidden while the voucher applied, all three chips are back after its removal.
    EXPECT_EQ(vouchers().quickVouchers().size(), 3);
}

TEST_F(CheckoutVoucherTest, ACardReadOverNfcIsValidatedByItsNumberOnly)
{
    auto owned = std::make_unique<RecordingNfcReader>();
    // Taken before the move below: the context then owns the reader, and the test keeps driving it
    // through this reference.
    RecordingNfcReader &reader = *owned;
    context().setNfcReader(std::move(owned));
    CheckoutScreenState &s = open();
    vouchers().setCodeText("GUTSCHEIN50");  // ignored: the card counts
    server().clearReceived();
    vouchers().scanNfc();
    // The card is presented only once a read is running, as it would otherwise meet a reader that
    // is not listening.
    ASSERT_TRUE(waitUntil([&] { return reader.reading(); }));
    EXPECT_TRUE(vouchers().isValidating());  // the buttons wait for the card
    NfcTag tag;
    // The four bytes form one number, highest byte first: 0x04A23B1C is 77740828 in decimal, the
    // card number expected in the request.
    tag.nfcAIdentifier = QByteArray::fromHex("04A23B1C");  // card 77740828 of the stand-in
    reader.present(tag);
    // Waiting for the card already counts as validating, so both conditions are needed: the
    // voucher applied and nothing running any more.
    ASSERT_TRUE(waitUntil([&] { return vouchers().isApplied() && !vouchers().isValidating(); }));
    ASSERT_EQ(validations().size(), 1);
    EXPECT_EQ(validations()[0].value("cardNumber").toString(), "77740828");
    EXPECT_FALSE(validations()[0].contains("code"));
    EXPECT_EQ(vouchers().codeLine(), "Code: KK-77740828");
    EXPECT_DOUBLE_EQ(s.core().state.voucherAmount, 25);  // the card's balance, below the bill
    // 37.70 - 25.00 = 12.70. Part of the bill stays open, which is why cash remains selected
    // below.
    EXPECT_EQ(bill().amountDueText(), "€12,70");
    EXPECT_EQ(methods().selectedId(), "/payment/cash");
}

TEST_F(CheckoutVoucherTest, NfcFailuresShowTheReadersMessageAndValidateNothing)
{
    auto owned = std::make_unique<RecordingNfcReader>();
    RecordingNfcReader &reader = *owned;
    reader.available = false;
    context().setNfcReader(std::move(owned));
    CheckoutScreenState &s = open();
    server().clearReceived();
    // This device has no reader.
    vouchers().scanNfc();
    ASSERT_TRUE(idle(s));
    EXPECT_EQ(vouchers().errorText(), "NFC ist auf diesem Gerät nicht verfügbar.");
    // A device that reports no reader must not even have a read started on it.
    EXPECT_EQ(reader.starts, 0);
    // A tag without a number: nothing to show, the buttons come back.
    reader.available = true;
    vouchers().scanNfc();
    ASSERT_TRUE(waitUntil([&] { return reader.reading(); }));
    reader.present(NfcTag{});
    ASSERT_TRUE(idle(s));
    // The message of the first attempt must be gone as well, not only no new one shown.
    EXPECT_EQ(vouchers().errorText(), "");
    EXPECT_TRUE(validations().isEmpty());
    EXPECT_FALSE(vouchers().isApplied());
}

TEST_F(CheckoutVoucherTest, TheCardSheetHandsBackACodeThatIsValidatedAgainstTheWholeBill)
{
    CheckoutScreenState &s = open();
    server().clearReceived();
    // The internal card holds 40,00; the sheet's amount plays no part.
    vouchers().cardSheetClosed(QVariantMap{{"voucherCode", "KK-900100200"}, {"voucherAmount", 5.0}});
    ASSERT_TRUE(waitUntil([&] { return vouchers().isApplied() && !vouchers().isValidating(); }));
    ASSERT_EQ(validations().size(), 1);
    EXPECT_EQ(validations()[0].value("code").toString(), "KK-900100200");
    // The card's 40.00 covers the bill, so 37.70 is taken instead of the sheet's 5.00, and 2.30
    // stays on the card.
    EXPECT_DOUBLE_EQ(s.core().state.voucherAmount, 37.7);
    EXPECT_EQ(bill().amountDueText(), "€0,00");
    EXPECT_EQ(methods().selectedId(), "/payment/voucher");
    EXPECT_EQ(vouchers().remainingAfterText(), "Restguthaben nach Einlösung: €2,30");
    // Removing it keeps the method the voucher selected.
    vouchers().clear();
    EXPECT_EQ(methods().selectedId(), "/payment/voucher");
    // A sheet closed without a result changes nothing.
    vouchers().cardSheetClosed(QVariant());
    // An amount without a code counts as no result, just like the empty value before it.
    vouchers().cardSheetClosed(QVariantMap{{"voucherAmount", 5.0}});
    // Still the single request of the first sheet; the two later ones sent none.
    EXPECT_EQ(validations().size(), 1);
    EXPECT_EQ(vouchers().codeText(), "");
}

}  // namespace
}  // namespace velquarin::test
