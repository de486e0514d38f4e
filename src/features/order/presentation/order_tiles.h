#pragma once
// The product tile list shared by the catalogue panel and direct sale.
#include "utils/diffing_list_model.h"

#include "models/catalog.h"

#include <QString>

#include <memory>

namespace velquarin {

// One product tile.
struct ProductTile {
    QString productId;
    QString label;
    QString color;
    QString priceText;
    QString categoryName;
    bool operator==(const ProductTile &) const = default;
};

using ProductTileModel = DiffingListModel<ProductTile, QString>;

// Roles "productId", "label", "tileColor", "priceText", "categoryName".
std::unique_ptr<ProductTileModel> makeProductTileModel();
// The tile of a product: its short label where it has one, its price.
ProductTile productTile(const Product &product, QString categoryName = {});

}  // namespace velquarin
