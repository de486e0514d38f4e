#pragma once
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace velquarin {

class Preferences;

// The records the till kept for later (tickets, claims, reports, a
// payment's owed steps, a closing's create) that did not read, as their
// stores set them aside: each store moves such a record, as it was, to its
// aside key (setAsideUnreadable: `<store key>_unreadable`; a payment's owed
// steps to `payment_unreadable_owed_steps_<key>`) and acts on it in no way.
//
// This is the one place that names them: at every start (nameAll) and at
// once when a store sets one aside while the till runs, each aside key as
// one warning, until the waiter marks it seen (markSeen). Only that removes
// what was named from the store; a record set aside after the warning was
// named stays and is named again. A till ended before the waiter read the
// warning names it at its next start.
class SetAsideRecords : public QObject {
    Q_OBJECT
public:
    explicit SetAsideRecords(Preferences &store, QObject *parent = nullptr);

    // A key of the preferences store that holds set-aside records.
    static bool isAsideKey(const QString &key);
    // The kept warning's key for the records of `asideKey`, and back.
    static QString warningKey(const QString &asideKey);
    static std::optional<QString> asideKeyOfWarning(const QString &warningKey);
    // What the waiter reads for the records kept under `asideKey` as
    // `stored`: what may be missing, where to look, and the units the text
    // still shows, if any.
    static QString wordsFor(const QString &asideKey, const QString &stored);

    struct Named {
        QString asideKey;
        QString text;
    };
    // Every aside key holding something, with its words.
    QList<Named> current() const;

    // Names every aside key (at each start); a key named already in this
    // run is named again only when what it holds changed.
    void nameAll();
    // The waiter saw the warning of `asideKey`: what it named is removed
    // from the store; records set aside since are named anew.
    void markSeen(const QString &asideKey);

signals:
    // One warning per aside key; a later one for the same key replaces it.
    void named(const QString &asideKey, const QString &text);

private:
    void name(const QString &asideKey);

    Preferences &m_store;
    bool m_naming = false;  // nameAll ran: a store's new set-aside is named at once
    QHash<QString, QString> m_named;  // aside key → the stored text as named
};

}  // namespace velquarin
