/*
 * Turns tickets, receipts, closing reports and VAT figures into finished ESC/POS byte arrays;
 * sending them is left to the caller. Apart from the drawer kick and the USB test page, a layout
 * creates a local Stream, appends its lines from top to bottom, cuts, and returns the builder's
 * bytes. Alignment set by a raw command stays in force for what follows, so the order of calls
 * matters as much as their content. The VAT helpers feed the customer receipt: rates booked with a
 * bill travel in its vatByRate, otherwise they are derived from the article lines.
 */
#include "services/printing/print_layouts.h"

#include "services/printing/cp858.h"
#include "services/printing/escpos_builder.h"
#include "services/printing/print_format.h"
#include "utils/logging.h"
#include "utils/money.h"
#include "utils/quantity_label.h"
#include "utils/terminal_receipt_utils.h"
#include "utils/vat_breakdown.h"

#include <algorithm>

VQ_LOGGER(lcPrinter, "PrinterService")

namespace velquarin {

namespace {

// Text of blanks only still counts as present here; the billing address uses presentNotBlank
// instead, because it prints trimmed text.
bool presentNotEmpty(const std::optional<QString> &text)
{
    return text && !text->isEmpty();
}

bool presentNotBlank(const std::optional<QString> &text)
{
    return text && !text->trimmed().isEmpty();
}

// The article columns of a receipt: each as wide as the profile makes it,
// or as the widest figure the receipt puts in it (a quantity with its blank,
// an amount); the name takes what is left. A price of 1000 € or more, and
// any amount the till takes, stays whole on its line.
struct ArticleColumns {
    int quantity = 4;
    int unit = 0;
    int total = 0;
    int name = 0;
};

// The caller passes its own amount formatter, so the widths are measured on exactly the text that
// is printed later, whichever decimal sign it uses.
template <typename Euro>
ArticleColumns articleColumns(const PrinterProfile &profile, const QList<ReceiptItem> &items, const Euro &euro)
{
    ArticleColumns c;
    c.unit = c.total = profile.priceColumnWidth;
    for (const ReceiptItem &item : items) {
        // The 2 covers the "x" after the quantity and one blank, so a label three characters wide
        // needs 5 columns and widens the default of 4.
        c.quantity = std::max(c.quantity, printedWidth(quantityLabel(item.quantity)) + 2);
        c.unit = std::max(c.unit, printedWidth(euro(item.unitPrice)));
        c.total = std::max(c.total, printedWidth(euro(item.total)));
    }
    // The last 2 are the single blanks before the unit price and before the total. With 48
    // columns, 4 for the quantity and 10 for each amount, the name gets 48 - 4 - 10 - 10 - 2 = 22.
    // The lower bound of 1 keeps the width positive when the figures use up the paper.
    c.name = std::max(1, profile.charsPerLine - c.quantity - c.unit - c.total - 2);
    return c;
}

// The parts of a split payment ("Bar €20,00 + Karte €15,50") as one line
// whose every part keeps to one row: a line too long breaks between parts,
// the next one starting with its "+".
QString paymentPartsLine(const QString &method)
{
    QStringList parts = method.split(QStringLiteral(" + "));
    for (QString &part : parts)
        part.replace(u' ', QChar(kKeepTogether));
    // The blank before each "+" stays an ordinary one and is the only place left to break; the one
    // after it is a keep-together character, which ties the sign to the part it introduces.
    return parts.join(QStringLiteral(" +") + QChar(kKeepTogether));
}

// A job's builder with the helpers every network layout shares.
class Stream {
public:
    explicit Stream(const PrinterProfile &profile) : m_profile(profile)
    {
        m_builder.reset();
        m_builder.selectCodePage858();
    }

