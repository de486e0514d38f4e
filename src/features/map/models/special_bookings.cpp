/*
 * Sorts special booking seats into kinds by looking for a word in the seat's key, and picks the
 * seats on offer. The two colour functions and icon() share kindOf() and its table, each with its
 * own fallback for a seat that matches no kind.
 */
#include "map/models/special_bookings.h"

namespace velquarin::special {

namespace {
struct Kind {
    // The word is compared as written, case included.
    const char *word;
    const char *dialogColor;
    // Null means the list has no colour of its own for this kind and uses grey.
    const char *listColor;
    const char *icon;
};
// First match wins, in this order.
constexpr Kind kKinds[] = {
    {"eigenverbrauch", "#2196F3", "#2196F3", "restaurant"},
    {"personal", "#4CAF50", "#4CAF50", "badge"},
    {"bruch", "#FF9800", "#F44336", "broken_image"},
    {"probe", "#9C27B0", "#9C27B0", "science"},
    {"geschenk", "#E91E63", "#FF9800", "card_giftcard"},
    {"voucher", "#009688", "#009688", "confirmation_number"},
    {"deposit", "#FFC107", nullptr, "recycling"},
};
constexpr const char *kGrey = "#9E9E9E";

// The result points into the static table and stays valid; null means no word was found.
const Kind *kindOf(const SeatId &seat)
{
    const QString key = seat.key();
    for (const Kind &k : kKinds) {
        if (key.contains(QLatin1String(k.word)))
            return &k;
    }
    return nullptr;
}
}  // namespace

QString dialogColor(const SeatId &seat)
{
    const Kind *k = kindOf(seat);
    return QLatin1String(k ? k->dialogColor : kGrey);
}

QString listColor(const SeatId &seat)
{
    const Kind *k = kindOf(seat);
    // Grey covers both an unknown kind and a kind without a list colour.
    return QLatin1String(k && k->listColor ? k->listColor : kGrey);
}

QString icon(const SeatId &seat)
{
    const Kind *k = kindOf(seat);
    return QLatin1String(k ? k->icon : "bookmark");
}

// The pointers refer to data.seats, so they hold only while that vector is unchanged.
std::vector<const Seat *> bookingSeats(const MapData &data)
{
    std::vector<const Seat *> out;
    if (data.sections.empty())
        return out;
    const QString first = data.sections.front().id;
    for (const Seat &seat : data.seats) {
        if (seat.section == first && seat.active)
            out.push_back(&seat);
    }
    return out;
}

}  // namespace velquarin::special
