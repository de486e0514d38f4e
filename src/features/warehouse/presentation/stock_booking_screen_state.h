#pragma once
#include "warehouse/presentation/article_lookup_screen_state.h"

namespace velquarin {

// "/warehouse/<branchId>/stock": finds one article by scan or typed code and
// books a quantity on it, as the new stock ("set") or as a goods receipt
// added to it ("receive").
//
// A booking whose answer was lost and that is tapped again carries the same
// idempotency key, so the server books it once.
class StockBookingScreenState : public velquarin::ArticleLookupScreenState {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString quantityText READ quantityText WRITE setQuantityText NOTIFY quantityTextChanged)
    Q_PROPERTY(QString mode READ mode WRITE setMode NOTIFY modeChanged)
    Q_PROPERTY(QString quantityLabel READ quantityLabel NOTIFY articleChanged)
    Q_PROPERTY(QString stockLine READ stockLine NOTIFY articleChanged)
    Q_PROPERTY(QString articleNumberLine READ articleNumberLine NOTIFY articleChanged)
    Q_PROPERTY(bool bookingRunning READ bookingRunning NOTIFY bookingRunningChanged)
public:
    using ArticleLookupScreenState::ArticleLookupScreenState;
    ~StockBookingScreenState() override { dispose(); }

    QString quantityText() const { return m_quantityText; }
    void setQuantityText(const QString &text);
    QString mode() const { return m_mode; }
    void setMode(const QString &mode);
    QString quantityLabel() const;
    QString stockLine() const;
    QString articleNumberLine() const;
    bool bookingRunning() const { return m_bookingRunning; }

    // Submitting the quantity field and "Buchen".
    Q_INVOKABLE void book();

    QCoro::Task<void> bookQuantity();

    // A whole quantity without decimals (12), any other with two and a point (3.50).
    static QString formatQuantity(double value);

signals:
    void quantityTextChanged();
    void modeChanged();
    void bookingRunningChanged();
    // The code field takes the focus (ready for the next scan).
    void codeFocusRequested();

protected:
    QString notFoundText() const override
    {
        return QStringLiteral("Kein verkaufbarer Lagerartikel zu diesem Code gefunden.");
    }

private:
    QString m_quantityText;
    QString m_mode = QStringLiteral("set");
    bool m_bookingRunning = false;
    // The key of a booking whose outcome is unknown, kept for a retry of the
    // same article, mode and quantity.
    struct PendingBooking {
        QString warehouseId;
        QString mode;
        double quantity = 0;
        QString key;
    };
    std::optional<PendingBooking> m_pending;
};

}  // namespace velquarin
