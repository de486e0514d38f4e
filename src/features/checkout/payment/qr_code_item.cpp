/*
 * Encodes a text into a QR matrix when the text changes and draws it from that cached matrix on
 * each repaint. The matrix is kept row by row, one byte per module. Width 0 means there is no
 * code, and painting then stops after the white square.
 */
#include "checkout/payment/qr_code_item.h"

#include <QPainter>

#include <qrencode.h>

namespace velquarin {

QrCodeItem::QrCodeItem(QQuickItem *parent) : QQuickPaintedItem(parent) {}

void QrCodeItem::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    // Cleared first, because the encoder returns null for empty or too long input and the old code
    // must not stay.
    m_width = 0;
    m_modules.clear();
    const QByteArray data = text.toUtf8();
    if (QRcode *code = QRcode_encodeData(int(data.size()), reinterpret_cast<const unsigned char *>(data.constData()), 0,
                                         QR_ECLEVEL_M)) {
        m_width = code->width;
        m_modules.resize(qsizetype(m_width) * m_width);
        // Only the lowest bit tells dark from light; the library keeps other flags above it.
        for (int i = 0; i < m_width * m_width; ++i)
            m_modules[i] = char(code->data[i] & 1);
        QRcode_free(code);
    }
    emit textChanged();
    update();
}

void QrCodeItem::paint(QPainter *painter)
{
    const qreal side = std::min(width(), height());
    painter->fillRect(QRectF((width() - side) / 2, (height() - side) / 2, side, side), Qt::white);
    if (m_width == 0)
        return;
    // Four quiet modules on each side: 21 modules make 29, so a 290 px side gives 10 px units and
    // a 40 px margin.
    const int total = m_width + 8;
    const qreal unit = side / total;
    const QPointF origin((width() - side) / 2 + 4 * unit, (height() - side) / 2 + 4 * unit);
    painter->setPen(Qt::NoPen);
    painter->setBrush(m_color);
    for (int y = 0; y < m_width; ++y) {
        for (int x = 0; x < m_width; ++x) {
            if (moduleAt(x, y))
                painter->drawRect(QRectF(origin.x() + x * unit, origin.y() + y * unit, unit + 0.5, unit + 0.5));
        }
    }
}

}  // namespace velquarin
