#pragma once
// The state of the warehouse scan sheet: a code from the scanner or a typed
// name is looked up; an exact code closes the sheet with its article, a
// text search lists the matches to tap.
#include "models/ids.h"
#include "models/warehouse.h"

#include <QObject>
#include <QVariantList>

#include <QCoro/QCoroTask>

#include <optional>
#include <vector>

namespace velquarin {

class WarehouseLookupService;

class WarehouseScanSheetState : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    // Rows: {name, subtitle, priceText}.
    Q_PROPERTY(QVariantList results READ resultRows NOTIFY changed)
public:
    explicit WarehouseScanSheetState(QObject *parent = nullptr);

    // Before the first open.
    void setService(WarehouseLookupService *service, BranchId branch);

    bool busy() const { return m_busy; }
    QString error() const { return m_error.value_or(QString()); }
    QVariantList resultRows() const;
    const std::vector<WarehouseLookupItem> &results() const { return m_results; }
    const std::optional<WarehouseLookupItem> &chosen() const { return m_chosen; }

    // A fresh sheet: empty, not busy; earlier answers are dropped.
    Q_INVOKABLE void open();
    // The sheet went away without a choice; pending answers are dropped.
    Q_INVOKABLE void close();
    Q_INVOKABLE void submit(const QString &text);
    Q_INVOKABLE void choose(int index);
    QCoro::Task<void> onSubmit(QString text);

    // "Code: …" · "Bestand: 13 Stk" · "Ausverkauft".
    static QString subtitleFor(const WarehouseLookupItem &item);

signals:
    void changed();
    // Empty the field and focus it for the next scan.
    void inputReset();
    // The sheet closes with chosen().
    void finished();

private:
    void finish(const WarehouseLookupItem &item);

    WarehouseLookupService *m_service = nullptr;
    BranchId m_branch;
    quint64 m_generation = 0;
    bool m_busy = false;
    std::optional<QString> m_error;
    std::vector<WarehouseLookupItem> m_results;
    std::optional<WarehouseLookupItem> m_chosen;
};

}  // namespace velquarin
