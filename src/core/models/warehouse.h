#pragma once
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>
#include <stdexcept>
#include <vector>

namespace velquarin {

// An article as found by lookup and listed in the warehouse catalogue.
struct WarehouseLookupItem {
    QString id;
    QString name;
    std::optional<QString> articleNumber;
    std::optional<QString> barcode;
    std::optional<QString> supplierName;
    double sellPrice = 0;  // gross
    double sellTax = 0;    // percent
    double stock = 0;
    QString unit;
    QString posCategory = QStringLiteral("/category/__shop__");
    bool available = false;

    static WarehouseLookupItem fromJson(const QJsonObject &json);
    // `query` is expected lower-cased already; empty matches every item.
    bool matchesQuery(const QString &query) const;
    bool operator==(const WarehouseLookupItem &) const = default;
};

struct WarehouseCatalogCategory {
    QString id;
    QString name = QStringLiteral("Sonstige");

    static WarehouseCatalogCategory fromJson(const QJsonObject &json);
    bool operator==(const WarehouseCatalogCategory &) const = default;
};

// The sellable warehouse of a branch. List entries that are not objects are
// skipped.
struct WarehouseCatalog {
    std::vector<WarehouseCatalogCategory> categories;
    std::vector<WarehouseLookupItem> items;
    bool stockTrackingEnabled = true;

    static WarehouseCatalog fromJson(const QJsonObject &json);
    static const WarehouseCatalog &empty();
    bool operator==(const WarehouseCatalog &) const = default;
};

// One article in full, for the article form.
struct WarehouseArticleDetail {
    QString id;
    QString name;
    std::optional<QString> articleNumber;
    QString unit;
    double stock = 0;
    double minStock = 0;
    double price = 0;  // purchase price
    QString supplier;
    QString branch;
    QString category;
    std::optional<QString> barcode;
    QStringList barcodes;
    bool isSellableViaPos = false;
    std::optional<double> sellPrice;
    std::optional<qint64> sellTax;
    std::optional<QString> posCategory;

    static WarehouseArticleDetail fromJson(const QJsonObject &json);
    bool operator==(const WarehouseArticleDetail &) const = default;
};

struct WarehouseStockResult {
    QString name;
    double previousStock = 0;
    double newStock = 0;

    static WarehouseStockResult fromJson(const QJsonObject &json);
    bool operator==(const WarehouseStockResult &) const = default;
};

// A choice of the article form ("id"/"value" and "name"/"label").
struct WarehouseMetaOption {
    QString value;
    QString label;

    static WarehouseMetaOption fromJson(const QJsonObject &json);
    bool operator==(const WarehouseMetaOption &) const = default;
};

struct WarehouseTaxOption {
    qint64 value = 0;
    QString label;

    static WarehouseTaxOption fromJson(const QJsonObject &json);
    bool operator==(const WarehouseTaxOption &) const = default;
};

// The choice lists of the article form.
struct WarehouseMeta {
    std::vector<WarehouseMetaOption> suppliers;
    std::vector<WarehouseMetaOption> categories;
    std::vector<WarehouseMetaOption> branches;
    std::vector<WarehouseMetaOption> units;
    std::vector<WarehouseMetaOption> posCategories;
    std::vector<WarehouseTaxOption> taxRates;

    static WarehouseMeta fromJson(const QJsonObject &json);
    static const WarehouseMeta &empty();
    bool operator==(const WarehouseMeta &) const = default;
};

// A hit of the article search of the edit screen.
struct WarehouseSearchHit {
    QString id;
    QString name;
    std::optional<QString> articleNumber;
    std::optional<QString> barcode;

    static WarehouseSearchHit fromJson(const QJsonObject &json);
    bool operator==(const WarehouseSearchHit &) const = default;
};

// A warehouse write or article read that failed, with the German message
// for the user.
class WarehouseStockException : public std::runtime_error {
public:
    explicit WarehouseStockException(const QString &message)
        : std::runtime_error(message.toStdString()), m_message(message)
    {
    }
    QString message() const { return m_message; }

private:
    QString m_message;
};

// The values of the article form as they are sent on create and update.
struct WarehouseArticleValues {
    QString name;
    QString unit;
    QString branch;
    double stock = 0;  // for a new article its initial stock
    double minStock = 0;
    double price = 0;  // purchase price
    QString supplier;
    QString category;
    bool isSellableViaPos = false;
    std::optional<QString> articleNumber;
    std::optional<QString> barcode;
    std::optional<double> sellPrice;
    std::optional<qint64> sellTax;
    std::optional<QString> posCategory;
};

}  // namespace velquarin
