/*
 * Keeps the ticks a guest makes on a product's side groups and derives the limits, order lines,
 * price and display data from them. start() must load a product and the side catalogue first,
 * since the toggles look ids up there and ignore unknown ones. A toggle that alters the state
 * emits changed() afterwards, and the property getters then compute their values afresh from the
 * stored ticks. Nothing derived is cached, so result() and groups() agree with the same state. The
 * tick order matters beyond display, because it decides which sides are free.
 */
#include "widgets/side_group_selection.h"

#include "utils/money.h"

#include <cmath>

namespace velquarin {

namespace {
// From this value of maxSelect on, isValid() drops the upper bound, groupDescription() prints "∞"
// and groups() hides the badge.
constexpr qint64 kNoLimit = 99;

// An amount that rounds to zero is replaced by a plain 0.0, so a negative zero cannot bring a
// minus sign into the text. 2.5 becomes "€2,50".
QString euro(double amount)
{
    return QStringLiteral("€") + QString::number(roundMoney(amount) == 0 ? 0.0 : roundMoney(amount), 'f', 2).replace(u'.', u',');
}
}  // namespace

// The sign goes before the euro sign, which is why euro() gets the absolute value: 1.5 gives
// "+€1,50" and -0.5 gives "-€0,50". Amounts that round to zero carry no sign.
QString SideGroupSelection::formatSignedCurrency(double amount)
{
    if (roundMoney(amount) == 0)
        return euro(0);
    return (amount > 0 ? QStringLiteral("+") : QStringLiteral("-")) + euro(std::abs(amount));
}

void SideGroupSelection::start(const Product &product, std::vector<Side> catalogSides)
{
    m_product = product;
    m_sides = std::move(catalogSides);
    m_selected.clear();
    m_subOptions.clear();
    m_openSubOptions.clear();
    m_collapsed.clear();
    emit changed();
}

// Returns a pointer into m_product, so it must not be kept across start(). Null means the product
// has no groups or none with this id.
const SideGroup *SideGroupSelection::group(const QString &id) const
{
    if (!m_product.sideGroups)
        return nullptr;
    for (const auto &g : *m_product.sideGroups) {
        if (g.id == id)
            return &g;
    }
    return nullptr;
}

const Side *SideGroupSelection::side(const QString &id) const
{
    for (const auto &s : m_sides) {
        if (s.id == id)
            return &s;
    }
    return nullptr;
}

// The list is in tick order, which isFreePosition() relies on through result(). A group never
// touched yields an empty list.
QStringList SideGroupSelection::ticked(const QString &groupId) const
{
    for (const auto &[id, sides] : m_selected) {
        if (id == groupId)
            return sides;
    }
    return {};
}

QStringList SideGroupSelection::chosenSubOptions(const QString &groupId, const QString &sideId) const
{
    return m_subOptions.value(groupId).value(sideId);
}

// The position counts from 0 in tick order: with freeQuantity 2, positions 0 and 1 are free and
// position 2 is paid. An unset or zero quantity makes none free.
bool SideGroupSelection::isFreePosition(const SideGroup &g, qsizetype position) const
{
    return g.freeQuantity && *g.freeQuantity >= 1 && position < *g.freeQuantity;
}

bool SideGroupSelection::isValid(const SideGroup &g, qint64 n)
{
    return n >= g.minSelect && (g.maxSelect >= kNoLimit || n <= g.maxSelect);
}

// A newly ticked side goes to the end of the list. Unticking moves later sides up, so with one
// free side and A, B ticked, removing A makes B the free one, and ticking A again makes A the paid
// one.
void SideGroupSelection::toggleSide(const QString &groupId, const QString &sideId)
{
    const SideGroup *g = group(groupId);
    const Side *s = side(sideId);
    if (!g || !s || !g->sides.contains(sideId))
        return;
    auto entry = std::find_if(m_selected.begin(), m_selected.end(), [&](const auto &e) { return e.first == groupId; });
    QStringList list = entry != m_selected.end() ? entry->second : QStringList();
    const QString panel = groupId + u'_' + sideId;
    if (list.contains(sideId)) {
        // The sub-options and the open panel go with the tick, so ticking the side again starts
        // without old choices.
        list.removeAll(sideId);
        if (m_subOptions.contains(groupId))
            m_subOptions[groupId].remove(sideId);
        m_openSubOptions.remove(panel);
    } else {
        if (list.size() >= g->maxSelect)
            return;  // a full group takes nothing more (the box is disabled)
        list.append(sideId);
        if (s->hasSubOptions())
            m_openSubOptions.insert(panel);
    }
    // An emptied list stays in m_selected, so the group keeps its place in the order of result().
    if (entry != m_selected.end())
        entry->second = list;
    else
        m_selected.emplace_back(groupId, list);
    emit changed();
}

// Works only on a ticked side; otherwise a sub-option could be stored for a side that is not
// chosen.
void SideGroupSelection::toggleSubOption(const QString &groupId, const QString &sideId, const QString &subOptionId)
{
    const Side *s = side(sideId);
    if (!s || !ticked(groupId).contains(sideId))
        return;
    QStringList list = chosenSubOptions(groupId, sideId);
    // Single select replaces the choice, so tapping the chosen sub-option again leaves it chosen.
    if (s->isSingleSelect()) {
        list = {subOptionId};
    } else if (list.contains(subOptionId)) {
        list.removeAll(subOptionId);
    } else {
        // subOptionsFreeQuantity acts as a cap here: at 2, a third sub-option is ignored. It does
        // not affect the price, as result() adds the modifier of each chosen one.
        if (s->subOptionsFreeQuantity && list.size() >= *s->subOptionsFreeQuantity)
            return;
        list.append(subOptionId);
    }
    m_subOptions[groupId][sideId] = list;
    emit changed();
}

// The set holds the collapsed groups, so an empty set means all are expanded. remove() reports
// whether the id was present, which makes this a toggle.
void SideGroupSelection::toggleExpanded(const QString &groupId)
{
    if (!m_collapsed.remove(groupId))
        m_collapsed.insert(groupId);
    emit changed();
}

void SideGroupSelection::toggleSubOptionPanel(const QString &groupId, const QString &sideId)
{
    // The key must be built as in toggleSide() and groups(), or the panel state is not found.
    const QString key = groupId + u'_' + sideId;
    if (!m_openSubOptions.remove(key))
        m_openSubOptions.insert(key);
    emit changed();
}

bool SideGroupSelection::canConfirm() const
{
    if (!m_product.sideGroups)
        return true;
    for (const auto &g : *m_product.sideGroups) {
        const qint64 n = ticked(g.id).size();
        // A required group needs a tick even when its minSelect is 0, which isValid() alone would
        // accept.
        if (g.required && n == 0)
            return false;
        if (!isValid(g, n))
            return false;
    }
    return true;
}

std::vector<Side> SideGroupSelection::result() const
{
    std::vector<Side> out;
    for (const auto &[groupId, sideIds] : m_selected) {
        const SideGroup *g = group(groupId);
        if (!g)
            continue;
        for (qsizetype i = 0; i < sideIds.size(); ++i) {
            const Side *s = side(sideIds[i]);
            if (!s)
                continue;
            Side line;
            line.id = s->id;
            line.tax = s->tax;
            line.groupName = g->name;
            line.name = s->name;
            // Only the side's own price is waived. A free side with a sub-option of +0.50 still
            // costs 0.50.
            double price = isFreePosition(*g, i) ? 0.0 : s->price;
            const QStringList chosen = chosenSubOptions(groupId, s->id);
            QStringList names;
            for (const QString &subId : chosen) {
                if (!s->subOptions)
                    break;
                for (const auto &sub : *s->subOptions) {
                    if (sub.id == subId) {
                        names << sub.name;
                        price += sub.priceModifier.value_or(0);
                    }
                }
            }
            if (!names.isEmpty())
                line.name += QStringLiteral(" (") + names.join(QStringLiteral(", ")) + u')';
            line.price = roundMoney(price);
            out.push_back(std::move(line));
        }
    }
    return out;
}

// Adds the already rounded line prices, so the total matches the lines: 8.50 for the product plus
// sides at 2.00 and 0.50 gives 11.00.
double SideGroupSelection::totalPrice() const
{
    double total = m_product.price;
    for (const auto &s : result())
        total += s.price;
    return roundMoney(total);
}

QString SideGroupSelection::totalText() const { return euro(totalPrice()); }

QString SideGroupSelection::title() const
{
    return m_product.shortLabel && !m_product.shortLabel->isEmpty() ? *m_product.shortLabel : m_product.name;
}

// A required group with minSelect 1, maxSelect 3 and one free side reads "Pflichtauswahl · 1–3
// Auswahl · 1 gratis". Equal limits of 2 read "Wähle 2".
QString SideGroupSelection::groupDescription(const SideGroup &g)
{
    QStringList parts;
    if (g.required)
        parts << QStringLiteral("Pflichtauswahl");
    if (g.minSelect == g.maxSelect)
        parts << QStringLiteral("Wähle %1").arg(g.minSelect);
    else
        parts << QStringLiteral("%1–%2 Auswahl")
                     .arg(g.minSelect)
                     .arg(g.maxSelect >= kNoLimit ? QStringLiteral("∞") : QString::number(g.maxSelect));
    if (g.freeQuantity && *g.freeQuantity > 0)
        parts << QStringLiteral("%1 gratis").arg(*g.freeQuantity);
    return parts.join(QStringLiteral(" · "));
}

QVariantList SideGroupSelection::groups() const
{
    QVariantList out;
    if (!m_product.sideGroups)
        return out;
    for (const auto &g : *m_product.sideGroups) {
        const QStringList chosen = ticked(g.id);
        const qint64 n = chosen.size();
        const bool valid = isValid(g, n);
        // Required wins over free, so a required group with free sides is tagged "Pflicht".
        QString tag = g.required ? QStringLiteral("Pflicht")
                      : g.freeQuantity && *g.freeQuantity >= 1 ? QStringLiteral("Gratis")
                                                                : QStringLiteral("Optional");
        // Fullness is tested first. A required group with limits 1 and 2 is orange at 0 ticks,
        // grey at 1 and green at 2.
        QString badgeColor = n >= g.maxSelect ? QStringLiteral("green")
                             : g.required && !valid ? QStringLiteral("orange")
                                                    : QStringLiteral("grey");
        QVariantList sides;
        // Sides appear in catalogue order, so ticking does not move them in the dialog.
        for (const auto &s : m_sides) {
            if (!g.sides.contains(s.id))
                continue;
            const bool on = chosen.contains(s.id);
            QVariantList subs;
            const QStringList chosenSubs = chosenSubOptions(g.id, s.id);
            if (s.subOptions) {
                for (const auto &sub : *s.subOptions) {
                    const bool subOn = chosenSubs.contains(sub.id);
                    const double mod = sub.priceModifier.value_or(0);
                    // A chosen sub-option stays enabled at the cap so that it can be taken off.
                    // Single select is enabled throughout, because a tap swaps the choice.
                    subs.append(QVariantMap{
                        {QStringLiteral("id"), sub.id},
                        {QStringLiteral("name"), sub.name},
                        {QStringLiteral("priceText"), mod != 0 ? formatSignedCurrency(mod) : QString()},
                        {QStringLiteral("checked"), subOn},
                        {QStringLiteral("enabled"), subOn || s.isSingleSelect() || !s.subOptionsFreeQuantity ||
                                                        chosenSubs.size() < *s.subOptionsFreeQuantity}});
                }
            }
            // priceText shows the catalogue price even for a side that result() counts as free. A
            // panel shows as open only while its side is ticked, whatever toggleSubOptionPanel()
            // stored.
            sides.append(QVariantMap{
                {QStringLiteral("id"), s.id},
                {QStringLiteral("name"), s.name},
                {QStringLiteral("priceText"), s.price != 0 ? formatSignedCurrency(s.price) : QString()},
                {QStringLiteral("checked"), on},
                {QStringLiteral("enabled"), on || n < g.maxSelect},
                {QStringLiteral("hasSubOptions"), s.hasSubOptions()},
                {QStringLiteral("subOptionsOpen"), on && s.hasSubOptions() && m_openSubOptions.contains(g.id + u'_' + s.id)},
                {QStringLiteral("subOptions"), subs}});
        }
        out.append(QVariantMap{{QStringLiteral("id"), g.id},
                               {QStringLiteral("name"), g.name},
                               {QStringLiteral("description"), groupDescription(g)},
                               {QStringLiteral("tag"), tag},
                               {QStringLiteral("showBadge"), g.maxSelect < kNoLimit},
                               {QStringLiteral("badgeText"), QStringLiteral("%1/%2").arg(n).arg(g.maxSelect)},
                               {QStringLiteral("badgeColor"), badgeColor},
                               {QStringLiteral("warn"), g.required && !valid},
                               {QStringLiteral("expanded"), !m_collapsed.contains(g.id)},
                               {QStringLiteral("sides"), sides}});
    }
    return out;
}

}  // namespace velquarin
