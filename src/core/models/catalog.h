#pragma once
#include "models/json_lists.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace velquarin {

// A sub-option under a side (e.g. a sauce of a side dish).
struct SideSubOption {
    QString id;
    QString name;
    std::optional<double> priceModifier;

    static SideSubOption fromJson(const QJsonObject &json);
    QJsonObject toJson() const;
    bool operator==(const SideSubOption &) const = default;
};

// An extra that can be chosen with a product.
struct Side {
    QString id;
    QString name;
    double price = 0;
    double tax = 0;
    std::optional<double> priceModifier;
    std::optional<std::vector<SideSubOption>> subOptions;
    std::optional<QString> subOptionsSelectMode;
    std::optional<qint64> subOptionsFreeQuantity;
    std::optional<QString> groupName;

    static Side fromJson(const QJsonObject &json);
    QJsonObject toJson() const;
    bool isSingleSelect() const { return subOptionsSelectMode == QLatin1String("single"); }
    bool hasSubOptions() const { return subOptions && !subOptions->empty(); }
    bool operator==(const Side &) const = default;
};

// A group of sides offered with one product, with its choice limits.
struct SideGroup {
    QString id;
    QString name;
    bool required = false;
    qint64 minSelect = 0;
    qint64 maxSelect = 1;  // 99 or more: no limit
    std::optional<qint64> freeQuantity;
    std::optional<double> pricePerExtra;
    QStringList sides;
    std::optional<qint64> position;

    static SideGroup fromJson(const QJsonObject &json);
    QJsonObject toJson() const;
    bool operator==(const SideGroup &) const = default;
};

struct Product {
    QString id;
    QString name;
    std::optional<QString> shortLabel;
    std::optional<QString> color;
    double price = 0;
    double tax = 0;
    QString category;
    bool isDepositArticle = false;
    std::optional<QString> depositKind;  // "return" marks a deposit return
    std::optional<QString> depositProductId;
    std::optional<qint64> depositQuantity;
    bool isActive = true;
    bool hasSides = false;  // derived on reading: "sides" holds at least one id
    std::optional<QStringList> sides;
    std::optional<std::vector<SideGroup>> sideGroups;
    std::optional<QString> image;
    std::optional<QString> description;
    bool isPriceFlexible = false;

    static Product fromJson(const QJsonObject &json);
    // Every key, absent values as null; "sides" and "sideGroups" are not written.
    QJsonObject toJson() const;
    bool operator==(const Product &) const = default;
};

struct Category {
    QString id;
    QString name;
    std::optional<QString> icon;
    std::optional<QString> color;
    qint64 position = 0;
    bool isActive = true;
    std::optional<QString> defaultCourseSequenceId;
    bool isQuickSection = false;

    static Category fromJson(const QJsonObject &json);
    QJsonObject toJson() const;  // all eight keys, absent values as null
    bool operator==(const Category &) const = default;
};

// A group of categories (a tab of the order screen).
struct MetaCategory {
    QString id;
    QString name;
    std::optional<QString> icon;
    std::optional<QString> color;
    QStringList categoryIds;
    qint64 position = 0;
    bool isActive = true;

    static MetaCategory fromJson(const QJsonObject &json);
    QJsonObject toJson() const;  // all seven keys, absent values as null
    bool operator==(const MetaCategory &) const = default;
};

// The sales catalogue in one answer.
struct CatalogData {
    std::vector<Category> categories;
    std::vector<Product> products;
    std::vector<MetaCategory> metaCategories;
    std::vector<Side> sides;
    // The categories, products, meta-categories and sides that did not read,
    // in answer order: each is left out and named, the rest is offered. Only
    // the lists' own shape fails the whole catalogue.
    std::vector<UnreadableRecord> unreadable;

    static CatalogData fromJson(const QJsonObject &json);
};

}  // namespace velquarin
