/*
 * Collects Qt log messages in one process-wide list, guarded by a mutex because messages may come
 * from several threads. The first live LogCapture installs the handler and the last one restores
 * the previous handler; captures that overlap share the same lines.
 */
#include "support/log_capture.h"

#include <QLoggingCategory>
#include <QMutex>
#include <QtGlobal>

namespace velquarin::test {
namespace {
QMutex g_mutex;
QStringList g_lines;
QtMessageHandler g_previous = nullptr;
int g_active = 0;

void handler(QtMsgType type, const QMessageLogContext &ctx, const QString &msg)
{
    {
        // The lock ends with this block, before the previous handler is called, so the mutex is
        // not held while foreign code runs.
        QMutexLocker lock(&g_mutex);
        const QString cat = QString::fromLatin1(ctx.category ? ctx.category : "default");
        g_lines << (cat == u"default" ? msg : QStringLiteral("[%1] %2").arg(cat, msg));
    }
    if (g_previous && qEnvironmentVariableIsSet("VQ_TEST_VERBOSE"))
        g_previous(type, ctx, msg);
}
}  // namespace

LogCapture::LogCapture()
{
    QMutexLocker lock(&g_mutex);
    // Only the outermost capture starts with an empty list; a nested one also sees the lines
    // gathered before it.
    if (g_active++ == 0) {
        g_lines.clear();
        g_previous = qInstallMessageHandler(handler);
    }
}

LogCapture::~LogCapture()
{
    QMutexLocker lock(&g_mutex);
    if (--g_active == 0)
        qInstallMessageHandler(g_previous);
}

QStringList LogCapture::lines() const
{
    QMutexLocker lock(&g_mutex);
    return g_lines;
}

bool LogCapture::contains(const QString &text) const
{
    for (const auto &l : lines()) {
        if (l.contains(text))
            return true;
    }
    return false;
}

void LogCapture::clear()
{
    QMutexLocker lock(&g_mutex);
    g_lines.clear();
}

DebugLogging::DebugLogging(const QStringList &categories)
{
    QString rules;
    for (const auto &c : categories)
        rules += c + QStringLiteral(".debug=true\n");
    // Each call replaces the whole rule set, so a second DebugLogging displaces the categories of
    // the first.
    QLoggingCategory::setFilterRules(rules);
}

DebugLogging::~DebugLogging() { QLoggingCategory::setFilterRules(QString()); }
}  // namespace velquarin::test
