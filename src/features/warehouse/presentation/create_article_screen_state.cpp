/*
 * Runs the form that creates or edits a warehouse article, from loading to saving. onAttached()
 * starts loading the choice lists and, given an id, the article; onProvidersChanged() fills the
 * form once both are there, and status() derives what to show from the same state. Texts are kept
 * as typed and become numbers in validate() and saveArticle(). saveArticle() relies on validate()
 * having passed and works on copies while it waits for the service.
 */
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

// Keeps "nothing chosen" in one form, nullopt, so that tests such as the one in preselectBranch()
// also hold for an article stored with an empty value.
std::optional<QString> noneIfEmpty(const QString &text)
{
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

}  // namespace

std::unique_ptr<AsyncValue<WarehouseMeta>> warehouseMetaProvider(WarehouseLookupService &service)
{
    // The loader holds the service by reference, so the service must outlive the returned value.
    return std::make_unique<AsyncValue<WarehouseMeta>>([&service] { return service.loadMeta(); });
}

std::unique_ptr<AsyncValue<WarehouseArticleDetail>> warehouseArticleProvider(WarehouseLookupService &service,
                                                                             const QString &warehouseId)
{
    // The id is captured by copy because the loader can run after the caller's string is gone.
    return std::make_unique<AsyncValue<WarehouseArticleDetail>>(
        [&service, warehouseId] { return service.getArticle(warehouseId); });
}

CreateArticleScreenState::~CreateArticleScreenState() { dispose(); }

void CreateArticleScreenState::setWarehouseId(const QString &id)
{
    // onAttached() reads the id once to decide whether an article is loaded, so it has to be set
    // by then.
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
    // These keys are the complete set of fields: setText() ignores a name that is not in the map.
    m_texts = {{QStringLiteral("name"), QString()},     {QStringLiteral("articleNumber"), QString()},
               {QStringLiteral("barcode"), QString()},  {QStringLiteral("stock"), QStringLiteral("0")},
               {QStringLiteral("minStock"), QStringLiteral("0")}, {QStringLiteral("price"), QString()},
               {QStringLiteral("sellPrice"), QString()}, {QStringLiteral("extraEan"), QString()}};
    emit textsChanged();
    m_meta = warehouseMetaProvider(warehouse());
    // Connected before ensureLoaded(), so a change signalled during that call is not missed.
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
    // A reference is returned in every case, so callers can search the lists while loading and
    // after disposal and simply find nothing.
    return m_meta && m_meta->value() ? *m_meta->value() : WarehouseMeta::empty();
}

CreateArticleScreenState::Status CreateArticleScreenState::status() const
{
    // The order matters: the choice lists are judged before the article, since the form cannot be
    // used without them. A list error therefore wins over an article error.
    if (!m_meta || m_meta->isLoading() || (!m_meta->value() && !m_meta->hasError()))
        return Status::Loading;
    if (m_meta->hasError())
        return Status::MetaError;
    // Once prefilled, the form stays up whatever the article's loader reports later.
    if (!editMode() || m_prefilled)
        return Status::Form;
    if (!m_article || m_article->isLoading() || (!m_article->value() && !m_article->hasError()))
        return Status::Loading;
    // What remains is an article load that has ended without filling the form.
    return Status::ArticleError;
}

void CreateArticleScreenState::onProvidersChanged()
{
    // Either load may finish first. The one that ends last finds both values and fills the form;
    // m_prefilled then keeps later signals from overwriting what the user has typed.
    if (m_meta && m_meta->value() && !m_meta->isLoading()) {
        if (editMode() && !m_prefilled && m_article && !m_article->isLoading() && m_article->value() &&
            !m_article->hasError()) {
            prefillFrom(*m_article->value());
            m_prefilled = true;
        }
        // Comes after the prefill so that the article's own branch takes precedence and only an
        // article without one gets a default.
        if (!editMode() || m_prefilled)
            preselectBranch();
    }
    emit statusChanged();
    emit choicesChanged();
}

void CreateArticleScreenState::preselectBranch()
{
    // A branch that is set stays even if the list does not hold it; validate() then asks for a
    // valid one.
    if (m_chosen.branch)
        return;
    const auto &list = meta().branches;
    for (const auto &b : list) {
        if (BranchId::from(b.value) == branch()) {
            m_chosen.branch = b.value;
            return;
        }
    }
    // The screen's own branch is not in the list, so the first entry serves. An empty list leaves
    // the choice unset.
    if (!list.empty())
        m_chosen.branch = list.front().value;
}

