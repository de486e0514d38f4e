#pragma once
// Direct sale's catalogue: the search field that also takes scanned codes,
// the category chips and the grid of quick-sale products and the branch's
// sellable warehouse articles ("loading", "error", "ready").
//
// Owns the chip choice and the two tile models. OrderScreen.qml declares it
// and wires `session`; DirectSaleCatalog.qml and DirectSaleSearchField.qml
// are given it. A tap on a product tile goes to the dialogs part.
#include "order/presentation/order_screen_part.h"
#include "order/presentation/order_tiles.h"

#include <QVariantList>

#include <optional>

namespace velquarin {

struct WarehouseTile;

class OrderDirectSalePart : public velquarin::OrderScreenPart {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool searching READ isSearching NOTIFY changed)
    Q_PROPERTY(Status status READ status NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    Q_PROPERTY(QVariantList chips READ chips NOTIFY changed)
    Q_PROPERTY(QString categoryId READ categoryId NOTIFY changed)
    Q_PROPERTY(bool stockTracking READ stockTracking NOTIFY changed)
    Q_PROPERTY(QObject *products READ productsModel CONSTANT)
    Q_PROPERTY(QObject *warehouseTiles READ warehouseTilesModel CONSTANT)
public:
    // The warehouse catalogue the direct sale lists: loading, failed, or there.
    enum class Status { Loading, Error, Ready };
    Q_ENUM(Status)

    explicit OrderDirectSalePart(QObject *parent = nullptr);
    ~OrderDirectSalePart() override;

    bool isSearching() const;
    Status status() const;
    QString error() const;
    QVariantList chips() const;
    QString categoryId() const { return m_categoryId.value_or(QString()); }
    bool stockTracking() const;
    QObject *productsModel() const;
    QObject *warehouseTilesModel() const;

    // Enter, Tab or the search action: a code books its article, a text searches.
    Q_INVOKABLE void submitSearch(const QString &text);
    Q_INVOKABLE void setSearchText(const QString &text);  // debounced 300 ms
    Q_INVOKABLE void clearSearch();
    Q_INVOKABLE void selectCategory(const QString &id);
    Q_INVOKABLE void reload();
    // A tap on an article tile (no save: the next save takes it along).
    Q_INVOKABLE void tapWarehouseArticle(const QString &warehouseId);

signals:
    void changed();
    // The search field's text is emptied / the field takes the focus.
    void searchFieldCleared();
    void searchFieldFocusRequested();

protected:
    void connectSession(OrderSession &session) override;
    void refresh() override;

private:
    const WarehouseCatalog *warehouse() const;
    void refreshTiles();

    std::optional<QString> m_categoryId;
    std::unique_ptr<ProductTileModel> m_products;
    std::unique_ptr<DiffingListModel<WarehouseTile, QString>> m_tiles;
};

}  // namespace velquarin
