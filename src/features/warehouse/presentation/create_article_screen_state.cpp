#include "warehouse/presentation/create_article_screen_state.h"

#include "models/ids.h"
#include "routing/router.h"
#include "services/warehouse_lookup_service.h"
#include "utils/async.h"

#include <QLocale>

#include <cmath>

namespace velquarin {

namespace {

const QString kInvalidNumber = QStringLiteral("Ungültige Zahl");
const QStringList kNumberFields{QStringLiteral("stock"), QStringLiteral("minStock"), QStringLiteral("price")};

QVariantList optionRows(const std::vector<WarehouseMetaOption> &options)
{
    QVariantList out;
    for (const auto &o : options)
        out.append(QVariantMap{{QStringLiteral("value"), o.value}, {QStringLiteral("label"), o.label}});
    return out;
}

// _valueIfPresent as an index: the entry holding a non-empty `value`, or -1.
int indexOf(const std::optional<QString> &value, const std::vector<WarehouseMetaOption> &options)
{
    if (!value || value->isEmpty())
        return -1;
    for (size_t i = 0; i < options.size(); ++i) {
        if (options[i].value == *value)
            return int(i);
    }
    return -1;
}

std::optional<QString> noneIfEmpty(const QString &text)
{
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

}  // namespace

std::unique_ptr<AsyncValue<WarehouseMeta>> warehouseMetaProvider(WarehouseLookupService &service)
{
    return std::make_unique<AsyncValue<WarehouseMeta>>([&service] { return service.loadMeta(); });
}

std::unique_ptr<AsyncValue<WarehouseArticleDetail>> warehouseArticleProvider(WarehouseLookupService &service,
                                                                             const QString &warehouseId)
{
    return std::make_unique<AsyncValue<WarehouseArticleDetail>>(
        [&service, warehouseId] { return service.getArticle(warehouseId); });
}

CreateArticleScreenState::~CreateArticleScreenState() { dispose(); }

void CreateArticleScreenState::setWarehouseId(const QString &id)
{
    const std::optional<QString> next = noneIfEmpty(id);
    if (next != m_warehouseId) {
        m_warehouseId = next;
        emit modeChanged();
    }
}

QString CreateArticleScreenState::title() const
{
    return editMode() ? QStringLiteral("Artikel bearbeiten") : QStringLiteral("Artikel anlegen");
}

void CreateArticleScreenState::onAttached()
{
    m_texts = {{QStringLiteral("name"), QString()},     {QStringLiteral("articleNumber"), QString()},
               {QStringLiteral("barcode"), QString()},  {QStringLiteral("stock"), QStringLiteral("0")},
               {QStringLiteral("minStock"), QStringLiteral("0")}, {QStringLiteral("price"), QString()},
               {QStringLiteral("sellPrice"), QString()}, {QStringLiteral("extraEan"), QString()}};
    emit textsChanged();
    m_meta = warehouseMetaProvider(warehouse());
    connect(m_meta.get(), &AsyncValueBase::changed, this, &CreateArticleScreenState::onProvidersChanged);
    if (m_warehouseId) {
        m_article = warehouseArticleProvider(warehouse(), *m_warehouseId);
        connect(m_article.get(), &AsyncValueBase::changed, this, &CreateArticleScreenState::onProvidersChanged);
        m_article->ensureLoaded();
    }
    m_meta->ensureLoaded();
}

void CreateArticleScreenState::onDisposed()
{
    // Auto-dispose: what is still loading is dropped with the screen.
    m_meta.reset();
    m_article.reset();
}

const WarehouseMeta &CreateArticleScreenState::meta() const
{
    return m_meta && m_meta->value() ? *m_meta->value() : WarehouseMeta::empty();
}

QString CreateArticleScreenState::status() const
{
    if (!m_meta || m_meta->isLoading() || (!m_meta->value() && !m_meta->hasError()))
        return QStringLiteral("loading");
    if (m_meta->hasError())
        return QStringLiteral("metaError");
    if (!editMode() || m_prefilled)
        return QStringLiteral("form");
    if (!m_article || m_article->isLoading() || (!m_article->value() && !m_article->hasError()))
        return QStringLiteral("loading");
    return QStringLiteral("articleError");
}

void CreateArticleScreenState::onProvidersChanged()
{
    if (m_meta && m_meta->value() && !m_meta->isLoading()) {
        if (editMode() && !m_prefilled && m_article && !m_article->isLoading() && m_article->value() &&
            !m_article->hasError()) {
            prefillFrom(*m_article->value());
            m_prefilled = true;
        }
        if (!editMode() || m_prefilled)
            preselectBranch();
    }
    emit statusChanged();
    emit choicesChanged();
}

void CreateArticleScreenState::preselectBranch()
{
    if (m_branch)
        return;
    const auto &list = meta().branches;
    for (const auto &b : list) {
        if (BranchId::from(b.value) == BranchId::from(branchId())) {
            m_branch = b.value;
            return;
        }
    }
    if (!list.empty())
        m_branch = list.front().value;
}

void CreateArticleScreenState::prefillFrom(const WarehouseArticleDetail &d)
{
    m_texts[QStringLiteral("name")] = d.name;
    m_texts[QStringLiteral("articleNumber")] = d.articleNumber.value_or(QString());
    m_texts[QStringLiteral("barcode")] = d.barcode.value_or(QString());
    m_texts[QStringLiteral("stock")] = formatNumber(d.stock);
    m_texts[QStringLiteral("minStock")] = formatNumber(d.minStock);
    m_texts[QStringLiteral("price")] = d.price > 0 ? formatNumber(d.price) : QString();
    m_texts[QStringLiteral("sellPrice")] = d.sellPrice ? formatNumber(*d.sellPrice) : QString();
    m_loadedStockText = formatNumber(d.stock);
    m_unit = noneIfEmpty(d.unit);
    m_supplier = noneIfEmpty(d.supplier);
    m_category = noneIfEmpty(d.category);
    m_branch = noneIfEmpty(d.branch);
    m_extraEans = d.barcodes;
    m_sellable = d.isSellableViaPos;
    m_taxRate = d.sellTax;
    m_posCategory = d.posCategory;
    emit textsChanged();
}

QVariantList CreateArticleScreenState::units() const { return optionRows(meta().units); }
QVariantList CreateArticleScreenState::suppliers() const { return optionRows(meta().suppliers); }
QVariantList CreateArticleScreenState::categories() const { return optionRows(meta().categories); }
QVariantList CreateArticleScreenState::branches() const { return optionRows(meta().branches); }

QVariantList CreateArticleScreenState::taxRates() const
{
    QVariantList out;
    for (const auto &t : meta().taxRates)
        out.append(QVariantMap{{QStringLiteral("value"), t.value}, {QStringLiteral("label"), t.label}});
    return out;
}

QVariantList CreateArticleScreenState::posCategories() const
{
    QVariantList out{QVariantMap{{QStringLiteral("value"), QString()},
                                 {QStringLiteral("label"), QStringLiteral("Standard „Shop\"-Sammelkategorie")}}};
    out.append(optionRows(meta().posCategories));
    return out;
}

void CreateArticleScreenState::setText(const QString &field, const QString &value)
{
    if (m_texts.contains(field) && m_texts.value(field).toString() != value) {
        m_texts[field] = value;
        emit textsChanged();
    }
}

int CreateArticleScreenState::unitIndex() const
{
    // The stored unit may be a unit's label in another case ("stück").
    if (!m_unit || m_unit->isEmpty())
        return -1;
    const auto &units = meta().units;
    if (const int i = indexOf(m_unit, units); i >= 0)
        return i;
    for (size_t i = 0; i < units.size(); ++i) {
        if (units[i].label.compare(*m_unit, Qt::CaseInsensitive) == 0)
            return int(i);
    }
    return -1;
}

int CreateArticleScreenState::supplierIndex() const { return indexOf(m_supplier, meta().suppliers); }
int CreateArticleScreenState::categoryIndex() const { return indexOf(m_category, meta().categories); }
int CreateArticleScreenState::branchIndex() const { return indexOf(m_branch, meta().branches); }

int CreateArticleScreenState::taxIndex() const
{
    const auto &rates = meta().taxRates;
    for (size_t i = 0; m_taxRate && i < rates.size(); ++i) {
        if (rates[i].value == *m_taxRate)
            return int(i);
    }
    return -1;
}

int CreateArticleScreenState::posCategoryIndex() const
{
    const int i = indexOf(m_posCategory, meta().posCategories);
    return i < 0 ? 0 : i + 1;  // the first entry stands for none
}

void CreateArticleScreenState::setSellable(bool on)
{
    if (on != m_sellable) {
        m_sellable = on;
        emit choicesChanged();
    }
}

void CreateArticleScreenState::choose(const QString &list, int index)
{
    const WarehouseMeta &m = meta();
    const auto pick = [index](const std::vector<WarehouseMetaOption> &options) -> std::optional<QString> {
        if (index < 0 || index >= int(options.size()))
            return std::nullopt;
        return options[size_t(index)].value;
    };
    if (list == u"unit")
        m_unit = pick(m.units).value_or(m_unit.value_or(QString()));
    else if (list == u"supplier")
        m_supplier = pick(m.suppliers);
    else if (list == u"category")
        m_category = pick(m.categories);
    else if (list == u"branch")
        m_branch = pick(m.branches);
    else if (list == u"tax" && index >= 0 && index < int(m.taxRates.size()))
        m_taxRate = m.taxRates[size_t(index)].value;
    else if (list == u"posCategory")
        m_posCategory = index <= 0 ? std::nullopt : [&] {
            const int i = index - 1;  // after the "none" entry
            return i < int(m.posCategories.size()) ? std::optional<QString>(m.posCategories[size_t(i)].value)
                                                   : std::nullopt;
        }();
    emit choicesChanged();
}

void CreateArticleScreenState::addExtraEan()
{
    const QString code = text(QStringLiteral("extraEan")).trimmed();
    if (code.isEmpty() || !isShown())
        return;
    if (code == text(QStringLiteral("barcode")).trimmed() || m_extraEans.contains(code)) {
        toast(QStringLiteral("EAN bereits erfasst."), Toasts::Warning);
        return;
    }
    m_extraEans.append(code);
    setText(QStringLiteral("extraEan"), QString());
    emit choicesChanged();
}

void CreateArticleScreenState::removeExtraEan(int index)
{
    if (index >= 0 && index < m_extraEans.size()) {
        m_extraEans.removeAt(index);
        emit choicesChanged();
    }
}

void CreateArticleScreenState::applyScannedBarcode(const QString &code)
{
    if (isShown() && !code.trimmed().isEmpty())
        setText(QStringLiteral("barcode"), code);
}

void CreateArticleScreenState::applyScannedExtraEan(const QString &code)
{
    if (!isShown() || code.trimmed().isEmpty())
        return;
    setText(QStringLiteral("extraEan"), code);
    addExtraEan();
}

QString CreateArticleScreenState::formatNumber(double value)
{
    if (std::isfinite(value) && value == std::floor(value))
        return QString::number(value, 'f', 0);
    return QLocale::c().toString(value, 'f', QLocale::FloatingPointShortest).replace(u'.', u',');
}

std::optional<double> CreateArticleScreenState::readNumber(const QString &text)
{
    QString t = text.trimmed();
    if (t.isEmpty())
        return 0.0;
    t.replace(u',', u'.');
    bool ok = false;
    const double v = t.toDouble(&ok);
    if (!ok || !std::isfinite(v))
        return std::nullopt;
    return v;
}

bool CreateArticleScreenState::validate()
{
    QVariantMap errors;
    if (text(QStringLiteral("name")).trimmed().isEmpty())
        errors.insert(QStringLiteral("name"), QStringLiteral("Name ist erforderlich"));
    if (unitIndex() < 0)
        errors.insert(QStringLiteral("unit"), QStringLiteral("Einheit waehlen"));
    if (branchIndex() < 0)
        errors.insert(QStringLiteral("branch"), QStringLiteral("Filiale waehlen"));
    QStringList numbers = kNumberFields;
    if (m_sellable)
        numbers << QStringLiteral("sellPrice");
    for (const QString &field : numbers) {
        if (!readNumber(text(field)))
            errors.insert(field, kInvalidNumber);
    }
    if (errors != m_errors) {
        m_errors = errors;
        emit errorsChanged();
    }
    return errors.isEmpty();
}

void CreateArticleScreenState::save() { runDetached(saveArticle()); }

QCoro::Task<void> CreateArticleScreenState::saveArticle()
{
    if (!isShown() || m_saving || status() != u"form" || !validate())
        co_return;
    WarehouseArticleValues v;
    v.name = text(QStringLiteral("name")).trimmed();
    v.unit = m_unit.value_or(QString());
    v.branch = m_branch.value_or(branchId());
    if (v.unit.isEmpty()) {
        toast(QStringLiteral("Bitte eine Einheit waehlen."), Toasts::Warning);
        co_return;
    }
    if (m_sellable) {
        v.sellPrice = readNumber(text(QStringLiteral("sellPrice")));
        if (!(*v.sellPrice > 0)) {
            toast(QStringLiteral("Brutto-Verkaufspreis ist erforderlich, wenn Kassenverkauf aktiv ist."),
                  Toasts::Warning);
            co_return;
        }
        if (!m_taxRate) {
            toast(QStringLiteral("Bitte einen Steuersatz waehlen."), Toasts::Warning);
            co_return;
        }
        v.sellTax = m_taxRate;
        v.posCategory = m_posCategory;
    }
    v.stock = *readNumber(text(QStringLiteral("stock")));
    v.minStock = *readNumber(text(QStringLiteral("minStock")));
    v.price = *readNumber(text(QStringLiteral("price")));
    v.supplier = m_supplier.value_or(QString());
    v.category = m_category.value_or(QString());
    v.isSellableViaPos = m_sellable;
    v.articleNumber = text(QStringLiteral("articleNumber")).trimmed();
    v.barcode = text(QStringLiteral("barcode")).trimmed();
    const std::optional<QString> warehouseId = m_warehouseId;
    const bool stockUntouched = m_loadedStockText && text(QStringLiteral("stock")) == *m_loadedStockText;
    const QStringList barcodes = m_extraEans;

    m_saving = true;
    emit savingChanged();
    QPointer<ScreenState> self(this);
    WarehouseLookupService &service = warehouse();
    std::exception_ptr failure;
    try {
        if (warehouseId) {
            const QString id = *warehouseId;
            if (stockUntouched) {
                // Bookings made since the form was loaded stay.
                const WarehouseArticleDetail current = co_await service.getArticle(id);
                v.stock = current.stock;
            }
            co_await service.updateArticle(id, v, barcodes);
        } else {
            co_await service.createArticle(v);
        }
        if (alive(self)) {
            toast(QStringLiteral("Artikel „") + v.name + (warehouseId ? QStringLiteral("\" gespeichert.")
                                                                      : QStringLiteral("\" angelegt.")),
                  Toasts::Success);
            m_saving = false;
            emit savingChanged();
            back();
            co_return;
        }
    } catch (const WarehouseStockException &e) {
        if (alive(self))
            toast(e.message(), Toasts::Error);
    } catch (...) {
        failure = std::current_exception();
    }
    if (alive(self)) {
        m_saving = false;
        emit savingChanged();
    }
    if (failure)
        std::rethrow_exception(failure);
}

}  // namespace velquarin