void CreateArticleScreenState::prefillFrom(const WarehouseArticleDetail &d)
{
    m_texts[QStringLiteral("name")] = d.name;
    m_texts[QStringLiteral("articleNumber")] = d.articleNumber.value_or(QString());
    m_texts[QStringLiteral("barcode")] = d.barcode.value_or(QString());
    m_texts[QStringLiteral("stock")] = formatNumber(d.stock);
    m_texts[QStringLiteral("minStock")] = formatNumber(d.minStock);
    // A price of 0 shows as an empty field. Nothing is lost, because readNumber() reads empty text
    // as 0.
    m_texts[QStringLiteral("price")] = d.price > 0 ? formatNumber(d.price) : QString();
    m_texts[QStringLiteral("sellPrice")] = d.sellPrice ? formatNumber(*d.sellPrice) : QString();
    // Must be formatted exactly like the stock field, since saveArticle() compares the two as text
    // to see whether the stock was edited.
    m_loadedStockText = formatNumber(d.stock);
    m_chosen.unit = noneIfEmpty(d.unit);
    m_chosen.supplier = noneIfEmpty(d.supplier);
    m_chosen.category = noneIfEmpty(d.category);
    m_chosen.branch = noneIfEmpty(d.branch);
    m_extraEans = d.barcodes;
    m_sellable = d.isSellableViaPos;
    m_chosen.taxRate = d.sellTax;
    m_chosen.posCategory = d.posCategory;
    emit textsChanged();
}

void CreateArticleScreenState::setText(const QString &field, const QString &value)
{
    // The contains() test comes first because operator[] would add an unknown field to the map.
    if (m_texts.contains(field) && m_texts.value(field).toString() != value) {
        m_texts[field] = value;
        emit textsChanged();
    }
}

int ArticleChoiceValues::unitIndex(const WarehouseMeta &meta) const
{
    // The stored unit may be a unit's label in another case ("stück").
    if (!unit || unit->isEmpty())
        return -1;
    const auto &units = meta.units;
    // An exact value match takes precedence over a label match, so one unit's label cannot hide
    // another unit's value.
    if (const int i = indexOf(unit, units); i >= 0)
        return i;
    for (size_t i = 0; i < units.size(); ++i) {
        if (units[i].label.compare(*unit, Qt::CaseInsensitive) == 0)
            return int(i);
    }
    return -1;
}

int ArticleChoiceValues::supplierIndex(const WarehouseMeta &meta) const { return indexOf(supplier, meta.suppliers); }
int ArticleChoiceValues::categoryIndex(const WarehouseMeta &meta) const { return indexOf(category, meta.categories); }
int ArticleChoiceValues::branchIndex(const WarehouseMeta &meta) const { return indexOf(branch, meta.branches); }

int ArticleChoiceValues::taxIndex(const WarehouseMeta &meta) const
{
    const auto &rates = meta.taxRates;
    for (size_t i = 0; taxRate && i < rates.size(); ++i) {
        if (rates[i].value == *taxRate)
            return int(i);
    }
    return -1;
}

int ArticleChoiceValues::posCategoryIndex(const WarehouseMeta &meta) const
{
    const int i = indexOf(posCategory, meta.posCategories);
    // The category at list position 0 shows as row 1. A missing or unknown category gives -1 from
    // indexOf() and so row 0.
    return i < 0 ? 0 : i + 1;  // the first entry stands for none
}

void CreateArticleScreenState::setSellable(bool on)
{
    if (on != m_sellable) {
        m_sellable = on;
        emit choicesChanged();
    }
}

void CreateArticleScreenState::editChoices(const std::function<void(ArticleChoiceValues &)> &edit)
{
    // The callback gets the stored choices themselves, valid only during the call. The signal
    // follows even when it changed nothing.
    edit(m_chosen);
    emit choicesChanged();
}

