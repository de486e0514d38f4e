#pragma once
// The texts and small helpers the parts of the kitchen dispatcher share
// (send course, cancellations, named entries, the station account). Not for
// use outside src/core/services/kitchen/.
#include "services/kitchen/kitchen_dispatcher.h"
#include "services/kitchen/kitchen_part.h"

#include "models/catalog.h"
#include "utils/json_reader.h"

#include <QJsonArray>
#include <QJsonObject>

#include <array>

namespace velquarin::kitchen_parts {

inline const QString kPrintFailed = QStringLiteral("Druck fehlgeschlagen – bitte erneut senden");
inline const QString kCancellationFailed =
    QStringLiteral("Stornobon konnte nicht gedruckt werden – er wird beim nächsten Senden erneut gedruckt");
inline const QString kPrintedStateFailed =
    QStringLiteral("Gedruckte Mengen konnten nicht gespeichert werden – bitte Bons prüfen");
inline const QString kNotSent = QStringLiteral("Bestellung wurde nicht gesendet – bitte erneut senden");
inline const QString kClaimNamed = QStringLiteral(
    "Antwort des Servers fehlte – Bon möglicherweise schon gedruckt, nicht erneut gedruckt: bitte im Tischplan prüfen");
inline const QString kNotKept =
    QStringLiteral("Bestellung nicht gesendet – der Speicher des Geräts nimmt nichts an, bitte Gerät prüfen");
// A station's ticket whose bytes went out as the till ended: "Bon" or
// "Stornobon", the station, where to ask, the units.
inline const QString kCutShort = QStringLiteral(
    "%1 %2 beim Beenden unterbrochen – bitte %3 nachfragen, ob er ankam: %4 – im Tischplan bei ihm „Drucken“, "
    "falls nicht, „Angekommen“, falls ja");
inline const QString kSendCutShort = QStringLiteral(
    "Bestellung beim Beenden nicht gesendet – bitte am Tisch prüfen und erneut senden: %1");
inline const QString kOwedCutShort = QStringLiteral(
    "Bon einer bezahlten Rechnung beim Beenden unterbrochen – bitte in Küche und Theke nachfragen, ob er ankam: %1"
    " – im Tischplan bei ihm „Drucken“, falls nicht, „Angekommen“, falls ja");
// A ticket whose bytes went out but whose printer did not say it printed
// (a bad, late or missing status): where to ask, the units.
inline const QString kNotConfirmed = QStringLiteral(
    "%1 vom Drucker nicht bestätigt – bitte %2 nachfragen, ob er ankam: %3 – im Tischplan bei ihm „Drucken“, "
    "falls nicht, „Angekommen“, falls ja");
// A named ticket's print that reached no printer.
inline const QString kNamedNotPrinted = QStringLiteral(
    "Bon nicht gedruckt, der Drucker ist nicht bereit: %1 – bleibt im Tischplan, dort „Drucken“, sobald der Drucker "
    "bereit ist, „Angekommen“, falls er doch ankam");
// Why a named row's fate is unknown, and where to ask.
inline const QString kOwedAskFirst = QStringLiteral(" (beim Beenden unterbrochen – erst %1 nachfragen)");
inline const QString kOwedNoAnswer = QStringLiteral(" (Antwort des Servers fehlte – erst %1 nachfragen)");
inline const QString kOwedNotConfirmed = QStringLiteral(" (vom Drucker nicht bestätigt – erst %1 nachfragen)");
inline const QString kOwedNotPrinted = QStringLiteral(
    "Nicht an Küche/Theke: %1 – wird nachgedruckt, sobald der Drucker wieder antwortet");
inline const QString kClaimUnconfirmed = QStringLiteral(
    "Antwort des Servers fehlte – Bestellung möglicherweise schon von einer anderen Kasse gedruckt: %1 – "
    "bitte %2 nachfragen, im Tischplan bei ihm „Drucken“, falls nicht, „Angekommen“, falls ja");
// A minus whose write's fate no screen learned (the last run ended, or its
// screen did first), on a table closed since.
inline const QString kAtStationUnknown = QStringLiteral(
    "Storno möglicherweise offen: %1 – der Tisch ist inzwischen geschlossen, bitte an der Station nachfragen");
// A "Stornieren" whose answer never came and whose table has not read back
// since: kept, read again, named on the map after a while.
inline const QString kClearUnconfirmed = QStringLiteral(
    "Stornieren von %1 nicht bestätigt – die Kasse fragt den Server weiter, der Stornobon folgt, sobald er antwortet");
inline const QString kClearedNothing = QStringLiteral(
    "%1 war nicht mehr offen (an einer anderen Kasse bezahlt, umgebucht oder storniert) – nichts storniert, bitte den "
    "Tischplan prüfen");
inline const QString kClearNotLanded =
    QStringLiteral("Stornieren von %1 nicht angekommen – bitte den Tisch prüfen und erneut stornieren");
// Units cancelled while a named ticket's fate is unknown.
inline const QString kStornoOnArrival = QStringLiteral(" · storniert: %1 (Stornobon bei „Angekommen“)");
// A cart the server booked as paid.
inline const QLatin1String kPaid{"paid"};
// A named ticket's "Drucken" whose table was cleared since: its units.
inline const QString kNamedCancelledElsewhere =
    QStringLiteral("%1 wurde an einer anderen Kasse storniert – nichts gedruckt");
inline const QString kNamedCancelledHere = QStringLiteral("%1 storniert – nichts gedruckt");
// A send's units no readable station ticket holds, when one of its station
// tickets did not read at the start (the log's words; the map names them).
inline const QString kSetAsideNamed =
    QStringLiteral("Bon möglicherweise gedruckt, ein Stationsbon dazu nicht lesbar – benannt, nicht gedruckt: %1");
// A named ticket's "Drucken" whose table could not be read.
inline const QString kNamedUnread = QStringLiteral(
    "Bon nicht gedruckt: %1 – der Tisch ist gerade nicht lesbar, ob er die Positionen noch hält, bleibt offen; "
    "bleibt im Tischplan, dort später erneut „Drucken“");
inline const QString kNamedNothingLeft = QStringLiteral("%1 inzwischen storniert – nichts mehr zu drucken");
inline const QString kPrintUnconfirmed = QStringLiteral(
    "Bon beim Beenden unterbrochen – bitte in Küche und Theke nachfragen und, falls er fehlt, erneut senden");

// The lines of one station's ticket and the queue entries or printed
// records they stand for.
struct StationJob {
    QList<ReceiptItem> items;
    std::vector<CartItem> lines;  // quantity: the units on the ticket
    std::vector<PrintedUnits> printed;
    QList<CancellationEntry> entries;
    QList<qsizetype> positions;  // of `entries` in the list they were split from
};

// Cancelled units split into one STORNO job per station (kitchen, bar).
inline std::array<StationJob, 2> cancellationJobs(const QList<CancellationEntry> &entries, const CatalogData &catalog)
{
    std::array<StationJob, 2> jobs;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const CancellationEntry &entry = entries[i];
        StationJob &job = jobs[size_t(stationOf(entry.line, &catalog))];
        job.items.append(ticketLine(entry.line, entry.quantity));
        CartItem units = entry.line;
        units.quantity = entry.quantity;
        job.lines.push_back(std::move(units));
        job.entries.append(entry);
        job.positions.append(i);
    }
    return jobs;
}

