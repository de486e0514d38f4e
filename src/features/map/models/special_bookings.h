#pragma once
// Special booking seats on the table map: their kind by a word in the seat
// id, its colour and icon, and which seats the kiosk page offers.
#include "models/map_data.h"

#include <QString>

#include <vector>

namespace velquarin::special {

// The dialog's colour of a seat (deposit amber, unknown grey).
QString dialogColor(const QString &seatId);
// The list's colour of a seat (breakage red, gift orange, deposit grey).
QString listColor(const QString &seatId);
// The Material icon of the seat's kind.
QString icon(const QString &seatId);

// The active seats of the map data's first section, in map order.
std::vector<const Seat *> bookingSeats(const MapData &data);
// The order route's seat of a dialog card and of a list card: the seat id's
// route form (SeatId).
QString dialogRouteSeat(const QString &seatId);
QString listRouteSeat(const QString &seatId);

}  // namespace velquarin::special
