#pragma once
// What the direct-sale catalogue shows for a category choice and a query:
// the quick-sale products of the sales catalogue and the branch's sellable
// warehouse articles.
#include "models/catalog.h"
#include "models/warehouse.h"

#include <optional>
#include <vector>

namespace velquarin {

struct DirectSaleChip {
    QString id;  // empty: "Alle Artikel"
    QString name;
};

struct DirectSaleView {
    std::vector<const Product *> products;
    std::vector<const WarehouseLookupItem *> articles;
};

// Active quick-sale categories by position.
std::vector<const Category *> quickCategories(const CatalogData *catalog);
// "Alle Artikel", the warehouse categories, then the quick categories.
std::vector<DirectSaleChip> directSaleChips(const CatalogData *catalog, const WarehouseCatalog &warehouse);
// A choice that names neither a warehouse nor a quick category is stale.
bool isKnownDirectSaleChoice(const CatalogData *catalog, const WarehouseCatalog &warehouse, const QString &choice);
DirectSaleView directSaleView(const CatalogData *catalog, const WarehouseCatalog &warehouse,
                              const std::optional<QString> &choice, const QString &query);
// "Bestand: 13 Stk" (stock to the nearest whole number; no trailing blank
// without a unit).
QString stockLine(const WarehouseLookupItem &item);

}  // namespace velquarin
