#pragma once
#include <QString>
#include <QStringList>

namespace velquarin::test {

// Collects every log line as "[Category] message" while it lives.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    QStringList lines() const;
    bool contains(const QString &text) const;  // some line contains text
    QString joined() const { return lines().join(u'\n'); }
    void clear();
};

}  // namespace velquarin::test
