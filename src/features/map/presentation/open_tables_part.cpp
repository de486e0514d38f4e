/*
 * Lists the open carts with their count and sum, plus the section chips that narrow them. build()
 * collects all open tables, derives the chips from the full list, and then filters it into the
 * rows and the totals. Thus count and sum describe the filtered list, while the chips do not
 * depend on the filter. Changing the filter marks the part dirty; clear() empties rows, chips and
 * totals but keeps the filter.
 */
#include "map/presentation/open_tables_part.h"

#include "map/models/table_map_logic.h"
#include "models/ids.h"

namespace velquarin {

using namespace tablemap;

OpenTablesPart::OpenTablesPart(QObject *parent)
    : TableMapPart(parent),
      m_openTables([](const OpenTableRow &r) { return r.cartId; },
                   {{"cartId", [](const OpenTableRow &r) { return QVariant(r.cartId); }},
                    {"title", [](const OpenTableRow &r) { return QVariant(r.title); }},
                    {"sectionName", [](const OpenTableRow &r) { return QVariant(r.sectionName); }},
                    {"lastActivity", [](const OpenTableRow &r) { return QVariant(r.lastActivity); }},
                    {"amount", [](const OpenTableRow &r) { return QVariant(r.amount); }},
                    {"positions", [](const OpenTableRow &r) { return QVariant(r.positions); }},
                    {"seatId", [](const OpenTableRow &r) { return QVariant(r.seatId.toRoute()); }}}),
      m_sections([](const SectionChip &r) { return r.id; },
                 {{"sectionId", [](const SectionChip &r) { return QVariant(r.id); }},
                  {"name", [](const SectionChip &r) { return QVariant(r.name); }}})
{
}

void OpenTablesPart::setOpenTablesSectionFilter(const QString &filter)
{
    if (filter == m_sectionFilter)
        return;
    m_sectionFilter = filter;
    markDirty();
    // Emitted in addition to build()'s own signal, which compares count and sum: two sections with
    // one table of the same amount each would otherwise switch without the filter's notify.
    emit viewChanged();
}

void OpenTablesPart::build(const MapData &data, const QDateTime &)
{
    const ActiveCarts carts(data);
    std::vector<OpenTable> entries = tablemap::openTables(data, carts);
    // Must come before the filter step, which moves the entries away. Taken from the unfiltered
    // list, the chips of the other sections stay available while one is selected.
    std::vector<SectionChip> chips;
    for (const Section *s : openTableSections(entries))
        chips.push_back({s->id, s->name});
    m_sections.apply(std::move(chips));

    const std::vector<OpenTable> shown = filterOpenTables(std::move(entries), m_sectionFilter);
    std::vector<OpenTableRow> rows;
    rows.reserve(shown.size());
    double total = 0;
    for (const OpenTable &e : shown) {
        // The sum adds the raw totals and is formatted once after the loop.
        total += e.digest->total;
        const SeatId &seat = e.cart->seatId;
        // The cart id is the row's key, so a cart without one falls back to its seat's id;
        // otherwise several such carts would share the empty key. A cart whose seat is unknown is
        // titled "Tisch " and the seat's id, and an unknown section leaves the name empty.
        rows.push_back({e.cart->id.isEmpty() ? seat.toServer() : e.cart->id,
                        e.seat ? e.seat->name : QStringLiteral("Tisch ") + seat.toRoute(),
                        e.section ? e.section->name : QString(),
                        e.digest->lastActivityText,
                        formatEuroAt(e.digest->total),
                        QStringLiteral("%1 Pos.").arg(e.digest->quantity),
                        seat});
    }
    m_openTables.apply(std::move(rows));
    const int count = int(shown.size());
    const QString sum = formatEuroAt(total);
    if (count != m_count || sum != m_total) {
        m_count = count;
        m_total = sum;
        emit viewChanged();
    }
}

void OpenTablesPart::clear()
{
    m_sections.apply({});
    m_openTables.apply({});
    // The total returns to the empty string it starts with, not to a formatted zero.
    if (m_count != 0 || !m_total.isEmpty()) {
        m_count = 0;
        m_total.clear();
        emit viewChanged();
    }
}

}  // namespace velquarin
