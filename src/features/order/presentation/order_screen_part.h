#pragma once
// The base of a screen part of the order screen: one concern (a panel, the
// dialogs, the header) with the state its view shows and the actions it
// offers.
//
// Rule: a part owns only its own view state (a choice, a list model); what
// the whole screen shares lives in the OrderSession it is given. QML
// declares the part in OrderScreen.qml and wires it by property
// (`session: orderState.session`); a test sets the session of a part built
// alone. Before a session is set the part shows nothing and does nothing.
#include "order/presentation/order_session.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

namespace velquarin {

class OrderScreenPart : public QObject {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(velquarin::OrderSession *session READ session WRITE setSession NOTIFY sessionChanged)
public:
    explicit OrderScreenPart(QObject *parent = nullptr) : QObject(parent) {}

    OrderSession *session() const { return m_session; }
    void setSession(OrderSession *session)
    {
        if (session == m_session)
            return;
        if (m_session)
            disconnect(m_session, nullptr, this, nullptr);
        m_session = session;
        if (m_session)
            connectSession(*m_session);
        emit sessionChanged();
        refresh();
    }

signals:
    void sessionChanged();

protected:
    // Connects to the session's signals the part follows.
    virtual void connectSession(OrderSession &session) = 0;
    // Brings the part's own state up to date with the session (or empties it).
    virtual void refresh() {}

private:
    QPointer<OrderSession> m_session;
};

}  // namespace velquarin
