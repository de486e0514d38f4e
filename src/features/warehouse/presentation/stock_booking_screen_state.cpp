#include "warehouse/presentation/stock_booking_screen_state.h"

#include "services/warehouse_lookup_service.h"
#include "utils/async.h"

#include <QUuid>

#include <cmath>

namespace velquarin {

void StockBookingScreenState::setCodeText(const QString &text)
{
    if (text != m_codeText) {
        m_codeText = text;
        emit codeTextChanged();
    }
}

void StockBookingScreenState::setQuantityText(const QString &text)
{
    if (text != m_quantityText) {
        m_quantityText = text;
        emit quantityTextChanged();
    }
}

void StockBookingScreenState::setMode(const QString &mode)
{
    if (mode != m_mode && (mode == u"set" || mode == u"receive")) {
        m_mode = mode;
        emit modeChanged();
        emit articleChanged();  // the quantity label
    }
}

QString StockBookingScreenState::quantityLabel() const
{
    const QString unit = m_article ? m_article->unit : QString();
    return (m_mode == u"set" ? QStringLiteral("Neuer Bestand (") : QStringLiteral("Zugang (")) + unit + u')';
}

QString StockBookingScreenState::stockLine() const
{
    if (!m_article)
        return {};
    return QStringLiteral("Aktueller Bestand: ") + formatQuantity(m_article->stock) + u' ' + m_article->unit;
}

QString StockBookingScreenState::articleNumberLine() const
{
    const QString number = m_article ? m_article->articleNumber.value_or(QString()) : QString();
    return number.isEmpty() ? QString() : QStringLiteral("Art.-Nr.: ") + number;
}

QString StockBookingScreenState::formatQuantity(double value)
{
    if (std::isfinite(value) && value == std::floor(value))
        return QString::number(value, 'f', 0);
    return QString::number(value, 'f', 2);
}

void StockBookingScreenState::setArticle(std::optional<WarehouseLookupItem> article)
{
    m_article = std::move(article);
    emit articleChanged();
}

void StockBookingScreenState::lookup(const QString &text) { runDetached(lookupArticle(text)); }

void StockBookingScreenState::book() { runDetached(bookQuantity()); }

void StockBookingScreenState::applyScannedCode(const QString &code)
{
    if (!isShown() || code.trimmed().isEmpty())
        return;
    setCodeText(code);
    lookup(code);
}

QCoro::Task<void> StockBookingScreenState::lookupArticle(QString text)
{
    const QString code = text.trimmed();
    if (code.isEmpty() || !isShown())
        co_return;
    const quint64 sequence = ++m_lookupSequence;
    m_lookupRunning = true;
    emit runningChanged();
    setArticle(std::nullopt);
    QPointer<ScreenState> self(this);
    auto found = co_await findArticle(code);
    // A lookup started meanwhile decides the article.
    if (!alive(self) || sequence != m_lookupSequence)
        co_return;
    m_lookupRunning = false;
    emit runningChanged();
    setArticle(std::move(found));
    if (!m_article)
        toast(QStringLiteral("Kein verkaufbarer Lagerartikel zu diesem Code gefunden."), Toasts::Warning);
}

QCoro::Task<void> StockBookingScreenState::bookQuantity()
{
    if (!m_article || m_bookingRunning || !isShown())
        co_return;
    QString text = m_quantityText.trimmed();
    text.replace(u',', u'.');
    bool ok = false;
    const double quantity = text.toDouble(&ok);
    if (!ok || !std::isfinite(quantity) || quantity < 0) {
        toast(QStringLiteral("Bitte eine gueltige Stueckzahl eingeben."), Toasts::Warning);
        co_return;
    }
    const QString warehouseId = m_article->id;
    const QString unit = m_article->unit;
    const QString mode = m_mode;
    if (!m_pending || m_pending->warehouseId != warehouseId || m_pending->mode != mode || m_pending->quantity != quantity)
        m_pending = PendingBooking{warehouseId, mode, quantity, QUuid::createUuid().toString(QUuid::WithoutBraces)};
    const QString key = m_pending->key;
    m_bookingRunning = true;
    emit runningChanged();
    QPointer<ScreenState> self(this);
    WarehouseLookupService &service = warehouse();
    std::exception_ptr failure;
    try {
        const WarehouseStockResult result = co_await service.bookStock(mode, warehouseId, quantity, key);
        if (alive(self)) {
            if (m_pending && m_pending->key == key)
                m_pending.reset();
            toast(result.name + QStringLiteral(": ") + formatQuantity(result.previousStock) + QStringLiteral(" → ") +
                      formatQuantity(result.newStock) + u' ' + unit,
                  Toasts::Success);
            setArticle(std::nullopt);
            setCodeText({});
            setQuantityText({});
            emit codeFocusRequested();
        }
    } catch (const WarehouseStockException &e) {
        if (alive(self))
            toast(e.message(), Toasts::Error);
    } catch (...) {
        failure = std::current_exception();
    }
    if (alive(self)) {
        m_bookingRunning = false;
        emit runningChanged();
    }
    if (failure)
        std::rethrow_exception(failure);
}

}  // namespace velquarin
