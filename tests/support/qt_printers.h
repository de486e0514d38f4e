/*
 * Makes gtest failure messages show Qt values as text. gtest finds PrintTo through the argument's
 * namespace, so the overloads sit in Qt's namespace and the enum template in velquarin.
 */
#pragma once
// Readable gtest output for Qt values.
#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaEnum>
#include <QString>
#include <QStringList>

#include <ostream>
#include <type_traits>

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QByteArray &b, std::ostream *os) { *os << '"' << b.toStdString() << '"'; }
inline void PrintTo(const QStringList &l, std::ostream *os) { *os << '[' << l.join(QStringLiteral(", ")).toStdString() << ']'; }
inline void PrintTo(const QJsonObject &o, std::ostream *os) { *os << QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString(); }
inline void PrintTo(const QJsonArray &a, std::ostream *os) { *os << QJsonDocument(a).toJson(QJsonDocument::Compact).toStdString(); }
QT_END_NAMESPACE

namespace velquarin {
// A Q_ENUM value by its name ("Checkout", not a byte dump).
template <typename E>
    requires std::is_enum_v<E> && requires(E e) { qt_getEnumMetaObject(e); }
// The constraint admits only enums registered with Qt's meta-object system; others keep gtest's
// default output.
void PrintTo(const E &value, std::ostream *os)
{
    // valueToKey gives null for a value without an enumerator, so an undeclared 7 prints as "?
    // (7)".
    const char *key = QMetaEnum::fromType<E>().valueToKey(int(value));
    *os << (key ? key : "?") << " (" << int(value) << ')';
}
}  // namespace velquarin
