/*
 * Loads the log of one seat, filters it and turns it into display cards for a QML list. Attaching,
 * reloading and flipping the range switch each start loadData(), which fetches the entries, then
 * the branch's seat names, and ends by running relevantEntries() and cardsFor() and handing the
 * rows to the model. Overlapping loads share a generation counter, and a load that is no longer
 * the newest leaves without writing. The filter and card steps are static and work on their
 * arguments alone.
 */
#include "bonier_protokoll/presentation/bonier_protokoll_screen_state.h"

#include "bonier_protokoll/services/bonier_protokoll_service.h"
#include "models/ids.h"
#include "models/map_data.h"
#include "providers/app_context.h"
#include "services/map_service.h"
#include "utils/async.h"

#include <QPointer>

#include <map>

namespace velquarin {

namespace {

// The filter of relevantEntries(). The same kinds have a title in titleOf() and a row in
// actionColor(); a kind added only here would give a card with an empty title in the fallback
// grey.
bool isShownKind(BonierAction action)
{
    switch (action) {
    case BonierAction::itemRemoved:
    case BonierAction::itemSentToKitchen:
    case BonierAction::cartCleared:
    case BonierAction::cartTransferred:
    case BonierAction::cartTransferredOut:
    case BonierAction::cartTransferredIn:
    case BonierAction::cartPaid:
        return true;
    default:
        return false;
    }
}

bool isMove(BonierAction action)
{
    return action == BonierAction::cartTransferred || action == BonierAction::cartTransferredOut ||
           action == BonierAction::cartTransferredIn;
}

// The number is used for kitchen sends alone; cardsFor() passes 0 for the other kinds, which
// ignore it.
QString titleOf(BonierAction action, int number)
{
    switch (action) {
    case BonierAction::itemSentToKitchen: return QStringLiteral("Bestellung #%1").arg(number);
    case BonierAction::itemRemoved: return QStringLiteral("Entfernt");
    case BonierAction::cartCleared: return QStringLiteral("Geleert");
    case BonierAction::cartTransferred: return QStringLiteral("Transferiert");
    case BonierAction::cartTransferredOut: return QStringLiteral("Umgebucht");
    case BonierAction::cartTransferredIn: return QStringLiteral("Erhalten");
    case BonierAction::cartPaid: return QStringLiteral("Bezahlt");
    default: return {};
    }
}

// "BonierAction.cartPaid" -> "cartPaid"
QString kindOf(BonierAction action) { return toString(action).section(u'.', 1); }

}  // namespace

// entryId serves as the row key. The role names are the contract with the QML delegates, so
// renaming one here breaks the bindings that read it.
BonierProtokollScreenState::BonierProtokollScreenState(QObject *parent)
    : ScreenState(parent),
      m_cards([](const Card &c) { return c.entryId; },
              {{"entryId", [](const Card &c) { return QVariant(c.entryId); }},
               {"kind", [](const Card &c) { return QVariant(c.kind); }},
               {"title", [](const Card &c) { return QVariant(c.title); }},
               {"time", [](const Card &c) { return QVariant(c.time); }},
               {"staffName", [](const Card &c) { return QVariant(c.staffName); }},
               {"positions", [](const Card &c) { return QVariant(c.positions); }},
               {"move", [](const Card &c) { return QVariant(c.move); }},
               {"items", [](const Card &c) { return QVariant(c.items); }}})
{
}

// Disposing here, not in the base destructor, means it runs while this class's own members still
// exist.
BonierProtokollScreenState::~BonierProtokollScreenState() { dispose(); }

// The three setters only store and notify. None starts a load, so a value changed later reaches
// the page with the next loadData().
void BonierProtokollScreenState::setSeatId(const QString &id)
{
    if (id != m_seatId) {
        m_seatId = id;
        emit seatChanged();
    }
}

void BonierProtokollScreenState::setSeatName(const QString &name)
{
    if (name != m_seatName) {
        m_seatName = name;
        emit seatChanged();
    }
}

void BonierProtokollScreenState::setBranchId(const QString &id)
{
    if (id != m_branchId) {
        m_branchId = id;
        emit seatChanged();
    }
}

void BonierProtokollScreenState::onAttached()
{
    // A fetch set earlier through setFetch() is kept. The lambda shares ownership of the service,
    // which therefore lives as long as m_fetch or a copy of it.
    if (!m_fetch) {
        auto service = std::make_shared<BonierProtokollService>(context().apiClient());
        m_fetch = [service](QString seatId, bool activeOnly, QString branchId, bool sinceLastClosing) {
            return service->getEntriesForSeat(std::move(seatId), activeOnly, std::move(branchId), sinceLastClosing);
        };
    }
    runDetached(loadData());
}

void BonierProtokollScreenState::reload()
{
    if (isShown())
        runDetached(loadData());
}

void BonierProtokollScreenState::toggleShowAll()
{
    if (!isShown())
        return;
    // Has to flip before loadData() starts, because the fetch arguments are taken from m_showAll.
    m_showAll = !m_showAll;
    emit stateChanged();
    runDetached(loadData());
}

// Sets both values under one signal, so the page doesn't see a new loading flag beside an old
// error. An empty error clears the previous one.
void BonierProtokollScreenState::setLoadState(bool loading, const QString &error)
{
    m_loading = loading;
    m_error = error;
    emit stateChanged();
}

QCoro::Task<void> BonierProtokollScreenState::loadData()
{
    QPointer<ScreenState> self(this);
    // Loads may overlap (a switch press during a refresh); the one started
    // last decides what the page shows, whichever finishes last.
    const quint64 generation = ++m_loadGeneration;
    // With two loads running, the first holds generation 1 while the member is already 2, so the
    // first fails this test. The alive check comes first so that the member isn't read once it
    // fails.
    const auto current = [&] { return alive(self) && generation == m_loadGeneration; };
    setLoadState(true, QString());

    std::vector<BonierEntry> entries;
    QString failure;
    try {
        // The two flags are opposites: with the switch off this asks for activeOnly = true and
        // sinceLastClosing = false, with it on the reverse.
        entries = co_await m_fetch(m_seatId, !m_showAll, m_branchId, m_showAll);
    } catch (const std::exception &e) {
        // Only stored here. Whether the page may still show it is decided after the current()
        // check below.
        failure = QStringLiteral("Fehler beim Laden: ") + QString::fromUtf8(e.what());
    }
    // Must stand before any member is touched after the wait. An outdated load also leaves the
    // loading flag alone, since that now belongs to the newer load.
    if (!current())
        co_return;
    // The fixed prefix makes the text non-empty even for an exception without a message. Entries
    // and cards of the last good load stay in place.
    if (!failure.isEmpty()) {
        setLoadState(false, failure);
        co_return;
    }

    if (!m_branchId.isEmpty()) {
        // Only the names of moved-between seats depend on it; a failure keeps the old ones.
        std::optional<QHash<QString, QString>> names;
        try {
            const MapData data = co_await context().mapService().getMapData(BranchId::from(m_branchId));
            // Filled only once the map has arrived, so a branch without seats replaces the old
            // names with an empty map, while a failed request leaves them.
            names.emplace();
            for (const Seat &seat : data.seats)
                names->insert(seat.id.toServer(), seat.name);
        } catch (const std::exception &) {
        }
        // The second wait needs its own check, as the page may have closed or reloaded meanwhile.
        if (!current())
            co_return;
        if (names)
            m_seatNames = std::move(*names);
    }

    // The unfiltered list is kept because hasEntries() reads it, which tells an empty log from one
    // whose entries are all hidden. Entries and cards are set before the final signal, so its
    // listeners find them complete.
    m_entries = std::move(entries);
    m_cards.apply(cardsFor(relevantEntries(m_entries), m_seatNames));
    setLoadState(false, QString());
}

std::vector<BonierEntry> BonierProtokollScreenState::relevantEntries(const std::vector<BonierEntry> &entries)
{
    std::vector<QString> cartOrder;
    std::map<QString, int> counts;
    for (const BonierEntry &e : entries) {
        // The first sighting of a cart records its place. The map alone would iterate by id and
        // lose the order that settles ties.
        if (counts[e.cartId]++ == 0)
            cartOrder.push_back(e.cartId);
    }
    std::optional<QString> onlyCart;
    // With a single cart onlyCart stays unset and no entry is dropped for its cart. Counts include
    // kinds that are later hidden.
    if (cartOrder.size() >= 2) {
        onlyCart = cartOrder.front();
        for (const QString &cart : cartOrder) {
            // Strictly greater, so the earlier cart wins a tie: counts A 2, B 3 pick B, while A 2,
            // B 2 keep A.
            if (counts[cart] > counts[*onlyCart])
                onlyCart = cart;
        }
    }
    std::vector<BonierEntry> shown;
    for (const BonierEntry &e : entries) {
        if ((!onlyCart || e.cartId == *onlyCart) && isShownKind(e.action))
            shown.push_back(e);
    }
    return shown;
}

std::vector<BonierProtokollScreenState::Card>
BonierProtokollScreenState::cardsFor(const std::vector<BonierEntry> &shown, const QHash<QString, QString> &seatNames)
{
    std::vector<int> numbers(shown.size(), 0);
    int counter = 0;
    // Walks from the last entry to the first: for send, payment, send the numbers become 2, 0, 1.
    // Testing before decrementing keeps the unsigned index from wrapping and skips an empty list.
    for (size_t i = shown.size(); i-- > 0;) {
        if (shown[i].action == BonierAction::itemSentToKitchen)
            numbers[i] = ++counter;
    }
    std::vector<Card> cards;
    cards.reserve(shown.size());
    for (size_t i = 0; i < shown.size(); ++i) {
        const BonierEntry &e = shown[i];
        // Filled by position, so the order must match the fields of Card; swapping two strings
        // there would still compile. The last three start empty and are set below where they
        // apply.
        Card card{e.id, kindOf(e.action), titleOf(e.action, numbers[i]), e.timestamp.toLocalTime().toString(QStringLiteral("HH:mm")),
                  e.staffName, {}, {}, {}};
        // Counts item lines, not pieces: two lines with quantities 3 and 1 give "2 Pos.".
        if (e.action == BonierAction::itemSentToKitchen && !e.items.empty())
            card.positions = QStringLiteral("%1 Pos.").arg(e.items.size());
        if (isMove(e.action) && e.metadata && e.metadata->fromSeatId && e.metadata->toSeatId) {
            card.move = seatNameOf(seatNames, *e.metadata->fromSeatId) + QStringLiteral(" → ") +
                        seatNameOf(seatNames, *e.metadata->toSeatId);
        }
        for (const BonierEntryItem &item : e.items) {
            // The line total is price times quantity with two decimals and a point: 3 pieces at
            // 4.5 give "3×" and "€13.50".
            card.items.append(QVariantMap{
                {QStringLiteral("quantity"), QStringLiteral("%1×").arg(item.quantity)},
                {QStringLiteral("name"), item.productName},
                {QStringLiteral("hasNote"), item.notes && !item.notes->isEmpty()},
                {QStringLiteral("total"), QStringLiteral("€") + QString::number(item.price * double(item.quantity), 'f', 2)},
            });
        }
        cards.push_back(std::move(card));
    }
    return cards;
}

// The fallback applies when the names were not loaded or the seat is not in this branch's map.
QString BonierProtokollScreenState::seatNameOf(const QHash<QString, QString> &seatNames, const QString &seatId)
{
    const auto it = seatNames.constFind(seatId);
    return it != seatNames.constEnd() ? *it : SeatId::from(seatId).key();
}

QColor BonierProtokollScreenState::actionColor(const QString &kind, bool dark)
{
    // Material shade 600 in the light theme, 400 in the dark one (the
    // payment green 700 and 300).
    struct Shades {
        const char *kind;
        const char *light;
        const char *dark;
    };
    static constexpr Shades shades[] = {
        {"itemSentToKitchen", "#1E88E5", "#42A5F5"},  {"itemRemoved", "#E53935", "#EF5350"},
        {"cartCleared", "#757575", "#BDBDBD"},        {"cartTransferred", "#00897B", "#26A69A"},
        {"cartTransferredOut", "#FB8C00", "#FFA726"}, {"cartTransferredIn", "#00ACC1", "#26C6DA"},
        {"cartPaid", "#388E3C", "#81C784"},
    };
    // The kinds must match what kindOf() returns. An unlisted kind gets the same greys as
    // cartCleared.
    for (const Shades &s : shades) {
        if (kind == QLatin1String(s.kind))
            return QColor(QLatin1String(dark ? s.dark : s.light));
    }
    return QColor(QLatin1String(dark ? "#BDBDBD" : "#757575"));
}

}  // namespace velquarin
