#pragma once
// Special booking seats on the table map: their kind by a word in the seat
// id, its colour and icon, and which seats the kiosk page offers.
#include "models/ids.h"
#include "models/map_data.h"

#include <QString>

#include <vector>

namespace velquarin::special {

// The dialog's colour of a seat (deposit amber, unknown grey).
QString dialogColor(const SeatId &seat);
// The list's colour of a seat (breakage red, gift orange, deposit grey).
QString listColor(const SeatId &seat);
// The Material icon of the seat's kind.
QString icon(const SeatId &seat);

// The active seats of the map data's first section, in map order.
std::vector<const Seat *> bookingSeats(const MapData &data);

}  // namespace velquarin::special
