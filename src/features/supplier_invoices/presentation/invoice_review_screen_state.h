#pragma once
#include "models/invoice.h"
#include "screen/screen_state.h"

#include <QMetaObject>
#include <QVariantMap>

#include <QCoro/QCoroTask>

namespace velquarin {

// Shows one recognised supplier invoice for checking
// ("/invoices/<branchId>/<invoiceId>", the short id): status banner, header,
// suggested account group, positions with their warehouse matches, tax
// lines and diagnostics. Read-only; "Erneut scannen" asks the server to read
// the stored pages again. The invoice comes from the app's
// invoiceDetailProvider, which keeps it for the run.
//
// A new scan that ends "rejected" is reported as the failure it is (the
// capture screen's rejection toast), not as a completed scan.
class InvoiceReviewScreenState : public velquarin::ScreenState {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString invoiceId READ invoiceId WRITE setInvoiceId NOTIFY invoiceIdChanged)
    Q_PROPERTY(bool rescanning READ rescanning NOTIFY rescanningChanged)
    // A reload keeps what was shown.
    Q_PROPERTY(View view READ view NOTIFY invoiceChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY invoiceChanged)
    // The shown invoice as display texts (see invoiceRows()).
    Q_PROPERTY(QVariantMap invoice READ invoiceMap NOTIFY invoiceChanged)

public:
    enum class View { Loading, Error, Invoice };
    Q_ENUM(View)

    explicit InvoiceReviewScreenState(QObject *parent = nullptr);
    ~InvoiceReviewScreenState() override;

    QString invoiceId() const { return m_invoiceId; }
    void setInvoiceId(const QString &id);
    bool rescanning() const { return m_rescanning; }
    View view() const { return m_view; }
    QString errorText() const { return m_error; }
    QVariantMap invoiceMap() const { return m_invoice; }

    Q_INVOKABLE void back();
    Q_INVOKABLE void retry();
    Q_INVOKABLE void rescan();
    QCoro::Task<void> rescanTask();

    // The display texts of an invoice: bannerLabel, bannerTone ("neutral",
    // "highlight", "error"), confidence, supplier, chips, net, gross,
    // hasAccount, accountLabel, accountConfidence, positions [{number,
    // description, subtitle, total, hasBadge, badgeReason, badgeConfidence,
    // badgeDelta}], positionCount, taxLines [{rate, net, tax}], diagnostics
    // [{label, value}].
    static QVariantMap invoiceRows(const Invoice &invoice);

    // This screen's money: "EUR", a no-break space, two decimals with a
    // decimal comma and no-break spaces between groups ("EUR 12 345,06");
    // "-" before "EUR" when negative.
    static QString money(double amount);
    // A fraction as a whole percentage: 0.875 → "88 %".
    static QString percent(double fraction);
    // A whole number without decimals, any other with two and a point.
    static QString quantity(double value);
    // "+13 %", "-4 %", "0 %".
    static QString priceDelta(double pct);
    static QString positionSubtitle(const InvoicePosition &position);
    static QString statusLabel(InvoiceStatus status);
    // 12345 ms → "12.3 s".
    static QString duration(qint64 ms);

signals:
    void invoiceIdChanged();
    void rescanningChanged();
    void invoiceChanged();

protected:
    void onAttached() override;
    void onDisposed() override;

private:
    void watch();
    void refresh();
    void setRescanning(bool on);

    QString m_invoiceId;
    bool m_rescanning = false;
    View m_view = View::Loading;
    QString m_error;
    QVariantMap m_invoice;
    QMetaObject::Connection m_watch;
};

}  // namespace velquarin
