/*
 * Keeps typed values in an INI file through QSettings. Each setter passes through write(), which
 * escapes the key, puts a kind letter before the value and emits changed(); each typed getter
 * passes through raw(), which undoes this and answers nothing when the kind differs.
 * unreadableText() covers the entries raw() refuses as text, so that a caller can still save what
 * the file holds.
 */
#include "utils/preferences.h"

#include <QDebug>
#include <QStandardPaths>
#include <QDir>

namespace velquarin {
namespace {
// QSettings treats "/" and "\" as group separators; "%" is escaped so the
// mapping is reversible.
QString encodeKey(const QString &key)
{
    QString out;
    out.reserve(key.size());
    for (const QChar c : key) {
        if (c == u'%')
            out += QStringLiteral("%25");
        else if (c == u'/')
            out += QStringLiteral("%2F");
        else if (c == u'\\')
            out += QStringLiteral("%5C");
        else
            out += c;
    }
    return out;
}

QString decodeKey(const QString &stored)
{
    QString out;
    out.reserve(stored.size());
    // One pass from left to right, so an unescaped "%" is not read again: the key "a%2Fb" is
    // stored as "a%252Fb" and comes back as "a%2Fb", not "a/b".
    for (qsizetype i = 0; i < stored.size(); ++i) {
        if (stored[i] == u'%' && i + 2 < stored.size()) {
            const auto code = QStringView(stored).mid(i + 1, 2);
            if (code == u"25") { out += u'%'; i += 2; continue; }
            if (code == u"2F") { out += u'/'; i += 2; continue; }
            if (code == u"5C") { out += u'\\'; i += 2; continue; }
        }
        out += stored[i];
    }
    return out;
}
}  // namespace

std::unique_ptr<Preferences> Preferences::openDefault(QObject *parent)
{
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    QDir().mkpath(dir);
    return std::make_unique<Preferences>(dir + QStringLiteral("/preferences.ini"), parent);
}

Preferences::Preferences(const QString &iniPath, QObject *parent)
    : QObject(parent), m_settings(iniPath, QSettings::IniFormat)
{
}

// Stored form: one kind letter, ':' and the value ("s:text", "i:42", "b:1").
std::optional<QString> Preferences::raw(const QString &key, QChar kind) const
{
    const QVariant v = m_settings.value(encodeKey(key));
    if (!v.isValid())
        return std::nullopt;
    const QString s = v.toString();
    // Two characters are enough: "s:" is an empty text that was stored, not a missing value.
    if (s.size() < 2 || s[0] != kind || s[1] != u':')
        return std::nullopt;
    return s.mid(2);
}

void Preferences::write(const QString &key, QChar kind, const QString &value)
{
    // The value is set before the signal, so a slot reading the key gets the new one. The signal
    // also comes when the value is unchanged.
    m_settings.setValue(encodeKey(key), QString(kind) + u':' + value);
    emit changed(key);
}

std::optional<QString> Preferences::getString(const QString &key) const { return raw(key, u's'); }

std::optional<QString> Preferences::unreadableText(const QString &key) const
{
    const QString name = encodeKey(key);
    // An integer or flag entry counts as unreadable here too, and comes back with its mark, as
    // "i:42".
    if (!m_settings.contains(name) || raw(key, u's'))
        return std::nullopt;
    const QVariant v = m_settings.value(name);
    // Must come before toString(), which gives an empty string for a list of several parts.
    if (v.typeId() == QMetaType::QStringList)
        return v.toStringList().join(u',');
    if (const QString text = v.toString(); !text.isEmpty())
        return text;
    // An empty value or a type without a text form still yields a non-empty description, so the
    // caller can tell it from an absent key.
    QString described;
    QDebug(&described) << v;
    return described;
}

std::optional<qint64> Preferences::getInt(const QString &key) const
{
    const auto s = raw(key, u'i');
    if (!s)
        return std::nullopt;
    bool ok = false;
    const qint64 v = s->toLongLong(&ok);
    // A damaged number such as "i:4x" reads as no value, not as 0.
    return ok ? std::optional<qint64>(v) : std::nullopt;
}

std::optional<bool> Preferences::getBool(const QString &key) const
{
    const auto s = raw(key, u'b');
    if (!s)
        return std::nullopt;
    return *s == u"1";
}

void Preferences::setString(const QString &key, const QString &value) { write(key, u's', value); }
void Preferences::setInt(const QString &key, qint64 value) { write(key, u'i', QString::number(value)); }
void Preferences::setBool(const QString &key, bool value) { write(key, u'b', value ? QStringLiteral("1") : QStringLiteral("0")); }

bool Preferences::containsKey(const QString &key) const { return m_settings.contains(encodeKey(key)); }

QStringList Preferences::keys() const
{
    QStringList out;
    for (const auto &k : m_settings.allKeys())
        out << decodeKey(k);
    return out;
}

void Preferences::remove(const QString &key)
{
    m_settings.remove(encodeKey(key));
    emit changed(key);
}

void Preferences::clear()
{
    // The names are collected first, because after clear() there is nothing left to list for the
    // signals.
    const auto all = keys();
    m_settings.clear();
    for (const auto &k : all)
        emit changed(k);
}

}  // namespace velquarin
