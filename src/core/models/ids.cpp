/*
 * Cuts the spellings of seat, branch and staff ids down to a bare key and puts the path prefix
 * back for the server. SeatId::kind and SeatId::customerId read that key alone, so the texts built
 * by SeatId::special and SeatId::ofCustomer must keep matching their tests.
 */
#include "models/ids.h"

namespace velquarin {

namespace {
// The text after one leading "/<kind>/" or "<kind>/"; any other text whole.
QString withoutPrefix(QStringView text, QLatin1String kind)
{
    const QStringView rest = text.startsWith(u'/') ? text.mid(1) : text;
    // The slash after the kind is part of the test, so "seats/1" stays whole. Only one prefix
    // goes: "/seat/seat/1" gives "seat/1".
    if (rest.startsWith(kind) && rest.mid(kind.size()).startsWith(u'/'))
        return rest.mid(kind.size() + 1).toString();
    return text.toString();
}
}  // namespace

SeatId SeatId::from(QStringView text) { return SeatId(withoutPrefix(text, QLatin1String("seat"))); }

QString recordKey(QStringView id)
{
    const qsizetype slash = id.lastIndexOf(u'/');
    // An id that ends in a slash gives an empty key.
    return (slash < 0 ? id : id.mid(slash + 1)).toString();
}

QString SeatId::toServer() const { return QStringLiteral("/seat/") + m_key; }

SeatId SeatId::ofCustomer(QStringView customerId) { return SeatId(QStringLiteral("customer-") + recordKey(customerId)); }

SeatId SeatId::special(QStringView kind, const BranchId &branch)
{
    return SeatId(QStringLiteral("special-%1-%2").arg(kind, branch.key()));
}

SeatKind SeatId::kind() const
{
    if (m_key == u"kiosk")
        return SeatKind::Kiosk;
    if (m_key == u"direct-sale")
        return SeatKind::DirectSale;
    // This test and the next must precede the one for "special-", or "special-voucher-1" would
    // count as a SpecialBooking.
    if (m_key.contains(u"special-voucher"))
        return SeatKind::VoucherSale;
    if (m_key.contains(u"deposit-return"))
        return SeatKind::DepositReturn;
    if (m_key.contains(u"special-"))
        return SeatKind::SpecialBooking;
    return SeatKind::Table;
}

std::optional<QString> SeatId::customerId() const
{
    static const QLatin1String prefix("customer-");
    // "customer-" with nothing after it names no customer; without the size test it would give
    // "/customer/".
    if (!m_key.startsWith(prefix) || m_key.size() == prefix.size())
        return std::nullopt;
    return QStringLiteral("/customer/") + m_key.mid(prefix.size());
}

QString StaffId::toServer() const { return QStringLiteral("/staff/") + m_key; }

BranchId BranchId::from(QStringView text) { return BranchId(withoutPrefix(text, QLatin1String("branch"))); }

QString BranchId::toServer() const { return QStringLiteral("/branch/") + m_key; }

}  // namespace velquarin
