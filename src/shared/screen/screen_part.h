#pragma once
// A part of a screen: one concern (a panel, a card, a list, the dialogs)
// with the state its view shows and the actions it offers. The page
// declares the part beside the screen's shell and wires it by one property
// to its host — the shell itself (`screen: closing`), or what the shell
// shares with its parts (`core: checkoutState.core`, `session:
// orderState.session`, the table map's `core: screen.core`) — so each
// sub-view gets only its own part; a test points a part built alone at a
// host of its own. What the part uses of the
// app comes from its host (a `Uses` struct the shell fills), never from the
// app itself. Without a host the part shows nothing and does nothing.
//
// Every such part derives from ScreenPart beside its Qt base (a part may be
// a list model), offers its host as a typed property whose setter calls
// setHost(), and redraws in refresh().
#include <QObject>
#include <QPointer>

namespace velquarin {

class ScreenPart {
public:
    virtual ~ScreenPart() = default;
    ScreenPart(const ScreenPart &) = delete;
    ScreenPart &operator=(const ScreenPart &) = delete;

protected:
    // `self`: the part's own QObject.
    explicit ScreenPart(QObject *self) : m_self(self) {}

    // Points the part at its host, or at none: the old host's connections
    // to the part go, and a host that is destroyed first redraws the part
    // empty (the page's objects go in no set order). False when it already
    // was; the caller then connects to the new host and redraws.
    bool setHost(QObject *host)
    {
        if (m_host == host)
            return false;
        if (m_host)
            QObject::disconnect(m_host, nullptr, m_self, nullptr);
        m_host = host;
        if (host)
            QObject::connect(host, &QObject::destroyed, m_self, [this] { refresh(); });
        return true;
    }
    // The host as the type its property has; null without one.
    template <typename Host>
    Host *host() const
    {
        return static_cast<Host *>(m_host.data());
    }
    // Brings what the part shows up to date with its host (or empties it).
    virtual void refresh() = 0;

private:
    QObject *const m_self;
    QPointer<QObject> m_host;
};

}  // namespace velquarin
