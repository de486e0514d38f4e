#include "services/kept_stores.h"
#include "services/terminal/terminal_journal.h"

#include "models/user.h"
#include "network/pending_request_key.h"
#include "services/closing_reports.h"
#include "services/closing_service.h"
#include "services/payment/pending_bookings.h"
#include "services/pre_orders/pre_order_auto_print_controller.h"
#include "services/qr_orders/qr_order_alerts.h"
#include "services/qr_orders/qr_order_notification_service.h"
#include "utils/preferences.h"

#include <QJsonArray>
#include <QJsonObject>

#include <algorithm>
#include <array>
#include <cstring>

namespace velquarin {

namespace {

const QString kAsideSuffix = QStringLiteral("_unreadable");

// A special booking's kept key, so that the same booking sent again is
// booked once.
bool specialBookingReads(const QString &, const QJsonValue &record)
{
    const QJsonObject o = record.toObject();
    const QJsonValue key = o.value(QStringLiteral("idempotencyKey"));
    return record.isObject() && key.isString() && !key.toString().isEmpty() &&
           o.value(QStringLiteral("cartId")).isString() && o.value(QStringLiteral("booked")).isBool();
}

// The last terminal slip: its lines as texts.
bool slipLineReads(const QString &, const QJsonValue &line) { return line.isString(); }

bool userReads(const QString &, const QJsonValue &record)
{
    if (!record.isObject())
        return false;
    try {
        User::fromJson(record.toObject());
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

using Shape = KeptStore::Shape;

// Keys as the owners spell them; a test checks each against its owner.
const std::array kStores{
    // Payments: a booking not yet confirmed, what a booked payment still
    // owes (drawer, receipt), a value voucher's use not yet recorded, and
    // the card reversals of the last two days.
    KeptStore{"pending_checkout_", true, Shape::Record, &PendingBookings::bookingReads, "Offene Zahlung",
              "nicht erneut gebucht", "unter „Rechnungen“ prüfen, ob sie gebucht wurde",
              "payment_unreadable_checkout_"},
    KeptStore{"payment_owed_steps_", true, Shape::Record, &PendingBookings::owedStepsReads, "Bon einer früheren Zahlung",
              "nicht gedruckt", "unter „Rechnungen“ mit „Bon drucken“ nachdrucken, falls er fehlt",
              "payment_unreadable_owed_steps_"},
    KeptStore{"pending_voucher_redeem_", true, Shape::Record, &PendingBookings::redemptionReads, "Gutscheineinlösung",
              "nicht gesendet", "unter „Rechnungen“ prüfen, ob der Gutschein eingelöst wurde",
              "payment_unreadable_voucher_redeem_"},
    KeptStore{"card_reversed_receipts", false, Shape::List, &PendingBookings::reversalReads,
              "Vermerk stornierter Kartenzahlungen", "nicht übernommen",
              "vor dem Buchen einer eingetippten Belegnummer am Terminal prüfen, ob sie storniert wurde"},
    // The requests that move money, kept until the server answered them.
    KeptStore{"cardTopUp.pending", false, Shape::Record, &PendingRequestKey::reads, "Offene Kartenaufladung",
              "nicht erneut gesendet", "am Kartenkonto prüfen, ob sie gebucht wurde"},
    KeptStore{"voucherSale.pending", false, Shape::Record, &PendingRequestKey::reads, "Offener Gutscheinverkauf",
              "nicht erneut gesendet", "unter „Rechnungen“ prüfen, ob er gebucht wurde"},
    KeptStore{"expense.pending", false, Shape::Record, &PendingRequestKey::reads, "Offene Ausgabe",
              "nicht erneut gesendet", "unter „Ausgaben“ prüfen, ob sie gebucht wurde"},
    KeptStore{"special_booking_", true, Shape::Record, &specialBookingReads, "Offene Sonderbuchung",
              "nicht erneut gebucht", "unter „Rechnungen“ prüfen, ob sie gebucht wurde"},
    // Kitchen and bar work: read by the kitchen dispatcher itself.
    KeptStore{"kitchen_unfinished_work", false, Shape::Record, nullptr, "Küchen-/Thekenbon", "nicht gedruckt",
              "in Küche und Theke nachfragen, ob etwas fehlt"},
    // QR orders: a claim whose ticket is not settled, the quantities announced.
    KeptStore{"qr_open_claims", false, Shape::RecordsById, &QrOrderAlerts::claimReads, "QR-Bestellbon",
              "nicht gedruckt", "an der Theke nachfragen, ob etwas fehlt"},
    KeptStore{"qr_notified_quantities", false, Shape::RecordsById, &QrOrderNotificationService::quantityReads,
              "Vermerk gemeldeter QR-Bestellungen", "neu begonnen",
              "bei erneut gemeldeten QR-Bestellungen an der Theke nachfragen, ob sie schon vorliegen"},
    // Pre-orders: a claim of a due pre-order's ticket, a printed one whose
    // mark the server has not taken.
    KeptStore{"pre_order_claims", false, Shape::RecordsById, &PreOrderAutoPrintController::claimReads,
              "Vorbestellungsbon", "nicht gedruckt", "in Küche und Theke nachfragen, ob etwas fehlt"},
    KeptStore{"pre_order_printed_unmarked", false, Shape::RecordsById, &PreOrderAutoPrintController::unmarkedReads,
              "Vermerk eines gedruckten Vorbestellungsbons", "nicht gedruckt",
              "in Küche und Theke nachsehen, ob er doppelt vorliegt"},
    // Closings whose create's answer never came, and their reports.
    KeptStore{"pending_turnover_create_", true, Shape::Record, &ClosingService::keptReads, "Tagesabschluss",
              "nicht erneut gesendet", "unter „Tagesabschluss“ bei den bisherigen Abschlüssen nachsehen", nullptr, false},
    KeptStore{"pending_shift_closure_create_", true, Shape::Record, &ClosingService::keptReads, "Zwischenabschluss",
              "nicht erneut gesendet", "unter „Zwischenabschluss“ bei den bisherigen Abschlüssen nachsehen", nullptr,
              false},
    KeptStore{"closing_reports_owed", false, Shape::List, &ClosingReports::reportReads, "Abschlussbericht",
              "nicht gedruckt", "am Drucker und unter „Tagesabschluss“ nachsehen, ob etwas fehlt"},
    KeptStore{"closing_reports_printed_meanwhile", false, Shape::List, &ClosingReports::meanwhileReads,
              "Vermerk eines nachgedruckten Abschlussberichts", "nicht gedruckt",
              "am Drucker und unter „Tagesabschluss“ nachsehen, ob etwas fehlt"},
    // The last card-terminal slip, for its reprint after a restart.
    KeptStore{"zvt_last_receipt_lines_", true, Shape::List, &slipLineReads, "Letzter Terminalbeleg",
              "nicht nachdruckbar", "den Beleg bei Bedarf am Terminal nachdrucken"},
    // The receipt numbers and IDs each terminal reported, for two days.
    KeptStore{"zvt_device_journal", false, Shape::List, &TerminalJournal::entryReads, "Terminaljournal",
              "nicht verwendet", "eine getippte Belegnummer am Terminal prüfen", nullptr, true,
              TerminalJournal::kMostEntries},
    // A split part handed from the order screen to the checkout: read, and
    // refused when it does not read, by the checkout itself.
    KeptStore{"split_cart_", true, Shape::Record, nullptr, "Geteilte Zahlung", "nicht übernommen",
              "die Teile am Tisch neu wählen"},
    // A table's cart as an earlier version kept it on the till: only removed.
    KeptStore{"cart_", true, Shape::Record, nullptr, "Gespeicherter Warenkorb", "nicht verwendet",
              "den Tisch am Tischplan prüfen"},
    // The signed-in user.
    KeptStore{"user_data", false, Shape::Record, &userReads, "Gespeicherte Anmeldung", "nicht verwendet",
              "neu anmelden"},
};

bool belongs(const KeptStore &s, const QString &key)
{
    const QLatin1String name(s.key);
    return s.perKey ? key.startsWith(name) && key.size() > name.size() : key == name;
}

}  // namespace

std::span<const KeptStore> KeptStores::all() { return kStores; }

bool KeptStores::isAsideKey(const QString &preferencesKey)
{
    return preferencesKey.endsWith(kAsideSuffix) || ofAside(preferencesKey) != nullptr;
}

const KeptStore *KeptStores::ofAside(const QString &asideKey)
{
    for (const KeptStore &s : kStores) {
        if (s.asidePrefix && asideKey.startsWith(QLatin1String(s.asidePrefix)) &&
            asideKey.size() > qsizetype(std::strlen(s.asidePrefix)))
            return &s;
    }
    if (!asideKey.endsWith(kAsideSuffix))
        return nullptr;
    const QString storeKey = asideKey.chopped(kAsideSuffix.size());
    const auto found = std::find_if(kStores.begin(), kStores.end(), [&](const KeptStore &s) { return belongs(s, storeKey); });
    return found == kStores.end() ? nullptr : &*found;
}

const KeptStore *KeptStores::of(const QString &preferencesKey)
{
    if (isAsideKey(preferencesKey))
        return nullptr;
    const auto found =
        std::find_if(kStores.begin(), kStores.end(), [&](const KeptStore &s) { return belongs(s, preferencesKey); });
    return found == kStores.end() ? nullptr : &*found;
}

void KeptStores::sweep(Preferences &store)
{
    for (const QString &key : store.keys()) {
        const KeptStore *s = of(key);
        if (s && s->swept)
            read(store, key);
    }
}

void KeptStores::read(Preferences &store, const QString &key)
{
    const KeptStore *s = of(key);
    if (!s)
        return;
    const QString asideKey = s->asidePrefix ? QLatin1String(s->asidePrefix) + key.mid(qsizetype(std::strlen(s->key)))
                                            : QString();
    // A line the file holds as no text is set aside whole for every store,
    // also one only its owner reads: no owner could read it either.
    if (setAsideUnreadableLine(store, key, asideKey) || !s->reads)
        return;
    switch (s->shape) {
    case Shape::Record:
        readableRecord(store, key, s->reads, asideKey);
        break;
    case Shape::RecordsById:
        readableRecords(store, key, s->reads);
        break;
    case Shape::List:
        readableList(store, key, s->reads, s->most);
        break;
    }
}

}  // namespace velquarin
