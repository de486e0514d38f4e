/*
 * Checks the typed quantity and books it on the looked-up article through the warehouse service.
 * bookQuantity keeps the key of an attempt in m_pending until a booking succeeds, so a repeat with
 * the same article, mode and quantity reuses it. Success clears the article and both input fields
 * and asks for the focus; a failure leaves them in place for another try.
 */
#include "warehouse/presentation/stock_booking_screen_state.h"

#include "services/warehouse_lookup_service.h"
#include "utils/async.h"

#include <QUuid>

#include <cmath>

namespace velquarin {

void StockBookingScreenState::setQuantityText(const QString &text)
{
    if (text != m_quantityText) {
        m_quantityText = text;
        emit quantityTextChanged();
    }
}

void StockBookingScreenState::setMode(const QString &mode)
{
    // Only these two words get through, since bookQuantity hands the mode to the service as it
    // stands.
    if (mode != m_mode && (mode == u"set" || mode == u"receive")) {
        m_mode = mode;
        emit modeChanged();
        emit articleChanged();  // the quantity label
    }
}

QString StockBookingScreenState::quantityLabel() const
{
    const QString unit = article() ? article()->unit : QString();
    return (m_mode == u"set" ? QStringLiteral("Neuer Bestand (") : QStringLiteral("Zugang (")) + unit + u')';
}

QString StockBookingScreenState::stockLine() const
{
    if (!article())
        return {};
    return QStringLiteral("Aktueller Bestand: ") + formatQuantity(article()->stock) + u' ' + article()->unit;
}

QString StockBookingScreenState::articleNumberLine() const
{
    const QString number = article() ? article()->articleNumber.value_or(QString()) : QString();
    return number.isEmpty() ? QString() : QStringLiteral("Art.-Nr.: ") + number;
}

QString StockBookingScreenState::formatQuantity(double value)
{
    // A value of 2.999 is not whole and gives "3.00", so the text may round what the number holds.
    if (std::isfinite(value) && value == std::floor(value))
        return QString::number(value, 'f', 0);
    return QString::number(value, 'f', 2);
}

void StockBookingScreenState::book() { runDetached(bookQuantity()); }

QCoro::Task<void> StockBookingScreenState::bookQuantity()
{
    if (!article() || m_bookingRunning || !isShown())
        co_return;
    QString text = m_quantityText.trimmed();
    text.replace(u',', u'.');
    bool ok = false;
    const double quantity = text.toDouble(&ok);
    if (!ok || !std::isfinite(quantity) || quantity < 0) {
        toast(QStringLiteral("Bitte eine gültige Stückzahl eingeben."), MessageKind::Warning);
        co_return;
    }
    const QString warehouseId = article()->id;
    const QString unit = article()->unit;
    const QString mode = m_mode;
    // After a failed attempt with 5, tapping again with 5 keeps the key, while 6 makes a new one
    // and forgets the old.
    if (!m_pending || m_pending->warehouseId != warehouseId || m_pending->mode != mode || m_pending->quantity != quantity)
        m_pending = PendingBooking{warehouseId, mode, quantity, QUuid::createUuid().toString(QUuid::WithoutBraces)};
    const QString key = m_pending->key;
    m_bookingRunning = true;
    emit bookingRunningChanged();
    QPointer<ScreenState> self(this);
    WarehouseLookupService &service = warehouse();
    // An unexpected exception is held here until the running flag is cleared; left to escape at
    // once, it would keep the flag set and block further bookings.
    std::exception_ptr failure;
    try {
        const WarehouseStockResult result = co_await service.bookStock(mode, warehouseId, quantity, key);
        if (alive(self)) {
            if (m_pending && m_pending->key == key)
                m_pending.reset();
            toast(result.name + QStringLiteral(": ") + formatQuantity(result.previousStock) + QStringLiteral(" → ") +
                      formatQuantity(result.newStock) + u' ' + unit,
                  MessageKind::Success);
            setArticle(std::nullopt);
            setCodeText({});
            setQuantityText({});
            emit codeFocusRequested();
        }
    } catch (const WarehouseStockException &e) {
        if (alive(self))
            toast(e.message(), MessageKind::Error);
    } catch (...) {
        failure = std::current_exception();
    }
    if (alive(self)) {
        m_bookingRunning = false;
        emit bookingRunningChanged();
    }
    if (failure)
        std::rethrow_exception(failure);
}

}  // namespace velquarin
