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

// Switches on the debug lines of the named categories while it lives (whole
// request and answer bodies are logged at debug level).
class DebugLogging {
public:
    explicit DebugLogging(const QStringList &categories);
    ~DebugLogging();
};

}  // namespace velquarin::test
