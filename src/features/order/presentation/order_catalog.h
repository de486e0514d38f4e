#pragma once
#include "models/catalog.h"

#include <QString>

#include <optional>
#include <vector>

namespace velquarin {

// Which products the catalogue panel shows.
struct CatalogFilter {
    bool depositReturn = false;  // a deposit-return seat offers only return articles
    QString query;               // as typed; matched case-insensitively, not trimmed
    bool metaMode = false;       // "show all categories": whole meta-categories
    std::optional<QString> categoryId;
    std::optional<QString> metaCategoryId;
};

// The products to show, in catalogue order. Inactive products and products
// whose category is missing or inactive never show, also not in a search.
std::vector<const Product *> filterProducts(const CatalogData &catalog, const CatalogFilter &filter);

// The categories of the bar: the active ones, only those of the selected
// meta-category while one is selected.
std::vector<const Category *> barCategories(const CatalogData &catalog, const std::optional<QString> &metaCategoryId);

}  // namespace velquarin
