#pragma once
#include "models/ids.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <optional>

namespace velquarin {

class AppScope;
class ScreenState;

// What the till does while the table map of a branch is shown: when the
// map opens, the pre-order printer and the waiter-key reader start for the
// branch and a pending update is offered; when it closes, they stop. The
// map calls mapOpened() when it opens and mapClosed() when it goes.
//
// The waiter-key reader also runs while the staff selection of a branch is
// shown: pulling a key signs the waiter out and leads there, and the next
// waiter's key must sign in from there. Each screen that needs the reader
// holds it (holdKeyReader/releaseKeyReader); it stops when nobody has held
// it for a moment (a screen that replaces another opens after the old one
// closed: the port stays open between them, so no key is lost).
// While it is held, a key read shows "Angemeldet: <name>" or "Unbekannter
// Stift (<id>)". A pre-order ticket that did not print, or was cut short by
// the last quit, is named in a warning kept until tapped away.
class TableMapHooks : public QObject {
    Q_OBJECT
public:
    TableMapHooks(AppScope &scope, QObject *parent = nullptr);

    void mapOpened(ScreenState &map, const BranchId &branch);
    void mapClosed();

    // `holder`: the screen that needs the reader. The newest holder's branch
    // is the one read for.
    void holdKeyReader(const QObject *holder, const BranchId &branch);
    void releaseKeyReader(const QObject *holder);

private:
    void keyEvent();
    // A pre-order ticket the waiter must know of (kept until tapped away).
    void preOrderNotice(const QString &message, const QString &key);
    void stopKeyReaderIfUnheld();

    AppScope &m_scope;
    std::optional<BranchId> m_branch;  // the branch of the map last opened
    int m_openMaps = 0;
    QHash<const QObject *, BranchId> m_keyReaderHolders;
    bool m_listening = false;
    QTimer m_keyReaderStop;
    BranchId m_readerBranch;  // the branch the reader was last started for
};

}  // namespace velquarin
