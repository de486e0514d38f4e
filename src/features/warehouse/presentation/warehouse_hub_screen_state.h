#pragma once
#include "warehouse/presentation/warehouse_screen_state.h"

namespace velquarin {

// "/warehouse/<branchId>": four tiles leading to the warehouse screens.
class WarehouseHubScreenState : public velquarin::WarehouseScreenState {
    Q_OBJECT
    QML_ELEMENT
public:
    using WarehouseScreenState::WarehouseScreenState;
    ~WarehouseHubScreenState() override { dispose(); }

    // A tile: "stock", "label", "create" or "edit-picker" pushes its page
    // over the hub.
    Q_INVOKABLE void open(const QString &page);
};

}  // namespace velquarin
