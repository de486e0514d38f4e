#pragma once
// Readable gtest output for Qt values.
#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <ostream>

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QByteArray &b, std::ostream *os) { *os << '"' << b.toStdString() << '"'; }
inline void PrintTo(const QStringList &l, std::ostream *os) { *os << '[' << l.join(QStringLiteral(", ")).toStdString() << ']'; }
inline void PrintTo(const QJsonObject &o, std::ostream *os) { *os << QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString(); }
inline void PrintTo(const QJsonArray &a, std::ostream *os) { *os << QJsonDocument(a).toJson(QJsonDocument::Compact).toStdString(); }
QT_END_NAMESPACE
