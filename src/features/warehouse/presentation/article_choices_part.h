#pragma once
// The drop-downs of the article form: units, suppliers, categories,
// branches, tax rates and POS categories from the warehouse's choice lists,
// each with what is chosen. The choices live in the screen (its prefill and
// save read them); this part is the drop-downs' view of them and the only
// place that changes them. CreateArticleScreen.qml declares it over the
// screen (`screen: form`).
#include "warehouse/presentation/create_article_screen_state.h"

#include "screen/screen_part.h"

#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace velquarin {

class ArticleChoicesPart : public QObject, public velquarin::ScreenPart {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(velquarin::CreateArticleScreenState *screen READ screen WRITE setScreen NOTIFY screenChanged)
    // Rows {value, label}.
    Q_PROPERTY(QVariantList units READ units NOTIFY changed)
    Q_PROPERTY(QVariantList suppliers READ suppliers NOTIFY changed)
    Q_PROPERTY(QVariantList categories READ categories NOTIFY changed)
    Q_PROPERTY(QVariantList branches READ branches NOTIFY changed)
    Q_PROPERTY(QVariantList taxRates READ taxRates NOTIFY changed)
    Q_PROPERTY(QVariantList posCategories READ posCategories NOTIFY changed)
    // Shown selections as list indices, -1 for none.
    Q_PROPERTY(int unitIndex READ unitIndex NOTIFY changed)
    Q_PROPERTY(int supplierIndex READ supplierIndex NOTIFY changed)
    Q_PROPERTY(int categoryIndex READ categoryIndex NOTIFY changed)
    Q_PROPERTY(int branchIndex READ branchIndex NOTIFY changed)
    Q_PROPERTY(int taxIndex READ taxIndex NOTIFY changed)
    Q_PROPERTY(int posCategoryIndex READ posCategoryIndex NOTIFY changed)
public:
    explicit ArticleChoicesPart(QObject *parent = nullptr) : QObject(parent), ScreenPart(this) {}

    CreateArticleScreenState *screen() const { return host<CreateArticleScreenState>(); }
    void setScreen(CreateArticleScreenState *screen);

    QVariantList units() const;
    QVariantList suppliers() const;
    QVariantList categories() const;
    QVariantList branches() const;
    QVariantList taxRates() const;
    QVariantList posCategories() const;

    int unitIndex() const { return chosen().unitIndex(meta()); }
    int supplierIndex() const { return chosen().supplierIndex(meta()); }
    int categoryIndex() const { return chosen().categoryIndex(meta()); }
    int branchIndex() const { return chosen().branchIndex(meta()); }
    int taxIndex() const { return chosen().taxIndex(meta()); }
    int posCategoryIndex() const { return chosen().posCategoryIndex(meta()); }

    // A drop-down choice by list index ("unit", "supplier", "category",
    // "branch", "tax", "posCategory"; the POS category's first entry is
    // "none").
    Q_INVOKABLE void choose(const QString &list, int index);

protected:
    void refresh() override { emit changed(); }

signals:
    void screenChanged();
    void changed();

private:
    const WarehouseMeta &meta() const;
    const ArticleChoiceValues &chosen() const;
};

}  // namespace velquarin
