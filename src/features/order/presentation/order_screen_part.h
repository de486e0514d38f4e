#pragma once
// The base of the order screen's parts (see screen/screen_part.h): the
// header, the catalogue, the direct sale, the cart and the dialogs.
//
// Rule: a part owns only its own view state (a choice, a list model); what
// the whole screen shares lives in the OrderSession, the parts' host. QML
// declares the part in OrderScreen.qml and wires it by property
// (`session: orderState.session`); a test sets the session of a part built
// alone. Before a session is set the part shows nothing and does nothing.
#include "order/presentation/order_session.h"

#include "screen/screen_part.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

namespace velquarin {

class OrderScreenPart : public QObject, public velquarin::ScreenPart {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(velquarin::OrderSession *session READ session WRITE setSession NOTIFY sessionChanged)
public:
    explicit OrderScreenPart(QObject *parent = nullptr) : QObject(parent), ScreenPart(this) {}

    OrderSession *session() const { return host<OrderSession>(); }
    void setSession(OrderSession *session)
    {
        if (!setHost(session))
            return;
        if (session)
            connectSession(*session);
        emit sessionChanged();
        refresh();
    }

signals:
    void sessionChanged();

protected:
    // Connects to the session's signals the part follows.
    virtual void connectSession(OrderSession &session) = 0;
    // Brings the part's own state up to date with the session (or empties it).
    void refresh() override {}
};

}  // namespace velquarin
