#include "order/presentation/wedge_scanner.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QWindow>

namespace velquarin {

bool WedgeScanDetector::isCodeCharacter(const QString &text)
{
    if (text.size() != 1)
        return false;
    const QChar c = text.front();
    return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'-';
}

WedgeScanDetector::Outcome WedgeScanDetector::keyDown(Key key, const QString &text, qint64 atMs)
{
    // Every key-down counts for the gap, buffered or not.
    const std::optional<qint64> gap = m_lastKeyAt ? std::optional<qint64>(atMs - *m_lastKeyAt) : std::nullopt;
    m_lastKeyAt = atMs;

    if (key == Key::Enter || key == Key::Tab) {
        // A scanner set to end its codes with Tab would otherwise lose the
        // code: its characters were consumed and never reached a field.
        const QString code = m_buffer.trimmed();
        if (key == Key::Tab && code.size() < kMinLength)
            return {};
        m_buffer.clear();
        if (code.size() < kMinLength)
            return {};
        return {true, false, code};
    }
    if (key != Key::Character || !isCodeCharacter(text))
        return {};
    if (gap && *gap > kMaxGap.count())
        m_buffer.clear();
    m_buffer += text;
    if (m_buffer.size() < kMinLength)
        return {};
    return {true, m_buffer.size() == kMinLength, std::nullopt};
}

namespace {
qint64 monotonicMs()
{
    static QElapsedTimer timer = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return timer.elapsed();
}
}  // namespace

WedgeScanFilter::WedgeScanFilter(QObject *parent) : QObject(parent), m_now(monotonicMs) {}

WedgeScanFilter::~WedgeScanFilter() { remove(); }

void WedgeScanFilter::install()
{
    if (m_installed || !QCoreApplication::instance())
        return;
    QCoreApplication::instance()->installEventFilter(this);
    m_installed = true;
}

void WedgeScanFilter::remove()
{
    if (!m_installed)
        return;
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeEventFilter(this);
    m_installed = false;
}

bool WedgeScanFilter::handleKey(const QKeyEvent &event)
{
    if (m_suspended || event.type() != QEvent::KeyPress || event.isAutoRepeat())
        return false;
    WedgeScanDetector::Key key = WedgeScanDetector::Key::Character;
    if (event.key() == Qt::Key_Return || event.key() == Qt::Key_Enter)
        key = WedgeScanDetector::Key::Enter;
    else if (event.key() == Qt::Key_Tab)
        key = WedgeScanDetector::Key::Tab;
    else if (event.text().isEmpty())
        key = WedgeScanDetector::Key::Other;
    const auto outcome = m_detector.keyDown(key, event.text(), m_now());
    if (outcome.clearField)
        emit clearFieldRequested();
    if (outcome.code)
        emit scanned(*outcome.code);
    return outcome.consumed;
}

bool WedgeScanFilter::eventFilter(QObject *watched, QEvent *event)
{
    // A window hands its key events on to the focused item, which passes
    // this filter a second time: judge each key once, at the window.
    if (event->type() == QEvent::KeyPress && qobject_cast<QWindow *>(watched))
        return handleKey(*static_cast<QKeyEvent *>(event));
    return QObject::eventFilter(watched, event);
}

}  // namespace velquarin
