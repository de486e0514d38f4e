#pragma once
#include "screen/screen_state.h"

#include <QObject>
#include <QString>

#include <optional>

namespace velquarin {

class AppScope;

// What the till does while the table map of a branch is shown: when the
// map opens, the waiter-key reader starts for the branch and a pending
// update is offered; when it closes, the reader stops. The map calls
// mapOpened() when it opens and mapClosed() when it goes.
class TableMapHooks : public QObject {
    Q_OBJECT
public:
    TableMapHooks(AppScope &scope, QObject *parent = nullptr);

    // `branchId` as "/branch/<id>" or as the route's last segment.
    void mapOpened(ScreenState &map, const QString &branchId);
    void mapClosed();

private:
    AppScope &m_scope;
    std::optional<QString> m_branchId;  // the branch of the map last opened
    int m_openMaps = 0;
};

// Runs the table map hooks for a route that has no screen of its own yet
// (the placeholder of "/map/:branchId").
class TableMapHookState : public ScreenState {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString branchId MEMBER m_branchId)
public:
    using ScreenState::ScreenState;

protected:
    void onAttached() override;
    void onDisposed() override;

private:
    QString m_branchId;
};

}  // namespace velquarin
