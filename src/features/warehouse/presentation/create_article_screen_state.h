#pragma once
#include "providers/async_value.h"
#include "warehouse/presentation/warehouse_screen_state.h"

#include <QMetaObject>
#include <QVariantList>

#include <memory>
#include <optional>

namespace velquarin {

// Auto-dispose providers of the article form: the caller owns the value and
// drops it with the screen, so each opening of the form loads afresh.
// The choice lists of the form (never fails: empty lists instead).
std::unique_ptr<AsyncValue<WarehouseMeta>> warehouseMetaProvider(WarehouseLookupService &service);
// One article in full, by its warehouse id.
std::unique_ptr<AsyncValue<WarehouseArticleDetail>> warehouseArticleProvider(WarehouseLookupService &service,
                                                                             const QString &warehouseId);

// "/warehouse/<branchId>/create" and "/warehouse/<branchId>/edit?warehouseId=":
// the form of one warehouse article, its sales settings and, when editing,
// its further EANs.
//
// A number field that does not read as a number blocks the save with a field
// error (an empty one counts as 0), so an edit never overwrites a real stock
// or price with 0. When editing, an untouched stock field sends the stock the
// server holds at the moment of the save, so a goods receipt booked meanwhile
// at another till is kept.
class CreateArticleScreenState : public WarehouseScreenState {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString warehouseId READ warehouseId WRITE setWarehouseId NOTIFY modeChanged)
    Q_PROPERTY(bool editMode READ editMode NOTIFY modeChanged)
    Q_PROPERTY(QString title READ title NOTIFY modeChanged)
    // "loading", "metaError", "articleError" or "form"
    Q_PROPERTY(QString status READ status NOTIFY statusChanged)
    Q_PROPERTY(QVariantList units READ units NOTIFY statusChanged)
    Q_PROPERTY(QVariantList suppliers READ suppliers NOTIFY statusChanged)
    Q_PROPERTY(QVariantList categories READ categories NOTIFY statusChanged)
    Q_PROPERTY(QVariantList branches READ branches NOTIFY statusChanged)
    Q_PROPERTY(QVariantList taxRates READ taxRates NOTIFY statusChanged)
    Q_PROPERTY(QVariantList posCategories READ posCategories NOTIFY statusChanged)
    // {name, articleNumber, barcode, stock, minStock, price, sellPrice, extraEan}
    Q_PROPERTY(QVariantMap texts READ texts NOTIFY textsChanged)
    // Shown selections as list indices, -1 for none.
    Q_PROPERTY(int unitIndex READ unitIndex NOTIFY choicesChanged)
    Q_PROPERTY(int supplierIndex READ supplierIndex NOTIFY choicesChanged)
    Q_PROPERTY(int categoryIndex READ categoryIndex NOTIFY choicesChanged)
    Q_PROPERTY(int branchIndex READ branchIndex NOTIFY choicesChanged)
    Q_PROPERTY(int taxIndex READ taxIndex NOTIFY choicesChanged)
    Q_PROPERTY(int posCategoryIndex READ posCategoryIndex NOTIFY choicesChanged)
    Q_PROPERTY(bool sellable READ sellable WRITE setSellable NOTIFY choicesChanged)
    Q_PROPERTY(QStringList extraEans READ extraEans NOTIFY choicesChanged)
    // Field messages of the last save attempt, by field name as in `texts`
    // plus "unit" and "branch".
    Q_PROPERTY(QVariantMap errors READ errors NOTIFY errorsChanged)
    Q_PROPERTY(bool saving READ saving NOTIFY savingChanged)
public:
    using WarehouseScreenState::WarehouseScreenState;
    ~CreateArticleScreenState() override;

    QString warehouseId() const { return m_warehouseId.value_or(QString()); }
    void setWarehouseId(const QString &id);
    bool editMode() const { return m_warehouseId.has_value(); }
    QString title() const;
    QString status() const;

    QVariantList units() const;
    QVariantList suppliers() const;
    QVariantList categories() const;
    QVariantList branches() const;
    QVariantList taxRates() const;
    QVariantList posCategories() const;

    QVariantMap texts() const { return m_texts; }
    QString text(const QString &field) const { return m_texts.value(field).toString(); }
    Q_INVOKABLE void setText(const QString &field, const QString &value);

    int unitIndex() const;
    int supplierIndex() const;
    int categoryIndex() const;
    int branchIndex() const;
    int taxIndex() const;
    int posCategoryIndex() const;
    bool sellable() const { return m_sellable; }
    void setSellable(bool on);
    QStringList extraEans() const { return m_extraEans; }
    QVariantMap errors() const { return m_errors; }
    bool saving() const { return m_saving; }

    // A drop-down choice by list index ("unit", "supplier", "category",
    // "branch", "tax", "posCategory"; the POS category's first entry is
    // "none").
    Q_INVOKABLE void choose(const QString &list, int index);
    const std::optional<QString> &chosenUnit() const { return m_unit; }
    const std::optional<QString> &chosenBranch() const { return m_branch; }

    Q_INVOKABLE void addExtraEan();
    Q_INVOKABLE void removeExtraEan(int index);
    // Codes from the scan sheet: the primary barcode, a further EAN.
    Q_INVOKABLE void applyScannedBarcode(const QString &code);
    Q_INVOKABLE void applyScannedExtraEan(const QString &code);
    Q_INVOKABLE void save();
    QCoro::Task<void> saveArticle();

    // 5.0 → "5", 2.5 → "2,5", 0.125 → "0,125".
    static QString formatNumber(double value);
    // A number field: empty counts as 0; text that is not a number is none.
    static std::optional<double> readNumber(const QString &text);

signals:
    void modeChanged();
    void statusChanged();
    void textsChanged();
    void choicesChanged();
    void errorsChanged();
    void savingChanged();

protected:
    void onAttached() override;
    void onDisposed() override;

private:
    void onProvidersChanged();
    void prefillFrom(const WarehouseArticleDetail &detail);
    void preselectBranch();
    bool validate();
    const WarehouseMeta &meta() const;

    std::optional<QString> m_warehouseId;
    std::unique_ptr<AsyncValue<WarehouseMeta>> m_meta;
    std::unique_ptr<AsyncValue<WarehouseArticleDetail>> m_article;
    QVariantMap m_texts;
    std::optional<QString> m_unit, m_supplier, m_category, m_branch, m_posCategory;
    std::optional<qint64> m_taxRate;
    bool m_sellable = false;
    QStringList m_extraEans;
    QVariantMap m_errors;
    bool m_saving = false;
    bool m_prefilled = false;
    // The stock text the form was prefilled with (edit mode).
    std::optional<QString> m_loadedStockText;
};

}  // namespace velquarin
