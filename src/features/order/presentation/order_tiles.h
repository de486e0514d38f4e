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
    QString name;  // the product's full name (a screen reader's, beside the short label)
    bool operator==(const ProductTile &) const = default;
};

using ProductTileModel = DiffingListModel<ProductTile, QString>;

// Roles "productId", "label", "tileColor", "priceText", "categoryName", "productName".
std::unique_ptr<ProductTileModel> makeProductTileModel();
// The tile of a product: its short label where it has one, its price.
ProductTile productTile(const Product &product, QString categoryName = {});

}  // namespace velquarin
