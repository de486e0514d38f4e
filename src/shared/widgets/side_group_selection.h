#pragma once
#include "models/catalog.h"

#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>
#include <utility>
#include <vector>

namespace velquarin {

// The choice behind the side-group dialog: per group the ticked sides in
// tick order, per ticked side its sub-options, the group limits, the free
// sides and the running price. QML draws `groups` and calls the toggles.
class SideGroupSelection : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QVariantList groups READ groups NOTIFY changed)
    Q_PROPERTY(bool canConfirm READ canConfirm NOTIFY changed)
    Q_PROPERTY(QString totalText READ totalText NOTIFY changed)
public:
    using QObject::QObject;

    // Starts a fresh choice: nothing ticked, every group expanded.
    void start(const Product &product, std::vector<Side> catalogSides);
    const Product &product() const { return m_product; }

    Q_INVOKABLE void toggleSide(const QString &groupId, const QString &sideId);
    Q_INVOKABLE void toggleSubOption(const QString &groupId, const QString &sideId, const QString &subOptionId);
    Q_INVOKABLE void toggleExpanded(const QString &groupId);
    Q_INVOKABLE void toggleSubOptionPanel(const QString &groupId, const QString &sideId);

    bool canConfirm() const;
    double totalPrice() const;
    // The chosen sides as line sides: free positions at 0, sub-options in
    // the name ("Pommes (Ketchup, Mayo)") and added to the price.
    std::vector<Side> result() const;

    QString title() const;
    QVariantList groups() const;
    QString totalText() const;

    static QString groupDescription(const SideGroup &group);
    static bool isValid(const SideGroup &group, qint64 ticked);
    static QString formatSignedCurrency(double amount);

signals:
    void changed();

private:
    const SideGroup *group(const QString &id) const;
    const Side *side(const QString &id) const;
    QStringList ticked(const QString &groupId) const;
    QStringList chosenSubOptions(const QString &groupId, const QString &sideId) const;
    bool isFreePosition(const SideGroup &group, qsizetype position) const;

    Product m_product;
    std::vector<Side> m_sides;
    // Insertion-ordered: groups in the order they were first touched.
    std::vector<std::pair<QString, QStringList>> m_selected;
    QHash<QString, QHash<QString, QStringList>> m_subOptions;  // group -> side -> sub-options
    QSet<QString> m_openSubOptions;                             // "group_side"
    QSet<QString> m_collapsed;
};

}  // namespace velquarin
