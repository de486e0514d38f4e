#pragma once
// The catalogue panel of the order screen: the meta-category tabs, the
// category bar, the products of the choice or of the search, and the search
// field of a table (the query itself is the session's, shared with direct
// sale and cleared by a scan).
//
// Owns the category choice and the product list model. OrderScreen.qml
// declares it and wires `session`; OrderCatalogPanel.qml and
// OrderSearchField.qml are given it. A tap on a product goes to the dialogs
// part (it may need a dialog before it is booked).
#include "order/presentation/order_screen_part.h"
#include "order/presentation/order_tiles.h"

#include <QVariantList>

#include <optional>

namespace velquarin {

class OrderCatalogPart : public velquarin::OrderScreenPart {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariantList categories READ categories NOTIFY categoryChanged)
    Q_PROPERTY(QVariantList metaCategories READ metaCategories NOTIFY categoryChanged)
    Q_PROPERTY(QString selectedCategoryId READ selectedCategoryId NOTIFY categoryChanged)
    Q_PROPERTY(QString selectedMetaCategoryId READ selectedMetaCategoryId NOTIFY categoryChanged)
    Q_PROPERTY(bool showAllCategories READ showAllCategories NOTIFY settingsChanged)
    Q_PROPERTY(QObject *products READ productsModel CONSTANT)
    Q_PROPERTY(QString searchQuery READ searchQuery NOTIFY searchChanged)
    Q_PROPERTY(bool searchHasFocus READ searchHasFocus WRITE setSearchHasFocus NOTIFY searchFocusChanged)
public:
    explicit OrderCatalogPart(QObject *parent = nullptr);
    ~OrderCatalogPart() override;

    QVariantList categories() const;
    QVariantList metaCategories() const;
    QString selectedCategoryId() const { return m_selectedCategoryId.value_or(QString()); }
    QString selectedMetaCategoryId() const { return m_selectedMetaCategoryId.value_or(QString()); }
    bool showAllCategories() const { return session() && session()->showAllCategories(); }
    QObject *productsModel() const { return m_products.get(); }
    const ProductTileModel &products() const { return *m_products; }
    QString searchQuery() const { return session() ? session()->searchQuery() : QString(); }
    bool searchHasFocus() const { return m_searchHasFocus; }
    void setSearchHasFocus(bool focus);

    Q_INVOKABLE void selectCategory(const QString &id);
    Q_INVOKABLE void selectMetaCategory(const QString &id);
    Q_INVOKABLE void setSearchText(const QString &text);  // debounced 300 ms
    Q_INVOKABLE void clearSearch();

signals:
    void categoryChanged();
    void settingsChanged();
    void searchChanged();
    void searchFocusChanged();
    // The search field's text is emptied.
    void searchFieldCleared();

protected:
    void connectSession(OrderSession &session) override;
    void refresh() override;

private:
    // Chooses the first meta-category and category once.
    void ensureInitialSelection();
    void refreshProducts();

    std::unique_ptr<ProductTileModel> m_products;
    std::optional<QString> m_selectedCategoryId;
    std::optional<QString> m_selectedMetaCategoryId;
    bool m_searchHasFocus = false;
};

}  // namespace velquarin
