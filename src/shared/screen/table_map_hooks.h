#pragma once
#include "screen/screen_state.h"

#include <QObject>
#include <QString>

namespace velquarin {

class AppScope;

// What the till does while the table map of a branch is shown: when the
// map opens it offers a pending update; the map calls mapOpened() when it
// opens and mapClosed() when it goes.
class TableMapHooks : public QObject {
    Q_OBJECT
public:
    TableMapHooks(AppScope &scope, QObject *parent = nullptr);

    void mapOpened(ScreenState &map, const QString &branchId);
    void mapClosed();

private:
    AppScope &m_scope;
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
