/*
 * Turns catalogue products into display-ready tiles and builds the list model that exposes those
 * tiles to QML under named roles.
 */
#include "order/presentation/order_tiles.h"

#include "order/services/order_booking.h"
#include "utils/money.h"

namespace velquarin {

std::unique_ptr<ProductTileModel> makeProductTileModel()
{
    return std::make_unique<ProductTileModel>(
        [](const ProductTile &t) { return t.productId; },
        QList<ProductTileModel::Role>{
            {"productId", [](const ProductTile &t) { return QVariant(t.productId); }},
            {"label", [](const ProductTile &t) { return QVariant(t.label); }},
            {"tileColor", [](const ProductTile &t) { return QVariant(t.color); }},
            {"priceText", [](const ProductTile &t) { return QVariant(t.priceText); }},
            {"categoryName", [](const ProductTile &t) { return QVariant(t.categoryName); }},
            {"productName", [](const ProductTile &t) { return QVariant(t.name); }}});
}

ProductTile productTile(const Product &p, QString categoryName)
{
    // A short label that is present but empty counts as missing, so the tile falls back to the
    // full name. The price is formatted here, so a changed price shows only once a new tile is
    // made.
    return {p.id, p.shortLabel && !p.shortLabel->isEmpty() ? *p.shortLabel : p.name, p.color.value_or(QString()),
            formatCurrency(OrderBooking::effectivePrice(p)), std::move(categoryName), p.name};
}

}  // namespace velquarin
