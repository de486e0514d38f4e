#pragma once
#include <QObject>
#include <QSettings>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace velquarin {

// The device's key-value store (server URL, sign-in keys, device settings,
// working keys). Keys are used exactly as the callers name them, any
// character allowed ("/" included): they are escaped before they reach
// QSettings, which would otherwise read "/" as a group separator.
//
// Values keep their kind (text, integer, flag): reading a key with the wrong
// getter answers "no value", as a typed key-value store does.
class Preferences : public QObject {
    Q_OBJECT
public:
    // The device's store in the user's configuration folder.
    static std::unique_ptr<Preferences> openDefault(QObject *parent = nullptr);
    // A store in the given INI file (tests use a temporary file).
    explicit Preferences(const QString &iniPath, QObject *parent = nullptr);

    std::optional<QString> getString(const QString &key) const;
    std::optional<qint64> getInt(const QString &key) const;
    std::optional<bool> getBool(const QString &key) const;
    // What the file holds under `key` when it is no text as setString wrote
    // it, so that it can be set aside as it is: a line that lost its quotes
    // (QSettings reads it as a list: its parts joined by ","), one whose kind
    // mark changed or that was emptied (its text whole), a value of another
    // type (as Qt describes it). None when the key is absent or holds a text.
    std::optional<QString> unreadableText(const QString &key) const;

    void setString(const QString &key, const QString &value);
    void setInt(const QString &key, qint64 value);
    void setBool(const QString &key, bool value);

    bool containsKey(const QString &key) const;
    QStringList keys() const;
    void remove(const QString &key);
    void clear();

    QString fileName() const { return m_settings.fileName(); }
    // Writes pending changes to disk now; false when the file could not be
    // written (the changes stay in memory only).
    bool sync()
    {
        m_settings.sync();
        return m_settings.status() == QSettings::NoError;
    }
    // The last write to disk (sync() or the store's own deferred write) failed.
    bool writeFailed() const { return m_settings.status() != QSettings::NoError; }

signals:
    void changed(const QString &key);

private:
    std::optional<QString> raw(const QString &key, QChar kind) const;
    void write(const QString &key, QChar kind, const QString &value);

    mutable QSettings m_settings;
};

}  // namespace velquarin
