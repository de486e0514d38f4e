/*
 * Turns a loaded closing into the maps and lists a closing screen draws, and runs the steps that
 * interim and day closings share for reports still owed. The figure builders only read the closing
 * passed to them and keep no state; small helpers fix the map keys and the money format, so signs,
 * tones, icons and wording are settled before the data reaches a view. The coroutines at the end
 * work through ClosingReports, await its answer and tell the waiter through Toasts, but only while
 * the calling screen is still alive.
 */
#include "closing/presentation/closing_view.h"

#include "screen/screen_state.h"
#include "toast/toasts.h"
#include "utils/money.h"

#include <cmath>

namespace velquarin::closing_view {

namespace {

// Rounds first, so the text agrees with the sign checks below, which also round. A tiny negative
// value rounds to negative zero; that compares equal to 0 and is replaced by a plain 0.0 before
// formatting.
QString twoDecimals(double value)
{
    const double rounded = roundMoney(value);
    return QString::number(rounded == 0 ? 0.0 : rounded, 'f', 2);  // no "-0.00"
}

// One label and value line of a card. An empty tone means no colour of its own, and "kind" lets
// the view tell this row from items and dividers in the same list.
QVariantMap row(const QString &label, const QString &value, const QString &tone = {}, bool bold = false)
{
    return {{QStringLiteral("kind"), QStringLiteral("detail")},
            {QStringLiteral("label"), label},
            {QStringLiteral("value"), value},
            {QStringLiteral("tone"), tone},
            {QStringLiteral("bold"), bold}};
}

// A row with a subtitle and a badge. Callers fill the badge with a short text (staff initial) or
// an icon (payments, special bookings), or leave both empty as the category rows do.
QVariantMap item(const QString &label, const QString &subtitle, const QString &value, const QString &tone,
                 const QString &badge, const QString &icon, const QString &badgeTone)
{
    return {{QStringLiteral("kind"), QStringLiteral("item")}, {QStringLiteral("label"), label},
            {QStringLiteral("subtitle"), subtitle},            {QStringLiteral("value"), value},
            {QStringLiteral("tone"), tone},                    {QStringLiteral("bold"), false},
            {QStringLiteral("badge"), badge},                  {QStringLiteral("icon"), icon},
            {QStringLiteral("badgeTone"), badgeTone}};
}

QVariantMap divider() { return {{QStringLiteral("kind"), QStringLiteral("divider")}}; }

// The title, rows and footnote keys are present on every card; without a footnote the value is an
// empty string.
QVariantMap card(const QString &title, const QVariantList &rows, const QString &footnote = {})
{
    return {{QStringLiteral("kind"), QStringLiteral("card")},
            {QStringLiteral("title"), title},
            {QStringLiteral("rows"), rows},
            {QStringLiteral("footnote"), footnote}};
}

// Judges the rounded value, so an amount that is displayed as €0.00 does not turn red because of a
// leftover fraction.
QString signedTone(double value) { return roundMoney(value) < 0 ? QStringLiteral("red") : QString(); }

// Only a count of exactly 1 takes the singular; 0 reads "0 Rechnungen".
QString invoices(int count)
{
    return QString::number(count) + (count == 1 ? QStringLiteral(" Rechnung") : QStringLiteral(" Rechnungen"));
}

}  // namespace

QString amount(double value) { return u'€' + twoDecimals(value); }

// The minus goes before the currency sign, so the value is negated to keep a second minus out of
// the number: -5 gives "-€5.00". A negative value that rounds to zero takes the other branch and
// reads "€0.00".
QString signedAmount(double value)
{
    return roundMoney(value) < 0 ? QStringLiteral("-€") + twoDecimals(-value) : amount(value);
}

// An icon name stored with the method wins over the cash flag. The lookup needs the whole name to
// match, ignoring case: "Cash" finds "payments", while an unlisted name falls through to the
// choice by isCash.
QString paymentIcon(const RevenueByPayment &payment)
{
    if (payment.icon && !payment.icon->isEmpty()) {
        const QString key = payment.icon->toLower();
        static const std::pair<const char *, const char *> icons[] = {
            {"money", "payments"},      {"cash", "payments"},        {"credit_card", "credit_card"},
            {"card", "credit_card"},    {"wallet", "account_balance_wallet"}, {"qr_code", "qr_code"},
            {"qr", "qr_code"},          {"contactless", "contactless"}, {"bank", "account_balance"},
            {"account_balance", "account_balance"}, {"receipt", "receipt"}};
        for (const auto &[name, icon] : icons) {
            if (key == QLatin1String(name))
                return QLatin1String(icon);
        }
    }
    return payment.isCash ? QStringLiteral("payments") : QStringLiteral("credit_card");
}

// Looks for key words anywhere in the category text, ignoring case, so "Bruch Theke" still finds
// "broken_image". A text without a known word gets the bookmark.
QString specialIcon(const QString &category)
{
    const QString text = category.toLower();
    struct Rule {
        const char *words[2];
        const char *icon;
    };
    // The order matters, since the first rule that matches wins: a text with both "probe" and
    // "geschenk" gets "wine_bar", because that rule stands earlier. A rule with one word fills its
    // second slot with nullptr.
    static const Rule rules[] = {
        {{"eigenverbrauch", nullptr}, "restaurant"}, {{"personal", nullptr}, "person"},
        {{"bruch", "schwund"}, "broken_image"},      {{"verkostung", "probe"}, "wine_bar"},
        {{"marketing", "geschenk"}, "card_giftcard"}, {{"deposit", "pfand"}, "recycling"},
    };
    for (const Rule &rule : rules) {
        for (const char *word : rule.words) {
            // The null check skips the unused second slot, which must not reach QLatin1String and
            // contains.
            if (word && text.contains(QLatin1String(word)))
                return QLatin1String(rule.icon);
        }
    }
    return QStringLiteral("bookmark");
}

// Bookings of 5 for A, 2 for B and -1 for A become A with count 2 and total 4, then B with count 1
// and total 2. Categories that differ only in case or spacing stay apart.
std::vector<SpecialGroup> groupSpecialTransactions(const std::vector<ClosingSpecialTransaction> &bookings)
{
    std::vector<SpecialGroup> groups;
    for (const ClosingSpecialTransaction &b : bookings) {
        // A linear search keeps the groups in order of first appearance, which a map keyed by
        // category would not do.
        auto it = std::find_if(groups.begin(), groups.end(), [&](const SpecialGroup &g) { return g.category == b.category; });
        if (it == groups.end())
            groups.push_back({b.category, 1, b.amount});
        else {
            ++it->count;
            it->total += b.amount;
        }
    }
    return groups;
}

// The order of the append calls is the order on screen. Cards fed by a list are left out when that
// list is empty, while the heading and the revenue section are there for each closing, even one
// with zero figures.
QVariantList figureSections(const ClosingData &closing, const QDate &date)
{
    const ClosingSummary &s = closing.summary;
    // Gross revenue, the tax in it, vouchers sold and vouchers redeemed. Net is derived as R - T
    // in the sections below, so a gross of 119 with 19 tax shows 100 net in both places.
    const double R = s.totalRevenue, T = s.totalTax, V = s.voucherSalesTotal, D = s.voucherRedeemedTotal;
    const int n = s.voucherSalesCount;
    // Either a sale or a redemption brings in both voucher cards, "Gutscheine" and "Kassen-Soll".
    // Sales are judged by their count, redemptions by their amount.
    const bool vouchers = n >= 1 || D > 0;
    QVariantList out;

    out.append(QVariantMap{{QStringLiteral("kind"), QStringLiteral("heading")},
                           {QStringLiteral("text"), QStringLiteral("Tagesabschluss ") + date.toString(QStringLiteral("dd.MM.yyyy"))}});
    // Labels go through fromUtf8 because one of them, "Ø Bon", holds a character outside ASCII.
    const auto stat = [](const QString &value, const char *label) {
        return QVariantMap{{QStringLiteral("value"), value}, {QStringLiteral("label"), QString::fromUtf8(label)}};
    };
    out.append(QVariantMap{{QStringLiteral("kind"), QStringLiteral("revenue")},
                           {QStringLiteral("title"), QStringLiteral("Bruttoumsatz")},
                           {QStringLiteral("value"), amount(R)},
                           {QStringLiteral("stats"), QVariantList{stat(amount(R - T), "Netto"), stat(amount(T), "MwSt"),
                                                                  stat(QString::number(s.paidOrders), "Rechnungen"),
                                                                  stat(amount(s.averageOrder), "Ø Bon")}}});
    // One cancellation reads "1 Storno (€…)", two read "2 Stornos (€…)"; the empty second argument
    // still has to be passed so that the amount lands in %3.
    if (s.canceledOrders > 0) {
        const int c = s.canceledOrders;
        out.append(QVariantMap{{QStringLiteral("kind"), QStringLiteral("notice")},
                               {QStringLiteral("text"), QStringLiteral("%1 Storno%2 (€%3)")
                                                            .arg(c)
                                                            .arg(c == 1 ? QString() : QStringLiteral("s"))
                                                            .arg(twoDecimals(s.canceledValue))}});
    }
    // One item per payment method. The amount is signed, since refunds can leave a method below
    // zero, and the badge colour tells cash, card and the rest apart, with cash tested first.
    if (!closing.revenueByPayment.empty()) {
        QVariantList rows;
        for (const RevenueByPayment &p : closing.revenueByPayment)
            rows.append(item(p.paymentMethod, invoices(p.count), signedAmount(p.amount), signedTone(p.amount), {},
                             paymentIcon(p),
                             p.isCash ? QStringLiteral("green") : p.isCard ? QStringLiteral("blue") : QStringLiteral("grey")));
        // The payment lines hold more than the revenue: name what else is in them.
        if (roundMoney(s.totalTips) != 0 || roundMoney(V) != 0) {
            // The divider belongs to the "davon" rows and appears only with at least one of them.
            // Both conditions use rounded values, so no row reading €0.00 is added.
            rows.append(divider());
            if (roundMoney(s.totalTips) != 0)
                rows.append(row(QStringLiteral("davon Trinkgeld"), amount(s.totalTips)));
            if (roundMoney(V) != 0)
                rows.append(row(QStringLiteral("davon Gutscheinverkauf"), amount(V)));
        }
        out.append(card(QStringLiteral("Zahlungsarten"), rows));
    }
    if (vouchers) {
        QVariantList rows;
        if (n >= 1)
            rows.append(row(QStringLiteral("Verkauft (%1x)").arg(n), QStringLiteral("+€") + twoDecimals(V), QStringLiteral("green")));
        if (D > 0)
            rows.append(row(QStringLiteral("Eingelöst"), QStringLiteral("-€") + twoDecimals(D), QStringLiteral("red")));
        // A balance needs both sides; with only sales or only redemptions it would repeat the
        // single row above it.
        if (n >= 1 && D > 0) {
            rows.append(divider());
            // The sign is written by hand and the smaller figure is taken from the larger, so the
            // number itself has no minus: 50 sold and 20 redeemed give "+€30.00", 20 sold and 50
            // redeemed give "-€30.00". An even balance counts as positive.
            rows.append(V - D >= 0 ? row(QStringLiteral("Saldo Gutscheine"), QStringLiteral("+€") + twoDecimals(V - D),
                                         QStringLiteral("green"), true)
                                   : row(QStringLiteral("Saldo Gutscheine"), QStringLiteral("-€") + twoDecimals(D - V),
                                         QStringLiteral("red"), true));
        }
        out.append(card(QStringLiteral("Gutscheine"), rows));
    }
    // One row per tax rate, with the rate shown as a whole number, then the net and gross of the
    // closing as a whole. These two come from the summary and are not added up from the rows.
    if (!closing.taxSummary.empty()) {
        QVariantList rows;
        for (const ClosingTaxSummary &t : closing.taxSummary)
            rows.append(row(QStringLiteral("MwSt %1%").arg(QString::number(roundHalfAwayFromZero(t.rate, 0), 'f', 0)),
                            amount(t.amount)));
        rows.append(divider());
        rows.append(row(QStringLiteral("Netto"), amount(R - T)));
        rows.append(row(QStringLiteral("Brutto"), amount(R), {}, true));
        out.append(card(QStringLiteral("Steuerübersicht"), rows));
    }
    // Leads from revenue to the expected till amount. Sold vouchers are added because their money
    // came in without being revenue; redeemed ones are taken off because that revenue brought in
    // no new money.
    if (vouchers) {
        QVariantList rows{row(QStringLiteral("Umsatz (Brutto)"), amount(R))};
        if (V > 0)
            rows.append(row(QStringLiteral("Gutscheinverkauf"), QStringLiteral("+€") + twoDecimals(V), QStringLiteral("green")));
        if (D > 0)
            rows.append(row(QStringLiteral("Gutschein eingelöst"), QStringLiteral("-€") + twoDecimals(D), QStringLiteral("red")));
        rows.append(divider());
        // With a revenue of 200, vouchers sold for 50 and redeemed for 20, this shows €230.00.
        rows.append(row(QStringLiteral("Kassen-Soll"), amount(R + V - D), {}, true));
        out.append(card(QStringLiteral("Kassen-Soll"), rows,
                        QStringLiteral("Gutscheinverkäufe erhöhen den Kassenbestand, sind aber kein USt-pflichtiger Umsatz.")));
    }
    if (!closing.staffSummary.empty()) {
        QVariantList rows;
        // The badge holds the first letter of the name in upper case, or "?" when the name is
        // empty, so that it is not blank.
        for (const ClosingStaffSummary &m : closing.staffSummary)
            rows.append(item(m.staffName, QString::number(m.orderCount) + QStringLiteral(" Rechnungen"),
                             amount(m.totalRevenue), {}, m.staffName.isEmpty() ? QStringLiteral("?") : m.staffName.left(1).toUpper(),
                             {}, QStringLiteral("blue")));
        out.append(card(QStringLiteral("Personal"), rows));
    }
    if (!closing.specialTransactions.empty()) {
        QVariantList rows;
        // The total is summed from the single bookings, before they are grouped for display, and
        // is not rounded until it is formatted.
        double sum = 0;
        for (const ClosingSpecialTransaction &b : closing.specialTransactions)
            sum += b.amount;
        // A group's total may mix positive and negative bookings; only its net sign decides
        // between red and purple.
        for (const SpecialGroup &g : groupSpecialTransactions(closing.specialTransactions))
            rows.append(item(g.category, QString::number(g.count) + u'x', signedAmount(g.total),
                             roundMoney(g.total) < 0 ? QStringLiteral("red") : QStringLiteral("purple"), {},
                             specialIcon(g.category), QStringLiteral("purple")));
        rows.append(divider());
        rows.append(row(QStringLiteral("Gesamt"), signedAmount(sum), signedTone(sum), true));
        out.append(card(QStringLiteral("Sonderbuchungen"), rows));
    }
    if (!closing.categorySummary.empty()) {
        QVariantList rows;
        for (const ClosingCategorySummary &c : closing.categorySummary)
            rows.append(item(c.categoryName, QString::number(c.totalQuantity) + QStringLiteral(" Artikel"),
                             amount(c.totalRevenue), {}, {}, {}, {}));
        out.append(card(QStringLiteral("Kategorien"), rows));
    }
    return out;
}

// Describes what a closing made now would cover. It is built from the same ClosingData type as the
// detail view, but reduced to a headline, a few key figures and one chip per payment method.
QVariantMap openPanel(const ClosingData &closing)
{
    const ClosingSummary &s = closing.summary;
    const int paid = s.paidOrders;
    QVariantMap panel{{QStringLiteral("paid"), paid}, {QStringLiteral("hasPaid"), paid > 0}};
    // Without paid invoices the panel stops here, whatever else the closing holds. The lists are
    // still inserted empty, so a reader finds the same keys in both cases.
    if (paid <= 0) {
        panel.insert(QStringLiteral("headline"), QStringLiteral("Keine offenen Rechnungen"));
        panel.insert(QStringLiteral("kpis"), QVariantList{});
        panel.insert(QStringLiteral("chips"), QVariantList{});
        return panel;
    }
    panel.insert(QStringLiteral("headline"), invoices(paid) + QStringLiteral(" ohne Abschluss"));
    const auto kpi = [](const QString &value, const char *label, const char *tone) {
        return QVariantMap{{QStringLiteral("value"), value},
                           {QStringLiteral("label"), QString::fromUtf8(label)},
                           {QStringLiteral("tone"), QLatin1String(tone)}};
    };
    QVariantList kpis{kpi(amount(s.totalRevenue), "Umsatz", "green"), kpi(QString::number(paid), "Rechnungen", "blue"),
                      kpi(amount(s.averageOrder), "Ø Bon", "orange")};
    // The count of special bookings is added only when there are any, so the panel holds three or
    // four key figures.
    if (!closing.specialTransactions.empty())
        kpis.append(kpi(QString::number(closing.specialTransactions.size()), "Sonderb.", "purple"));
    panel.insert(QStringLiteral("kpis"), kpis);
    QVariantList chips;
    // The "negative" flag uses the same rounded test as signedAmount, so the flag and the minus in
    // the text agree.
    for (const RevenueByPayment &p : closing.revenueByPayment)
        chips.append(QVariantMap{{QStringLiteral("text"), p.paymentMethod + QStringLiteral(": ") + signedAmount(p.amount)},
                                 {QStringLiteral("negative"), roundMoney(p.amount) < 0}});
    panel.insert(QStringLiteral("chips"), chips);
    return panel;
}

QVariantList owedReportEntries(const QList<OwedClosingReport> &reports)
{
    QVariantList out;
    // The presence of a turnoverId decides the entry's kind: with one it is printable, without one
    // it is unconfirmed, and the two flags are never both true. "cut" can only be set on a
    // printable entry.
    for (const OwedClosingReport &r : reports)
        out.append(QVariantMap{{QStringLiteral("key"), r.key()},
                               {QStringLiteral("text"), r.text()},
                               {QStringLiteral("printable"), r.turnoverId.has_value()},
                               {QStringLiteral("cut"), r.turnoverId && r.state == PrintState::AtPrinter},
                               {QStringLiteral("unconfirmed"), !r.turnoverId}});
    return out;
}

// The screen pointer and the key are taken by value because the coroutine keeps them across its
// await. The reports and toasts are references and have to outlive it.
QCoro::Task<void> actOnOwedReport(QPointer<ScreenState> screen, ClosingReports &reports, Toasts &toasts, QString key,
                                  NamedAction action)
{
    // The action runs to its end even when the screen closes meanwhile; only the toast about a
    // failure is then dropped.
    const std::optional<QString> failure = co_await reports.act(key, action);
    if (ScreenState::alive(screen) && failure)
        toasts.showAppToast(*failure, MessageKind::Error);
}

// Callers must look at the outcome: anything but NothingKept means this tap is used up and no new
// closing may follow.
QCoro::Task<SettledClosing> settleBeforeNew(QPointer<ScreenState> screen, ClosingReports &reports, Toasts &toasts,
                                            BranchId branch, ClosingKind kind, bool forNew)
{
    SettledClosing settled;
    // Without an unsettled closing the default result goes back at once, with no request and no
    // toast; callers read it as NothingKept.
    if (!reports.unsettled(branch, kind))
        co_return settled;
    settled = co_await reports.settle(branch, kind);
    // The outcome is returned even when the screen is gone, so the caller can still refresh cached
    // data. Only the messages are skipped.
    if (!ScreenState::alive(screen) || settled.outcome == SettledClosing::Outcome::NothingKept)
        co_return settled;
    const QString what = kind == ClosingKind::Interim ? QStringLiteral("Zwischenabschluss") : QStringLiteral("Tagesabschluss");
    // Unconfirmed is the one outcome that still blocks a new closing. It is therefore told as an
    // error, the others as a warning, and it decides first which sentence is added.
    const bool open = settled.outcome == SettledClosing::Outcome::Unconfirmed;
    // A tap for a new closing: the earlier one is not it.
    const QString next =
        open      ? QStringLiteral("\nEin neuer %1 ist erst möglich, wenn der Server diesen bestätigt.").arg(what)
        : forNew ? QStringLiteral("\nKein neuer %1 erstellt – für einen neuen bitte erneut erstellen.").arg(what)
                 : QString();
    toasts.showAppToast(settled.text + next, open ? MessageKind::Error : MessageKind::Warning);
    // A failed print gets a toast of its own, because the closing itself may have been settled all
    // the same.
    if (settled.printFailure)
        toasts.showAppToast(*settled.printFailure, MessageKind::Error);
    co_return settled;
}

}  // namespace velquarin::closing_view
