#pragma once
#include "map/presentation/map_part.h"

#include <optional>

namespace velquarin {

class AuthNotifier;
class PosSettingsValue;

// The bar above the table map: the signed-in staff member, the company
// logo, the direct-sale entry and the occupancy of the selected section.
// The map page declares it and wires its branch and the selected section;
// TableMapHeader.qml is given this object (and the view mode as a value).
class TableMapHeaderState : public velquarin::MapPart {
    Q_OBJECT
    QML_ELEMENT
    // The section whose occupancy is shown (the map's selected section).
    Q_PROPERTY(QString sectionId READ sectionId WRITE setSectionId NOTIFY sectionIdChanged)
    Q_PROPERTY(QString staffInitials READ staffInitials NOTIFY changed)
    Q_PROPERTY(QString staffName READ staffName NOTIFY changed)
    Q_PROPERTY(int occupiedCount READ occupiedCount NOTIFY changed)
    Q_PROPERTY(int totalCount READ totalCount NOTIFY changed)
    Q_PROPERTY(QString logoSource READ logoSource NOTIFY changed)
    Q_PROPERTY(bool directSaleVisible READ directSaleVisible NOTIFY changed)
public:
    // What the part uses of the app (filled by the map's shell at attach).
    struct Uses {
        AuthNotifier &authNotifier;
        PosSettingsValue &posSettings;  // of the current branch
    };
    static Uses usesOf(AppContext &app);

    explicit TableMapHeaderState(QObject *parent = nullptr);
    ~TableMapHeaderState() override;

    QString sectionId() const { return m_sectionId; }
    void setSectionId(const QString &id);
    QString staffInitials() const { return m_figures.staffInitials; }
    QString staffName() const { return m_figures.staffName; }
    int occupiedCount() const { return m_figures.occupied; }
    int totalCount() const { return m_figures.total; }
    QString logoSource() const;
    bool directSaleVisible() const;

    Q_INVOKABLE void openDirectSale();

signals:
    void sectionIdChanged();
    void changed();

protected:
    void takeUses() override
    {
        MapPart::takeUses();
        m_uses.emplace(partUses<TableMapHeaderState>());
    }
    void prepare() override;
    void build(const MapData &data, const QDateTime &now) override;

private:
    struct Figures {
        QString staffInitials = QStringLiteral("U");
        QString staffName = QStringLiteral("User");
        int occupied = 0;
        int total = 0;
        bool operator==(const Figures &) const = default;
    };

    QString m_sectionId;
    Figures m_figures;
    std::optional<Uses> m_uses;
};

}  // namespace velquarin
