#pragma once
#include "providers/async_value.h"
#include "warehouse/presentation/warehouse_screen_state.h"

#include <QMetaObject>
#include <QVariantList>

#include <functional>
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

// What the form's drop-downs chose, by value (a stored value the lists lack
// stays as it was).
struct ArticleChoiceValues {
    std::optional<QString> unit, supplier, category, branch, posCategory;
    std::optional<qint64> taxRate;

    // As indices into the lists of `meta`, -1 for none; the POS category's
    // index 0 is "none".
    int unitIndex(const WarehouseMeta &meta) const;
    int supplierIndex(const WarehouseMeta &meta) const;
    int categoryIndex(const WarehouseMeta &meta) const;
    int branchIndex(const WarehouseMeta &meta) const;
    int taxIndex(const WarehouseMeta &meta) const;
    int posCategoryIndex(const WarehouseMeta &meta) const;
};

// "/warehouse/<branchId>/create" and "/warehouse/<branchId>/edit?warehouseId=":
// the form of one warehouse article, its sales settings and, when editing,
// its further EANs.
//
// A number field that does not read as a number blocks the save with a field
// error (an empty one counts as 0), so an edit never overwrites a real stock
// or price with 0. When editing, an untouched stock field sends the stock the
// server holds at the moment of the save, so a goods receipt booked meanwhile
// at another till is kept.
//
// The shell holds the texts, the save and the way back; the page declares
// the drop-downs' part over it (ArticleChoicesPart).
class CreateArticleScreenState : public velquarin::WarehouseScreenState {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString warehouseId READ warehouseId WRITE setWarehouseId NOTIFY modeChanged)
    Q_PROPERTY(bool editMode READ editMode NOTIFY modeChanged)
    Q_PROPERTY(QString title READ title NOTIFY modeChanged)
    Q_PROPERTY(Status status READ status NOTIFY statusChanged)
    // {name, articleNumber, barcode, stock, minStock, price, sellPrice, extraEan}
    Q_PROPERTY(QVariantMap texts READ texts NOTIFY textsChanged)
    Q_PROPERTY(bool sellable READ sellable WRITE setSellable NOTIFY choicesChanged)
    Q_PROPERTY(QStringList extraEans READ extraEans NOTIFY choicesChanged)
    // Field messages of the last save attempt, by field name as in `texts`
    // plus "unit" and "branch".
    Q_PROPERTY(QVariantMap errors READ errors NOTIFY errorsChanged)
    Q_PROPERTY(bool saving READ saving NOTIFY savingChanged)
public:
    // The choice lists loading, failed, the article to edit failed, or the form.
    enum class Status { Loading, MetaError, ArticleError, Form };
    Q_ENUM(Status)

    using WarehouseScreenState::WarehouseScreenState;
    ~CreateArticleScreenState() override;

    QString warehouseId() const { return m_warehouseId.value_or(QString()); }
    void setWarehouseId(const QString &id);
    bool editMode() const { return m_warehouseId.has_value(); }
    QString title() const;
    Status status() const;

    // The choice lists (empty until loaded).
    const WarehouseMeta &meta() const;

    QVariantMap texts() const { return m_texts; }
    QString text(const QString &field) const { return m_texts.value(field).toString(); }
    Q_INVOKABLE void setText(const QString &field, const QString &value);

    bool sellable() const { return m_sellable; }
    void setSellable(bool on);
    QStringList extraEans() const { return m_extraEans; }
    QVariantMap errors() const { return m_errors; }
    bool saving() const { return m_saving; }

    // The drop-downs' choices (see ArticleChoicesPart); every edit tells the views.
    const ArticleChoiceValues &chosen() const { return m_chosen; }
    void editChoices(const std::function<void(ArticleChoiceValues &)> &edit);
    const std::optional<QString> &chosenBranch() const { return m_chosen.branch; }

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

    std::optional<QString> m_warehouseId;
    std::unique_ptr<AsyncValue<WarehouseMeta>> m_meta;
    std::unique_ptr<AsyncValue<WarehouseArticleDetail>> m_article;
    QVariantMap m_texts;
    ArticleChoiceValues m_chosen;
    bool m_sellable = false;
    QStringList m_extraEans;
    QVariantMap m_errors;
    bool m_saving = false;
    bool m_prefilled = false;
    // The stock text the form was prefilled with (edit mode).
    std::optional<QString> m_loadedStockText;
};

}  // namespace velquarin
