/*
 * Turns a tap on a product into a booking, directly or by way of a dialog. tapProduct looks the
 * product up in the session's catalogue, keeps it with a quantity, and either books it or
 * announces a dialog through dialogRequested. The matching confirm method then books the kept
 * product with the sides, notes or price the dialog collected, so a confirm relies on an earlier
 * tap. addQuantity joins the same path unless a note was typed.
 */
#include "order/presentation/order_dialogs_part.h"

#include "models/catalog.h"
#include "models/expense.h"
#include "utils/money.h"
#include "widgets/side_group_selection.h"

#include <QRegularExpression>

#include <cmath>

namespace velquarin {

using namespace std::chrono_literals;

namespace {
// Text of blanks alone counts as no note: "  " gives none, " ohne Eis " gives "ohne Eis".
std::optional<QString> trimmedOrNone(const QString &text)
{
    const QString t = text.trimmed();
    return t.isEmpty() ? std::nullopt : std::optional<QString>(t);
}
}  // namespace

OrderDialogsPart::OrderDialogsPart(QObject *parent)
    : OrderScreenPart(parent), m_sideGroups(std::make_unique<SideGroupSelection>())
{
}

OrderDialogsPart::~OrderDialogsPart() = default;

QObject *OrderDialogsPart::sideGroupSelectionObject() const { return m_sideGroups.get(); }

QString OrderDialogsPart::dialogTitle() const
{
    // Empty before the first tap. Nothing here clears the product after a booking, so the title
    // stays until the next tap.
    if (!m_dialogProduct)
        return {};
    // A short label that is present but empty counts as missing, and the full name is shown.
    return m_dialogProduct->shortLabel && !m_dialogProduct->shortLabel->isEmpty() ? *m_dialogProduct->shortLabel
                                                                                  : m_dialogProduct->name;
}

void OrderDialogsPart::tapProduct(const QString &productId)
{
    OrderSession *s = ready();
    const Product *product = s ? findCatalogProduct(s->catalog(), productId) : nullptr;
    if (!product)
        return;
    // A copy rather than the catalogue's pointer, because the confirm methods need the product
    // long after this call, when the catalogue may have been reloaded.
    m_dialogProduct = *product;
    // Keeps the quantity of an earlier keypad entry from carrying over to this tap.
    m_dialogQuantity = 1;
    OrderBooking &booking = s->booking();
    switch (booking.dialogFor(*product)) {
    case OrderBooking::Dialog::None:
        s->book(booking.addProduct(*product, 1), product->name);
        return;
    case OrderBooking::Dialog::Unavailable:
        return;
    case OrderBooking::Dialog::FlexiblePrice:
        emit dialogRequested(QStringLiteral("flexiblePrice"));
        return;
    case OrderBooking::Dialog::SideGroups:
        // The selection is started before the signal, so the dialog finds it filled for this
        // product.
        m_sideGroups->start(*product, s->catalog()->sides);
        emit dialogRequested(QStringLiteral("sideGroups"));
        return;
    case OrderBooking::Dialog::Sides: {
        // Rebuilt before dialogRequested, which is also the notify signal of offeredSides:
        // bindings that read on it must see the new list.
        m_offeredSides.clear();
        for (const auto &side : booking.offeredSides(*product)) {
            // A side without a surcharge gets an empty priceText; a negative price is still
            // formatted, since the test is for non-zero.
            m_offeredSides.append(QVariantMap{
                {QStringLiteral("id"), side.id},
                {QStringLiteral("name"), side.name},
                {QStringLiteral("priceText"),
                 side.price != 0 ? SideGroupSelection::formatSignedCurrency(side.price) : QString()}});
        }
        emit dialogRequested(QStringLiteral("sides"));
        return;
    }
    }
}

void OrderDialogsPart::confirmSideGroups(const QString &notes)
{
    OrderSession *s = ready();
    if (!s || !m_dialogProduct || !m_sideGroups->canConfirm())
        return;
    s->book(s->booking().addProduct(*m_dialogProduct, m_dialogQuantity,
                                    SideChoice{m_sideGroups->result(), trimmedOrNone(notes)}),
            m_dialogProduct->name);
}

void OrderDialogsPart::confirmSides(const QStringList &sideIds, const QString &notes)
{
    OrderSession *s = ready();
    if (!s || !m_dialogProduct)
        return;
    SideChoice choice;
    // Walks the offered sides, not the ids: an id that is not offered is ignored, a repeated id
    // adds its side once, and the order is that of the offer. With A, B, C offered and the ids C,
    // A, the choice is A, C.
    for (const auto &side : s->booking().offeredSides(*m_dialogProduct)) {
        if (sideIds.contains(side.id))
            choice.sides.push_back(side);
    }
    choice.notes = trimmedOrNone(notes);
    s->book(s->booking().addProduct(*m_dialogProduct, m_dialogQuantity, std::move(choice)), m_dialogProduct->name);
}

// Checks the amount, then the limit, then the description. The first failure shows its own snack
// and returns false, so a second problem is reported only on the next try.
bool OrderDialogsPart::confirmFlexiblePrice(const QString &priceText, const QString &description)
{
    OrderSession *s = ready();
    if (!s)
        return false;
    // Read as the expense field reads an amount: whole cents, no exponent.
    // The server stores cents and refuses a third decimal, which would
    // leave the line on the till and every later save of the cart refused.
    const std::optional<double> typed = readExpenseAmount(priceText);
    if (!typed) {
        // Only picks the message for an amount that did not read: "4,505" has three decimals and
        // gets the hint about whole cents, "abc" gets the general one.
        static const QRegularExpression tooFine(QStringLiteral("^[0-9]*[.,][0-9]{3,}$"));
        s->showSnack(tooFine.match(priceText.trimmed()).hasMatch()
                         ? QStringLiteral("Bitte einen Preis in ganzen Cent eingeben (höchstens zwei Nachkommastellen).")
                         : QStringLiteral("Bitte einen gültigen Preis eingeben."),
                     MessageKind::Error, 4s);
        return false;
    }
    const double price = *typed;
    // The limit itself is allowed: 100000 passes, 100000.01 does not.
    if (price > kMaxFlexiblePrice) {
        // Digits a scanner left in the field, or a slip of the finger: no
        // single line of a restaurant bill costs this much.
        s->showSnack(QStringLiteral("Preis zu hoch: höchstens %1 pro Position.").arg(formatCurrency(kMaxFlexiblePrice)),
                     MessageKind::Error, 4s);
        return false;
    }
    if (description.trimmed().isEmpty()) {
        s->showSnack(QStringLiteral("Bitte eine Bezeichnung eingeben (z.B. den Artikelnamen)."), MessageKind::Error, 4s);
        return false;
    }
    if (m_dialogProduct)
        s->book(s->booking().addFlexiblePrice(*m_dialogProduct, m_dialogQuantity, price, description),
                description.trimmed());
    return true;
}

void OrderDialogsPart::addQuantity(const QString &productId, int quantity, const QString &note)
{
    OrderSession *s = ready();
    const Product *product = s ? findCatalogProduct(s->catalog(), productId) : nullptr;
    if (!product || quantity <= 0)
        return;
    if (note.trimmed().isEmpty()) {
        // Without a note the product's own dialogs still apply.
        if (s->booking().dialogFor(*product) == OrderBooking::Dialog::None) {
            s->book(s->booking().addProduct(*product, quantity), product->name);
        } else {
            tapProduct(productId);
            // Has to follow tapProduct, which resets the quantity to 1. For a keypad entry of 3 on
            // a product with sides, the tap leaves 1, this line makes it 3, and confirmSides books
            // 3.
            m_dialogQuantity = quantity;
        }
        return;
    }
    s->book(s->booking().addWithNote(*product, quantity, note), product->name);
}

}  // namespace velquarin
