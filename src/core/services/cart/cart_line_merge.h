#pragma once
#include "models/cart.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <vector>

namespace velquarin {

// The key under which cart lines merge: product id, sorted side ids, the
// unit price with two decimals and the hash of the notes, joined by "__"
// ("p1__s1,s2__3.50__811c9dc5"); a line with sides adds the hash of its
// sides' names and prices, because a side's chosen sub-options ("Salat
// (Joghurt)") live there. Name, tax rate, modifiers and the counters do not
// take part. Peers match lines by it (a split's lines, the ticket log).
QString cartLineCollapseKey(const CartItem &line);
// The key under which lines of one cart merge: the collapse key, and "__qr"
// for a line a guest ordered by QR code. Lines merge only with lines of the
// same origin, so a waiter's unit never joins a guest's line (the QR alert
// prints only what the guest ordered).
QString cartLineMergeKey(const CartItem &line);

// A line's side ids as every line key writes them: sorted (UTF-16 code
// units, no locale) and joined with ",".
QString sideIdsKey(QStringList ids);

// How a split line (a part of a bill paid or moved apart) is named to the
// server: "id:<lineId>" for a line with a line id, else "legacy:<productId>__
// <sorted side ids>__<price, 2 decimals>__<FNV-1a of the notes>".
QString splitLineIdentifier(const std::optional<QString> &lineId, const QString &productId, QStringList sideIds,
                            double price, const std::optional<QString> &notes);
QString splitLineIdentifier(const CartItem &line);

// What a side contributes to the key.
struct SideKeyPart {
    QString id;
    QString name;
    double price = 0;
};
// The same key from its parts; every kind of cart line builds it here.
QString cartLineCollapseKey(const QString &productId, std::vector<SideKeyPart> sides, double price,
                            const std::optional<QString> &notes, bool orderedViaQR = false);
// (`orderedViaQR` adds "__qr": the merge key of the order screen's lines.)
// Whether two lists of sides are the same choice: equal ids, names and
// prices, in any order.
bool sameSides(std::vector<SideKeyPart> a, std::vector<SideKeyPart> b);

// Merges lines with equal merge keys into the first of them: its place and fields
// stay, the quantity, accepted and printed quantities are summed (an absent
// counter counts as 0). Lines without a duplicate come back unchanged.
std::vector<CartItem> normalizeCartLines(const std::vector<CartItem> &lines);

// The merge loop every kind of cart line shares: lines whose `keyOf` agree
// collapse into the first of them, and `add(held, later)` returns the held
// line with the later one's counters summed in.
template <typename Line, typename KeyOf, typename Add>
std::vector<Line> collapseLines(const std::vector<Line> &lines, KeyOf keyOf, Add add)
{
    std::vector<Line> merged;
    merged.reserve(lines.size());
    QHash<QString, size_t> slotOfKey;
    slotOfKey.reserve(static_cast<qsizetype>(lines.size()));
    for (const auto &line : lines) {
        const QString key = keyOf(line);
        const auto it = slotOfKey.constFind(key);
        if (it == slotOfKey.cend()) {
            slotOfKey.insert(key, merged.size());
            merged.push_back(line);
            continue;
        }
        merged[*it] = add(merged[*it], line);
    }
    return merged;
}

}  // namespace velquarin