// "in der Küche" / "an der Theke": where the waiter asks.
inline QString stationPlace(Station station)
{
    return station == Station::Bar ? QStringLiteral("an der Theke") : QStringLiteral("in der Küche");
}

// "2x Kaiserschmarrn": the units of a STORNO, as its notices have named them.
inline QString stornoUnitsText(const std::vector<CartItem> &lines)
{
    QStringList parts;
    for (const CartItem &line : lines)
        parts << QStringLiteral("%1x %2").arg(line.quantity).arg(line.productName);
    return parts.join(QStringLiteral(", "));
}

inline QString stornoEntriesText(const QList<CancellationEntry> &entries)
{
    std::vector<CartItem> lines;
    for (const CancellationEntry &entry : entries) {
        CartItem line = entry.line;
        line.quantity = entry.quantity;
        lines.push_back(std::move(line));
    }
    return lineUnitsText(lines);
}

inline QJsonArray entriesToJson(const QList<CancellationEntry> &entries)
{
    QJsonArray out;
    for (const CancellationEntry &entry : entries)
        out.append(QJsonObject{{QStringLiteral("line"), entry.line.toJson()}, {QStringLiteral("quantity"), entry.quantity}});
    return out;
}

// Strict: a damaged entry fails the record that holds it.
inline QList<CancellationEntry> entriesFromJson(const QJsonArray &array)
{
    QList<CancellationEntry> out;
    for (const QJsonValue &value : array) {
        const JsonReader r(value.toObject(), QStringLiteral("Storno"));
        out.append(CancellationEntry{CartItem::fromJson(r.requireObject(QStringLiteral("line"))),
                                     r.requireInt<qint64>(QStringLiteral("quantity"))});
    }
    return out;
}

}  // namespace velquarin::kitchen_parts
