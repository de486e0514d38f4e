#pragma once
#include "warehouse/presentation/warehouse_screen_state.h"

namespace velquarin {

// "/warehouse/<branchId>/stock": finds one article by scan or typed code and
// books a quantity on it, as the new stock ("set") or as a goods receipt
// added to it ("receive").
//
// Lookups may overlap (a scan while the previous one is still asked): only
// the one started last sets the article. A booking whose answer was lost and
// that is tapped again carries the same idempotency key, so the server books
// it once.
class StockBookingScreenState : public WarehouseScreenState {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString codeText READ codeText WRITE setCodeText NOTIFY codeTextChanged)
    Q_PROPERTY(QString quantityText READ quantityText WRITE setQuantityText NOTIFY quantityTextChanged)
    Q_PROPERTY(QString mode READ mode WRITE setMode NOTIFY modeChanged)
    Q_PROPERTY(QString quantityLabel READ quantityLabel NOTIFY articleChanged)
    Q_PROPERTY(bool hasArticle READ hasArticle NOTIFY articleChanged)
    Q_PROPERTY(QString articleName READ articleName NOTIFY articleChanged)
    Q_PROPERTY(QString stockLine READ stockLine NOTIFY articleChanged)
    Q_PROPERTY(QString articleNumberLine READ articleNumberLine NOTIFY articleChanged)
    Q_PROPERTY(bool lookupRunning READ lookupRunning NOTIFY runningChanged)
    Q_PROPERTY(bool bookingRunning READ bookingRunning NOTIFY runningChanged)
public:
    using WarehouseScreenState::WarehouseScreenState;
    ~StockBookingScreenState() override { dispose(); }

    QString codeText() const { return m_codeText; }
    void setCodeText(const QString &text);
    QString quantityText() const { return m_quantityText; }
    void setQuantityText(const QString &text);
    QString mode() const { return m_mode; }
    void setMode(const QString &mode);
    QString quantityLabel() const;
    bool hasArticle() const { return m_article.has_value(); }
    const std::optional<WarehouseLookupItem> &article() const { return m_article; }
    QString articleName() const { return m_article ? m_article->name : QString(); }
    QString stockLine() const;
    QString articleNumberLine() const;
    bool lookupRunning() const { return m_lookupRunning; }
    bool bookingRunning() const { return m_bookingRunning; }

    // Submitting the code field and "Artikel suchen".
    Q_INVOKABLE void lookup(const QString &text);
    // A code from the scan sheet.
    Q_INVOKABLE void applyScannedCode(const QString &code);
    // Submitting the quantity field and "Buchen".
    Q_INVOKABLE void book();

    QCoro::Task<void> lookupArticle(QString text);
    QCoro::Task<void> bookQuantity();

    // A whole quantity without decimals (12), any other with two and a point (3.50).
    static QString formatQuantity(double value);

signals:
    void codeTextChanged();
    void quantityTextChanged();
    void modeChanged();
    void articleChanged();
    void runningChanged();
    // The code field takes the focus (ready for the next scan).
    void codeFocusRequested();

private:
    void setArticle(std::optional<WarehouseLookupItem> article);

    QString m_codeText;
    QString m_quantityText;
    QString m_mode = QStringLiteral("set");
    std::optional<WarehouseLookupItem> m_article;
    bool m_lookupRunning = false;
    bool m_bookingRunning = false;
    quint64 m_lookupSequence = 0;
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