void CreateArticleScreenState::addExtraEan()
{
    const QString code = text(QStringLiteral("extraEan")).trimmed();
    if (code.isEmpty() || !isShown())
        return;
    // A duplicate of the main barcode or of a listed code is refused, and the text stays in the
    // field for correction.
    if (code == text(QStringLiteral("barcode")).trimmed() || m_extraEans.contains(code)) {
        toast(QStringLiteral("EAN bereits erfasst."), MessageKind::Warning);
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
    // The code goes through the field because addExtraEan() reads it from there; trimming and the
    // duplicate check thus apply to scans too.
    setText(QStringLiteral("extraEan"), code);
    addExtraEan();
}

QString CreateArticleScreenState::formatNumber(double value)
{
    // Whole numbers lose their decimals: 12.0 gives "12". The others take the shortest text that
    // reads back as the same double, with a comma: 2.5 gives "2,5".
    if (std::isfinite(value) && value == std::floor(value))
        return QString::number(value, 'f', 0);
    return QLocale::c().toString(value, 'f', QLocale::FloatingPointShortest).replace(u'.', u',');
}

std::optional<double> CreateArticleScreenState::readNumber(const QString &text)
{
    QString t = text.trimmed();
    // Empty text counts as 0, whereas nullopt means the text is no number.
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
    // Errors are gathered in a fresh map, so all show at once and those of corrected fields
    // disappear.
    QVariantMap errors;
    if (text(QStringLiteral("name")).trimmed().isEmpty())
        errors.insert(QStringLiteral("name"), QStringLiteral("Name ist erforderlich"));
    if (m_chosen.unitIndex(meta()) < 0)
        errors.insert(QStringLiteral("unit"), QStringLiteral("Einheit wählen"));
    if (m_chosen.branchIndex(meta()) < 0)
        errors.insert(QStringLiteral("branch"), QStringLiteral("Filiale wählen"));
    QStringList numbers = kNumberFields;
    // The selling price counts only for articles sold at the till; otherwise unreadable text in
    // that field does not block saving.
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
    // The status is tested before validate(), so no field errors appear while the lists are still
    // loading.
    if (!isShown() || m_saving || status() != Status::Form || !validate())
        co_return;
    WarehouseArticleValues v;
    v.name = text(QStringLiteral("name")).trimmed();
    // The unit is sent as stored. One that matched only by its label is not replaced by the
    // option's value.
    v.unit = m_chosen.unit.value_or(QString());
    v.branch = m_chosen.branch.value_or(branchId());
    if (v.unit.isEmpty()) {
        toast(QStringLiteral("Bitte eine Einheit wählen."), MessageKind::Warning);
        co_return;
    }
    if (m_sellable) {
        v.sellPrice = readNumber(text(QStringLiteral("sellPrice")));
        // An empty price field passes validate() as 0, so it is this test that demands a price.
        if (!(*v.sellPrice > 0)) {
            toast(QStringLiteral("Brutto-Verkaufspreis ist erforderlich, wenn Kassenverkauf aktiv ist."),
                  MessageKind::Warning);
            co_return;
        }
        if (!m_chosen.taxRate) {
            toast(QStringLiteral("Bitte einen Steuersatz wählen."), MessageKind::Warning);
            co_return;
        }
        v.sellTax = m_chosen.taxRate;
        v.posCategory = m_chosen.posCategory;
    }
    // Dereferencing is allowed because validate() has already read these three fields successfully
    // and nothing has suspended since.
    v.stock = *readNumber(text(QStringLiteral("stock")));
    v.minStock = *readNumber(text(QStringLiteral("minStock")));
    v.price = *readNumber(text(QStringLiteral("price")));
    v.supplier = m_chosen.supplier.value_or(QString());
    v.category = m_chosen.category.value_or(QString());
    v.isSellableViaPos = m_sellable;
    v.articleNumber = text(QStringLiteral("articleNumber")).trimmed();
    v.barcode = text(QStringLiteral("barcode")).trimmed();
    const std::optional<QString> warehouseId = m_warehouseId;
    // Compared as text: with "12" loaded, retyping "12" counts as untouched, while "12,0" counts
    // as a new stock figure. For a new article there is no loaded text, so this is false.
    const bool stockUntouched = m_loadedStockText && text(QStringLiteral("stock")) == *m_loadedStockText;
    const QStringList barcodes = m_extraEans;

    // Set before the first wait, so a second save() meanwhile returns at the check above.
    m_saving = true;
    emit savingChanged();
    QPointer<ScreenState> self(this);
    // From here on the service calls use only locals, since the screen may be gone after any
    // co_await.
    WarehouseLookupService &service = warehouse();
    std::exception_ptr failure;
    bool saved = false;
    try {
        if (warehouseId) {
            const QString id = *warehouseId;
            if (stockUntouched) {
                // Bookings made since the form was loaded stay.
                const WarehouseArticleDetail current = co_await service.getArticle(id);
                // If 12 was loaded and three were booked out since, the fresh article says 9, and
                // 9 is sent instead of the outdated 12.
                v.stock = current.stock;
            }
            co_await service.updateArticle(id, v, barcodes);
        } else {
            co_await service.createArticle(v);
        }
        saved = true;
    } catch (const WarehouseStockException &e) {
        if (alive(self))
            toast(e.message(), MessageKind::Error);
    } catch (...) {
        // Kept rather than rethrown at once, so that the saving flag is cleared first.
        failure = std::current_exception();
    }
    // Saved or not, the form takes input again; a saved article leaves it.
    if (alive(self)) {
        if (saved)
            toast(QStringLiteral("Artikel „") + v.name + (warehouseId ? QStringLiteral("\" gespeichert.")
                                                                      : QStringLiteral("\" angelegt.")),
                  MessageKind::Success);
        m_saving = false;
        emit savingChanged();
        // Leaving comes last because it can end the screen; after it only the local failure is
        // used.
        if (saved)
            back();
    }
    if (failure)
        std::rethrow_exception(failure);
}

}  // namespace velquarin
