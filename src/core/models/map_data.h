#pragma once
#include "models/cart.h"
#include "models/ids.h"
#include "models/json_lists.h"

#include <QJsonObject>
#include <QSet>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace velquarin {

// Master data of a branch as the floor data carries it.
struct Branch {
    QString id;
    QString name;
    QString address;
    QString zip;
    QString city;
    bool isDefault = false;
    bool isStorage = false;
    bool isKioskMode = false;  // sells at a kiosk till without tables

    static Branch fromJson(const QJsonObject &json);
    QJsonObject toJson() const;  // all eight keys
    bool operator==(const Branch &) const = default;
};

struct Section {
    QString id;
    QString name;
    QString shortcut;
    QString branch;
    bool active = true;
    std::optional<QString> roomGroup;
    std::optional<QString> roomGroupName;
    std::optional<QString> color;

    static Section fromJson(const QJsonObject &json);
    QJsonObject toJson() const;
    bool operator==(const Section &) const = default;
};

// A table or other place that holds a cart, with its floor-plan geometry and
// pre-order summary.
struct Seat {
    SeatId id;  // written "/seat/<id>"
    QString name;
    bool active = true;
    QString section;
    std::optional<qint64> position;
    std::optional<double> x;
    std::optional<double> y;
    std::optional<QString> shape;
    std::optional<QString> size;
    std::optional<double> width;
    std::optional<double> height;
    std::optional<double> rotation;
    std::optional<QString> preOrderId;
    std::optional<QString> preOrderStatus;
    std::optional<QString> preOrderScheduledFor;
    std::optional<qint64> preOrderItemCount;
    std::optional<std::vector<QJsonObject>> preOrderItems;
    std::optional<QString> preOrderNotes;
    std::optional<QString> preOrderCustomerId;
    std::optional<SeatId> preOrderSeatId;
    std::optional<QString> preOrderCreatedAt;

    static Seat fromJson(const QJsonObject &json);
    QJsonObject toJson() const;
    bool operator==(const Seat &) const = default;
};

// A straight line drawn on the floor plan of a room group.
struct FloorPlanLine {
    QString id;
    QString roomGroup;
    double startX = 0;
    double startY = 0;
    double endX = 0;
    double endY = 0;
    std::optional<QString> color;
    std::optional<double> thickness;
    std::optional<QString> label;

    static FloorPlanLine fromJson(const QJsonObject &json);
    QJsonObject toJson() const;
    bool operator==(const FloorPlanLine &) const = default;
};

// A staff member as the floor data lists it.
struct Staff {
    StaffId id;
    QString firstName;
    QString lastName;

    static Staff fromJson(const QJsonObject &json);
    // First letters of the trimmed names, upper-cased; "?" when both are empty.
    QString initials() const;
    bool operator==(const Staff &) const = default;
};

// What the table map shows of one cart, worked out once when the answer is
// read (on a worker thread), so a refresh on the UI thread does no date
// arithmetic per line. Times are UTC milliseconds.
struct CartDigest {
    QString bareSeatId;  // the key of the cart's seatId (SeatId)
    bool open = false;   // "active" or "checkout", with lines
    double total = 0;    // the lines' totals, sides included
    qint64 quantity = 0; // the units of all lines
    // The lines' "addedAt" that read as a time after 2023, newest first;
    // which of them counts depends on "now" (see tablemap::lastActivityAt).
    std::vector<qint64> lineTimes;
    std::optional<qint64> createdAt;  // the same rule
    std::optional<qint64> updatedAt;
    // The newest readable line time of any year (the open-tables list), and
    // it as local "dd.MM.yyyy HH:mm"; the epoch start when no line has one.
    qint64 lastActivity = 0;
    QString lastActivityText;

    static CartDigest of(const Cart &cart);
};

// Everything the table map needs of a branch in one answer.
struct MapData {
    Branch branch;
    std::vector<Section> sections;
    std::vector<Seat> seats;
    std::vector<Cart> carts;  // the branch's open carts
    std::vector<Staff> staff;
    std::vector<FloorPlanLine> floorPlanLines;
    // One per cart, in cart order (filled by fromJson; empty in a value put
    // together by hand, which readers then digest themselves).
    std::vector<CartDigest> cartDigests;
    // The sections, seats, carts, staff and lines that did not read, in
    // answer order; the branch itself and the lists' presence still fail
    // the whole answer.
    std::vector<UnreadableRecord> unreadable;
    // The bare ids of the seats whose open cart did not read.
    QSet<QString> unreadableCartSeats;

    static MapData fromJson(const QJsonObject &json);
};

// The floor data as the app shares it: read once, never changed afterwards,
// so a refresh that brings the same answer hands on the same pointer.
using MapDataRef = std::shared_ptr<const MapData>;

}  // namespace velquarin
