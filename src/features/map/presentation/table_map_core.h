#pragma once
// What the table map shares with its parts: the branch, its map data, the
// clock and what the parts use of the app. TableMapScreenState makes one
// when it is attached and offers it to QML as its `core`;
// TableMapScreen.qml hands it to every part it declares (`core:
// screen.core`), and a test builds its own to drive one part alone.
#include "models/company_settings.h"
#include "models/ids.h"
#include "models/map_data.h"
#include "providers/async_value.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

namespace velquarin {

class ApiClient;
class AuthNotifier;
class CartService;
class CustomerNotifier;
class PosSettingsValue;
class Preferences;
class Router;
class Toasts;
struct StaffMember;

// The app's map data, per branch id as the route gives it.
using MapDataSource = std::function<AsyncValue<MapDataRef> &(const BranchId &branch)>;

// What the map's parts use of the app. The map's shell fills it
// (tableMapUses()); a part reaches nothing else.
struct TableMapUses {
    MapDataSource mapData;
    AuthNotifier &authNotifier;
    PosSettingsValue &posSettings;  // of the current branch
    AsyncValue<std::optional<StaffMember>> &currentStaff;
    AsyncValue<std::optional<CompanySettings>> &companySettings;
    Preferences &preferences;
    CartService &cartService;
    ApiClient &apiClient;  // the pre-order's cart writes
    CustomerNotifier &customers;
};

class TableMapCore : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The table map makes its core")
public:
    // `router` and `toasts` may be null (a part tested alone goes nowhere).
    TableMapCore(TableMapUses u, Router *r, Toasts *t, BranchId b, QObject *parent = nullptr)
        : QObject(parent), uses(std::move(u)), router(r), toasts(t), branch(std::move(b))
    {
        if (!branch.isEmpty())
            connect(&mapData(), &AsyncValueBase::changed, this, &TableMapCore::mapDataChanged);
    }

    const TableMapUses uses;
    Router *const router;
    Toasts *const toasts;
    const BranchId branch;

    // Whether the map is shown: a part of a map that went builds nothing
    // and leaves nowhere.
    std::function<bool()> isShown = [] { return true; };
    std::function<QDateTime()> clock = [] { return QDateTime::currentDateTime(); };

    AsyncValue<MapDataRef> &mapData() const { return uses.mapData(branch); }
    QDateTime now() const { return clock(); }
    // The company settings once loaded; none while loading, failed or absent.
    std::optional<CompanySettings> companySettings() const
    {
        const auto &s = uses.companySettings;
        if (s.isLoading() || s.hasError() || !s.value())
            return std::nullopt;
        return *s.value();
    }

signals:
    // The branch's map data answered (or started loading, or failed).
    void mapDataChanged();
};

}  // namespace velquarin