    // A line of text; every document maps its characters alike (encodeCp858).
    // Every line of every document passes here: one too long for its paper
    // (half as many columns at double width) is broken into rows the way
    // printRows breaks it, never inside an amount.
    void text(const QString &text, LineStyle style = {})
    {
        // The inner max guards the division against a style width of 0. On 48 columns a
        // double-width style leaves 24 per row.
        for (const QString &row : printRows(text, m_profile.charsPerLine / std::max(1, style.width)))
            m_builder.textLine(row, style);
    }
    void rule() { text(QString(m_profile.charsPerLine, u'-')); }
    void feed(int n) { m_builder.feed(n); }
    void alignLeftRaw() { m_builder.raw({0x1B, 0x61, 0x00}); }
    void alignCentreRaw() { m_builder.raw({0x1B, 0x61, 0x01}); }
    // For what is not a text line: images, QR codes, raw bytes and the cut. Text written straight
    // to the builder would miss the row breaking in text().
    EscPosBuilder &builder() { return m_builder; }

private:
    const PrinterProfile &m_profile;
    EscPosBuilder m_builder;
};

}  // namespace

// Prices are left out altogether, for the items as well as for their modifiers.
QByteArray buildKitchenTicket(const PrinterProfile &profile, const KitchenTicket &ticket)
{
    Stream s(profile);
    if (ticket.title.toUpper().contains(u"STORNO"))
        s.text(QStringLiteral("STORNO"), LineStyle::bolded());
    if (ticket.showTableName && !ticket.tableName.isEmpty())
        s.text(QStringLiteral("Tisch: ") + ticket.tableName, LineStyle::boldLarge());
    s.text(QStringLiteral("Mitarbeiter: ") + ticket.staffName);
    s.text(formatPrintDate(ticket.time) + u' ' + formatPrintTime(ticket.time));
    s.rule();
    s.feed(1);
    for (const ReceiptItem &item : ticket.items) {
        s.text(quantityLabel(item.quantity) + QStringLiteral("x ") + item.productName, LineStyle::bolded());
        if (presentNotEmpty(item.notes))
            s.text(QStringLiteral("  → ") + *item.notes);
        if (item.modifiers) {
            for (const ReceiptSide &side : *item.modifiers)
                s.text(QStringLiteral("  + ") + side.name);
        }
        // ESC d 1 feeds one line, which sets each item and its notes and modifiers apart from the
        // next.
        s.builder().raw({0x1B, 0x64, 0x01});
    }
    s.rule();
    // Leaves blank paper between the closing rule and the cut.
    s.feed(3);
    s.builder().cut();
    return s.builder().bytes();
}

// The groups are a local copy, so sorting them leaves the caller's list as it was. A byRate that
// is given but empty does not fall back to the items; it ends in the plain "MwSt:" line.
QList<QPair<QString, double>> vatTotalsLines(const QList<ReceiptItem> &items, double taxTotal,
                                             const std::optional<QList<VatGroup>> &byRate)
{
    QList<VatGroup> groups = byRate ? *byRate : vatGroups(items);
    auto label = [](const VatGroup &g) { return QStringLiteral("MwSt ") + formatTaxRateLabel(g.percent) + QStringLiteral("%:"); };
    if (groups.isEmpty())
        return {{QStringLiteral("MwSt:"), taxTotal}};
    // A single group shows its own amount, not taxTotal. With one 20 % group of 2.00 the only line
    // is the one for 20 % with 2.00, and no overall line is added.
    if (groups.size() == 1)
        return {{label(groups[0]), groups[0].amount}};
    QList<QPair<QString, double>> lines{{QStringLiteral("MwSt gesamt:"), taxTotal}};
    std::stable_sort(groups.begin(), groups.end(),
                     [](const VatGroup &a, const VatGroup &b) { return a.percent < b.percent; });
    for (const VatGroup &g : groups)
        lines.append({label(g), g.amount});
    return lines;
}

// Any pin other than 0 selects m = 1. The fixed parts are built with explicit lengths and m is
// appended as a single char, so a zero byte stays in the command: pin 0 gives 1B 70 00 19 FA.
QByteArray buildCashDrawerKick(int pin)
{
    return QByteArray("\x1B\x70", 2) + char(pin == 0 ? 0 : 1) + QByteArray("\x19\xFA", 2);
}

QList<VatGroup> bookedVatGroups(const QList<ReceiptItem> &lines, double subtotal, double tax)
{
    std::vector<VatLine> vat;
    double gross = 0;
    for (const ReceiptItem &item : lines) {
        // A rate up to 1 is read as a fraction and a larger one as percent, so 0.2 and 20 both
        // become 20. A line without a rate is kept at 0 %, unlike in vatGroups, so that its total
        // still counts towards the goods the bill covers.
        const double rate = item.taxRate ? (*item.taxRate <= 1 ? *item.taxRate * 100 : *item.taxRate) : 0.0;
        vat.push_back({rate, item.total});
        gross += item.total;
    }
    // What the booked bill's goods cost after its discount: its net and VAT
    // (an answer without a net keeps the lines' sum).
    const double payable = subtotal != 0 ? subtotal + tax : gross;
    QList<VatGroup> groups;
    for (const VatRateShare &r : vatBreakdown(vat, payable, tax).rates)
        groups.append({r.rate, r.tax});
    return groups;
}

// Works from the line totals alone and knows nothing of a discount on the whole bill;
// bookedVatGroups is the one that takes it into account.
QList<VatGroup> vatGroups(const QList<ReceiptItem> &items)
{
    QList<VatGroup> groups;
    for (const ReceiptItem &item : items) {
        if (!item.taxRate || *item.taxRate <= 0)
            continue;
        // Rounded to hundredths so that 0.07 * 100 (7.000000000000001) and 7
        // land in one group with one label.
        const double percent =
            roundHalfAwayFromZero(*item.taxRate <= 1 ? *item.taxRate * 100 : *item.taxRate, 2);
        // Totals include VAT, so the tax is taken out of them rather than added: 12.00 at 20 %
        // gives 12.00 - 12.00 / 1.2 = 2.00. The amounts are summed unrounded.
        const double vat = item.total - item.total / (1 + percent / 100);
        // Comparing doubles with == works here because both sides went through the same rounding
        // to hundredths.
        auto it = std::find_if(groups.begin(), groups.end(),
                               [percent](const VatGroup &g) { return g.percent == percent; });
        if (it == groups.end())
            groups.append({percent, vat});
        else
            it->amount += vat;
    }
    return groups;
}

// Builds the receipt from head to cut in one pass. The variant changes the decimal sign, the
// discount line, the deposit return's amount line and the logging of a QR failure; the other
// sections are shared.
QByteArray buildCustomerReceipt(const PrinterProfile &profile, const CustomerReceipt &r, const QImage &logo,
                                ReceiptVariant variant)
{
    const bool osQueue = variant == ReceiptVariant::OsQueue;
    // The OS queue printer writes amounts with a decimal point.
    auto price = [osQueue](double v) {
        QString text = formatPrintPrice(v);
        return osQueue ? text.replace(u',', u'.') : text;
    };
    auto euro = [&price](double v) { return QStringLiteral("€ ") + price(v); };
    const int W = profile.charsPerLine;
    const int C = profile.priceColumnWidth;
    const int L = profile.totalsLabelWidth();
    Stream s(profile);
    auto totalsLine = [&](const QString &label, double amount, LineStyle style = {}) {
        // The label and amount widths match those of the closing report's pairs, so a change to
        // one layout should be carried over to the other.
        s.text(twoColumnLine(label, euro(amount), L, C + 2), style);
    };

    // Logo and head.
    const bool hasLogo = !logo.isNull();
    if (hasLogo) {
        s.builder().rasterImage(logo);
        s.feed(1);
    }
    s.alignCentreRaw();
    if (r.isDepositReturn) {
        s.text(QStringLiteral("*** PFANDRETOURE ***"), LineStyle::boldCentredLarge());
        s.feed(1);
    }
    // Independent of the deposit mark above: a receipt with both flags prints both banners.
    if (r.isCanceled) {
        s.text(QStringLiteral("*** STORNIERT ***"), LineStyle::boldCentredLarge());
        s.feed(1);
    }
    // Only an absent name falls back to the default; an empty one is kept and prints as an empty
    // title.
    const QString title = r.companyName.value_or(QStringLiteral("VELQUARIN"));
    // Double width takes two columns per character, so on 48 columns the large title is used up to
    // 24, and only when no logo heads the receipt.
    s.text(title, !hasLogo && printedWidth(title) <= W / 2 ? LineStyle::boldCentredLarge() : LineStyle::boldCentred());
    s.feed(1);
    if (presentNotEmpty(r.address))
        s.text(*r.address, LineStyle::centred());
    if (!r.cityLine.isEmpty())
        s.text(r.cityLine, LineStyle::centred());
    if (presentNotEmpty(r.vatNumber))
        s.text(QStringLiteral("UID: ") + *r.vatNumber, LineStyle::centred());
    if (presentNotEmpty(r.phone))
        s.text(QStringLiteral("Tel: ") + *r.phone, LineStyle::centred());
    s.feed(1);
    // The rule is printed left-aligned, then centring is switched on again for the order data.
    s.alignLeftRaw();
    s.rule();
    s.alignCentreRaw();

    // Order data.
    s.text(QStringLiteral("Beleg Nr.: ") + r.receiptNumber, LineStyle::centred());
    s.text(QStringLiteral("Datum: ") + formatPrintDate(r.time), LineStyle::centred());
    s.text(QStringLiteral("Zeit: ") + formatPrintTime(r.time), LineStyle::centred());
    if (r.showTableName && !r.tableName.isEmpty())
        s.text(QStringLiteral("Tisch: ") + r.tableName, LineStyle::centred());
    s.text(QStringLiteral("Bedienung: ") + r.staffName, LineStyle::centred());
    s.feed(1);
    s.alignLeftRaw();

    // Billing address.
    if (presentNotBlank(r.customerName) || presentNotBlank(r.customerCompany)) {
        s.rule();
        s.text(QStringLiteral("Rechnungsadresse:"), LineStyle::bolded());
        // Pointers avoid copying the optional strings, and their order in the list is the order on
        // paper: company, name, street, city.
        for (const auto *part : {&r.customerCompany, &r.customerName, &r.customerStreet, &r.customerCity}) {
            if (presentNotBlank(*part))
                s.text((*part)->trimmed());
        }
        if (presentNotBlank(r.customerVatNumber))
            s.text(QStringLiteral("UID: ") + r.customerVatNumber->trimmed());
        s.feed(1);
    }

    // Article lines.
    const ArticleColumns columns = articleColumns(profile, r.items, euro);
    s.rule();
    s.text(padRight(QStringLiteral("Anz"), columns.quantity) +
               padRight(shortenForPrint(QStringLiteral("Artikel"), columns.name), columns.name) + u' ' +
               padLeft(QStringLiteral("EP"), columns.unit) + u' ' + padLeft(QStringLiteral("Betrag"), columns.total),
           LineStyle::bolded());
    s.rule();
    for (const ReceiptItem &item : r.items) {
        const QString name = shortenForPrint(item.productName, columns.name);
        s.text(padRight(quantityLabel(item.quantity) + u'x', columns.quantity) + padRight(name, columns.name) + u' ' +
               padLeft(euro(item.unitPrice), columns.unit) + u' ' + padLeft(euro(item.total), columns.total));
        // Needs both a positive discount and the price before it, since the line names the two
        // together.
        if (!osQueue && item.lineDiscount && *item.lineDiscount > 0 && item.originalTotal) {
            const double original = *item.originalTotal;
            // Without a whole percentage the figure is left out and the rest of the line stays. A
            // discount of 2.00 on 10.00 reads "  Rabatt -20% (statt € 10,00):" followed by "-€
            // 2,00".
            const std::optional<qint64> share = wholePercent(*item.lineDiscount, original);
            const QString percent = share ? QStringLiteral(" -%1%").arg(*share) : QString();
            const QString what = QStringLiteral("  Rabatt") + percent + QStringLiteral(" (statt € ") +
                                 formatPrintPrice(original) + QStringLiteral("):");
            const QString amount = QStringLiteral("-€ ") + formatPrintPrice(*item.lineDiscount);
            // Too long for one line, the discount goes under it, whole.
            if (printedWidth(what) + 1 + printedWidth(amount) <= W) {
                s.text(what + u' ' + amount);
            } else {
                s.text(what);
                s.text(padLeft(amount, W));
            }
        }
        if (presentNotEmpty(item.notes))
            s.text(QStringLiteral("  * ") + *item.notes);
        if (item.modifiers) {
            for (const ReceiptSide &side : *item.modifiers) {
                // The sign is written separately and the amount uses the absolute value, so a side
                // at -1.50 shows "(-€ 1,50)" with one minus. A free side gets "+" and no amount.
                const QString sign = side.price >= 0 ? QStringLiteral("+") : QStringLiteral("-");
                const QString lead = QStringLiteral("  ") + sign + u' ';
                const QString amount = side.price == 0 ? QString()
                                                       : QStringLiteral(" (") + sign + QStringLiteral("€ ") +
                                                             price(std::abs(side.price)) + u')';
                // A side with a price gives way to it: the amount stays on the line.
                const QString name = amount.isEmpty()
                                         ? side.name
                                         : shortenForPrint(side.name, W - printedWidth(lead) - printedWidth(amount));
                s.text(lead + name + amount);
            }
        }
    }

    // Totals and VAT.
    s.rule();
    totalsLine(QStringLiteral("Zwischensumme:"), r.subtotal);
    for (const auto &[label, amount] : vatTotalsLines(r.items, r.taxTotal, r.vatByRate))
        totalsLine(label, amount);
    // What the guest paid: the bill and the tip on top of it.
    const double paid = r.isDepositReturn ? r.total : r.total + std::max(r.tip, 0.0);
    if (!r.isDepositReturn && r.tip > 0)
        totalsLine(QStringLiteral("Trinkgeld:"), r.tip);
    s.feed(1);

    // A deposit return shows its amount without a sign, so a total of -12.50 prints as 12,50.
    const double shownTotal = r.isDepositReturn ? std::abs(r.total) : paid;
    const QString a = euro(shownTotal);
    if (r.isDepositReturn && osQueue) {
        totalsLine(QStringLiteral("Retoure-Betrag:"), shownTotal, LineStyle::bolded());
    } else if (r.isDepositReturn) {
        // The 15 is the length of "Retoure-Betrag:". With 48 columns and "€ 12,50" (7 wide) the
        // gap is 48 - 7 - 15 = 26 blanks, which puts the amount at the right edge; at least one
        // blank always remains.
        s.text(QStringLiteral("Retoure-Betrag:") + QString(std::max(1, W - printedWidth(a) - 15), u' ') + a,
               LineStyle::bolded());
    }
    // At double width a line holds half the columns: a total too wide for
    // that prints bold at normal width, whole.
    if (8 + printedWidth(a) <= W / 2) {
        s.text(QStringLiteral("GESAMT:") + QString(std::max(1, profile.charsAt() - printedWidth(a) - 7), u' ') + a,
               LineStyle::boldLarge());
    } else {
        totalsLine(QStringLiteral("GESAMT:"), shownTotal, LineStyle::bolded());
    }
    s.feed(1);
    s.rule();
    s.alignCentreRaw();

    // Payment.
    if (r.isDepositReturn) {
        s.text(QStringLiteral("Auszahlung: € ") + price(std::abs(r.total)), LineStyle::boldCentred());
    } else {
        s.text(QStringLiteral("Zahlungsart: ") + paymentPartsLine(r.paymentMethod), LineStyle::centred());
        if (r.voucherPaid > 0)
            s.text(QStringLiteral("Gutschein: € ") + price(r.voucherPaid), LineStyle::centred());
        // A cancelled receipt keeps its payment method and voucher lines; only the paid amount is
        // replaced.
        if (r.isCanceled)
            s.text(QStringLiteral("Storniert - kein Zahlungsbeleg"), LineStyle::boldCentred());
        else
            s.text(QStringLiteral("Bezahlt: € ") + price(paid), LineStyle::centred());
    }
    s.feed(1);

    // The block with its rule appears only if some lines remain after filtering.
    const QStringList terminalLines = filterTerminalReceiptLines(r.terminalReceiptLines);
    if (!terminalLines.isEmpty()) {
        s.rule();
        for (const QString &line : terminalLines)
            s.text(line);
        s.feed(1);
    }

    if (presentNotEmpty(r.qrCodeData)) {
        s.rule();
        s.text(QStringLiteral("RKSV Signatur:"), LineStyle::boldCentred());
        s.feed(1);
        // If the data cannot be made into a QR code, it is printed as plain text, so the signature
        // is still on the receipt.
        if (!s.builder().qrCode(*r.qrCodeData)) {
            if (!osQueue)
                qCInfo(lcPrinter).noquote() << "QR Code error: QR-Daten enthalten Zeichen außerhalb von ISO-8859-1";
            s.text(*r.qrCodeData, LineStyle::centred());
        }
    }

    s.rule();
    // As with the title, only an absent footer gets the default text.
    s.text(r.receiptFooterText.value_or(QStringLiteral("Vielen Dank für Ihren Besuch!")), LineStyle::boldCentred());
    if (presentNotEmpty(r.companyWebsite))
        s.text(*r.companyWebsite, LineStyle::centred());
    s.builder().cut();
    return s.builder().bytes();
}

// closingReportLines decides the content and order, and this function only maps each kind of line
// to a style. Bytes are returned at the very end, so if it raises, the caller gets no partial
// report.
QByteArray buildClosingReport(const PrinterProfile &profile, const ClosingReport &report,
                              const ClosingMoneyStyle &money)
{
    using Kind = ClosingLine::Kind;
    Stream s(profile);
    for (const ClosingLine &line : closingReportLines(report, money)) {
        switch (line.kind) {
        case Kind::Title:
            s.text(line.text, LineStyle::boldCentredLarge());
            break;
        case Kind::Branch:
            s.text(line.text, LineStyle::centred());
            break;
        case Kind::Feed:
            s.feed(1);
            break;
        case Kind::Rule:
            s.rule();
            break;
        case Kind::Text:
            s.text(line.text);
            break;
        case Kind::Heading:
            s.text(line.text, LineStyle::bolded());
            break;
        case Kind::Pair:
            s.text(twoColumnLine(line.text, line.value, profile.totalsLabelWidth(), profile.priceColumnWidth + 2),
                   line.bold ? LineStyle::bolded() : LineStyle::normal());
            break;
        }
    }
    s.builder().cut();
    return s.builder().bytes();
}

// The lines are printed as given, without the filtering that buildCustomerReceipt applies to a
// terminal's lines.
QByteArray buildTextLinesReceipt(const PrinterProfile &profile, const QStringList &lines, ReceiptVariant variant)
{
    const bool osQueue = variant == ReceiptVariant::OsQueue;
    Stream s(osQueue ? PrinterProfile::wide() : profile);
    const QString heading = QStringLiteral("KARTENZAHLUNG");
    if (osQueue)
        s.text(heading, LineStyle::boldCentred());
    else
        s.text(heading, LineStyle::boldCentred());
    s.rule();
    for (const QString &line : lines) {
        if (osQueue)
            s.text(line);
        else
            s.text(line);
    }
    s.feed(3);
    s.builder().cut();
    return s.builder().bytes();
}

QByteArray buildUsbTestPage(const std::optional<QPair<QString, QString>> &printer, const QString &platform,
                            const QTime &time)
{
    QByteArray out;
    // Through the code page like every other document (a queue's name may
    // hold any character), the line ends kept.
    auto text = [&out](const QString &t) {
        // Splitting first lets each piece be encoded without its line end, which is then put back
        // as a plain 0x0A. "A\n" splits into "A" and an empty piece, so the final line end is kept
        // too.
        const QStringList lines = t.split(u'\n');
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (i > 0)
                out += '\n';
            out += encodeCp858(lines[i]);
        }
    };
    // In order: initialise, code page, centre, double width and height, bold. Initialising comes
    // first because it returns the printer to its defaults and would undo the rest.
    out += QByteArray::fromHex("1b40" "1b7413" "1b6101" "1d2111" "1b4501");
    text(QStringLiteral("USB TEST\n"));
    // Back to normal size and weight; centring stays on, so the row of "=" is still centred until
    // the next alignment command.
    out += QByteArray::fromHex("1d2100" "1b4500");
    text(QStringLiteral("\n") + QString(18, u'=') + QStringLiteral("\n\n"));
    out += QByteArray::fromHex("1b6100");
    text(QStringLiteral("Verbindung: OK\n"));
    if (printer)
        text(QStringLiteral("Drucker: ") + printer->first + QStringLiteral("\nPort: ") + printer->second + u'\n');
    text(QStringLiteral("Plattform: ") + platform + u'\n');
    text(QStringLiteral("Zeit: ") + time.toString(QStringLiteral("HH:mm")) + QStringLiteral("\n\n"));
    out += QByteArray::fromHex("1b4501");
    text(QStringLiteral("FETT GEDRUCKT"));
    out += QByteArray::fromHex("1b4500");
    // The six line ends move the last text on before the cut.
    text(QStringLiteral("\nNormal gedruckt\n\nZahlen: 1234567890\nBuchstaben: ABCDEFG") + QString(6, u'\n'));
    // GS V 0, a full cut.
    out += QByteArray::fromHex("1d5600");
    return out;
}

}  // namespace velquarin
