/*
 * Prints labels of the article that the lookup base class holds. The lookup hook chooses the code
 * source, the view may change the source and the number of copies, and printLabels turns these
 * into a code, a price and a name for one print call. m_printing is set around that call, and
 * while it is set another run returns at once.
 */
#include "warehouse/presentation/label_print_screen_state.h"

#include "providers/app_context.h"
#include "services/printing/printer_provider.h"
#include "services/printing/sunmi_printer_service.h"
#include "utils/async.h"
#include "utils/money.h"

namespace velquarin {

namespace {
bool filled(const std::optional<QString> &text) { return text && !text->isEmpty(); }
}  // namespace

QString LabelPrintScreenState::eanLine() const
{
    return QStringLiteral("EAN: ") + (article() && filled(article()->barcode) ? *article()->barcode : QStringLiteral("—"));
}

QString LabelPrintScreenState::articleNumberLine() const
{
    return QStringLiteral("Art.-Nr.: ") +
           (article() && filled(article()->articleNumber) ? *article()->articleNumber : QStringLiteral("—"));
}

bool LabelPrintScreenState::eanSourceEnabled() const { return article() && filled(article()->barcode); }

bool LabelPrintScreenState::numberSourceEnabled() const { return article() && filled(article()->articleNumber); }

void LabelPrintScreenState::setCodeSource(const QString &source)
{
    // Other words are ignored, because resolveCode would read anything but "barcode" as the
    // article number.
    if (source != m_codeSource && (source == u"barcode" || source == u"articleNumber")) {
        m_codeSource = source;
        emit articleChanged();
    }
}

void LabelPrintScreenState::changeCopies(int delta)
{
    // At 20 copies a delta of 1 gives 21, which is clamped back to 20, so nothing changes and no
    // signal goes out.
    const int next = std::clamp(m_copies + delta, 1, 20);
    if (next != m_copies) {
        m_copies = next;
        emit copiesChanged();
    }
}

std::optional<QString> LabelPrintScreenState::resolveCode(const WarehouseLookupItem &article, const QString &source)
{
    const std::optional<QString> &value = source == u"barcode" ? article.barcode : article.articleNumber;
    // Trimmed before the emptiness test, so a code of blanks gives none and printLabels warns
    // instead of printing it.
    const QString code = value.value_or(QString()).trimmed();
    return code.isEmpty() ? std::nullopt : std::optional<QString>(code);
}

std::optional<QString> LabelPrintScreenState::priceText(double sellPrice)
{
    // Written as a negation so that NaN, which is not greater than 0 either, gives no price as
    // well.
    if (!(sellPrice > 0))
        return std::nullopt;
    return QStringLiteral("€ ") + formatAmount(sellPrice);
}

void LabelPrintScreenState::print() { runDetached(printLabels()); }

// Without an EAN the source becomes the article number even if that is missing too; printLabels
// then answers with a warning.
void LabelPrintScreenState::articleLookedUp()
{
    // The EAN when the article has one.
    setCodeSource(eanSourceEnabled() ? QStringLiteral("barcode") : QStringLiteral("articleNumber"));
}

QCoro::Task<void> LabelPrintScreenState::printLabels()
{
    if (!article() || m_printing || !isShown())
        co_return;
    const std::optional<QString> code = resolveCode(*article(), m_codeSource);
    if (!code) {
        toast(m_codeSource == u"barcode" ? QStringLiteral("Dieser Artikel hat keine EAN-Nummer.")
                                         : QStringLiteral("Dieser Artikel hat keine Artikelnummer."),
              MessageKind::Warning);
        co_return;
    }
    SunmiPrinterService &printer = context().printers().sunmiPrinterService();
    QPointer<ScreenState> self(this);
    const bool available = co_await printer.isAvailable();
    if (!available) {
        if (alive(self))
            toast(QStringLiteral("Kein Sunmi-Bondrucker verfügbar."), MessageKind::Error);
        co_return;
    }
    // The page or the article may be gone after the wait for the printer, so both are checked
    // again before the price and the name are read.
    if (!alive(self) || !article())
        co_return;
    m_printing = true;
    emit printingChanged();
    // The job's values are copied before the print call, so a change of the copies or the article
    // during the wait does not touch the running job.
    const QString labelCode = *code;
    const int copies = m_copies;
    const std::optional<QString> price = priceText(article()->sellPrice);
    const QString name = article()->name;
    const bool printed = co_await printer.printArticleLabel(labelCode, copies, price, name);
    if (!alive(self))
        co_return;
    toast(printed ? QStringLiteral("Etikett gedruckt.") : QStringLiteral("Druck fehlgeschlagen."),
          printed ? MessageKind::Success : MessageKind::Error);
    m_printing = false;
    emit printingChanged();
}

}  // namespace velquarin
