/*
 * Picks the products and categories to show from the catalogue, without keeping any state. Both
 * public functions walk the catalogue in its own order and share metaOf to resolve the selected
 * meta-category. The results are pointers into the given catalogue, so they hold only as long as
 * it lives and its vectors stay unchanged.
 */
#include "order/presentation/order_catalog.h"

namespace velquarin {

namespace {
const Category *categoryOf(const CatalogData &catalog, const QString &id)
{
    for (const auto &c : catalog.categories) {
        if (c.id == id)
            return &c;
    }
    return nullptr;
}

// Null means no restriction. An id that is no longer in the catalogue falls back to the first
// meta-category.
const MetaCategory *metaOf(const CatalogData &catalog, const std::optional<QString> &id)
{
    if (!id || catalog.metaCategories.empty())
        return nullptr;
    for (const auto &m : catalog.metaCategories) {
        if (m.id == *id)
            return &m;
    }
    return &catalog.metaCategories.front();
}
}  // namespace

std::vector<const Product *> filterProducts(const CatalogData &catalog, const CatalogFilter &filter)
{
    std::vector<const Product *> out;
    const QString query = filter.query.toLower();
    const MetaCategory *meta = filter.metaMode ? metaOf(catalog, filter.metaCategoryId) : nullptr;
    for (const auto &p : catalog.products) {
        if (!p.isActive)
            continue;
        const Category *category = categoryOf(catalog, p.category);
        if (!category || !category->isActive)
            continue;
        if (filter.depositReturn && !(p.isDepositArticle && p.depositKind == QLatin1String("return")))
            continue;
        // A search replaces the category choice and looks through all categories, but the active
        // and deposit-return checks above still apply.
        if (!query.isEmpty()) {
            if (!p.name.toLower().contains(query))
                continue;
        } else if (!filter.metaMode) {
            // An unset category equals no product's category, so nothing is listed until one is
            // chosen.
            if (p.category != filter.categoryId)
                continue;
        } else if (filter.metaCategoryId && meta && !meta->categoryIds.contains(p.category)) {
            continue;
        }
        out.push_back(&p);
    }
    return out;
}

std::vector<const Category *> barCategories(const CatalogData &catalog, const std::optional<QString> &metaCategoryId)
{
    std::vector<const Category *> out;
    const MetaCategory *meta = metaOf(catalog, metaCategoryId);
    for (const auto &c : catalog.categories) {
        if (!c.isActive)
            continue;
        // Without a selection, or in a catalogue without meta-categories, all active categories
        // pass.
        if (metaCategoryId && meta && !meta->categoryIds.contains(c.id))
            continue;
        out.push_back(&c);
    }
    return out;
}

}  // namespace velquarin
