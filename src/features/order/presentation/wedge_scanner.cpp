#include "order/presentation/wedge_scanner.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QQuickItem>
#include <QQuickWindow>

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
    const bool first = !m_lastKeyAt;
    const qint64 gap = first ? 0 : atMs - *m_lastKeyAt;
    m_lastKeyAt = atMs;
    const bool inBurst = !first && gap >= 0 && gap <= kMaxGap.count();

    if (key == Key::Enter || key == Key::Tab) {
        const QString code = m_buffer;
        const bool scan = inBurst && !m_spoiled && code.size() >= kMinLength;
        m_buffer.clear();
        m_spoiled = false;
        if (!scan)
            return {};
        return {true, false, code};
    }
    if (!inBurst && (key == Key::Other || isCodeCharacter(text))) {
        // A scanner starts after a pause: when the key before came within
        // a person's typing pace, the burst goes on their typing ("ohne Z"
        // and then "itrone" fast), and what they typed is theirs.
        const bool afterPause = first || gap < 0 || gap >= kQuietBefore.count();
        m_buffer = key == Key::Other ? QString() : text;
        m_spoiled = !afterPause;
        return {false, true, std::nullopt};
    }
    if (key == Key::Other)
        return {};
    if (!isCodeCharacter(text)) {
        // "9001.234": the dot went to the field, so the rest is no code.
        m_buffer.clear();
        m_spoiled = true;
        return {};
    }
    if (!m_spoiled)
        m_buffer += text;
    return {};
}

WedgeScanFilter::WedgeScanFilter(QObject *parent) : QObject(parent) {}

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

bool WedgeScanFilter::isInPopup(const QQuickItem *item)
{
    for (; item; item = item->parentItem()) {
        if (item->inherits("QQuickPopupItem"))
            return true;
    }
    return false;
}

namespace {
bool isTextField(const QQuickItem *item)
{
    const QMetaObject *meta = item ? item->metaObject() : nullptr;
    return meta && meta->indexOfProperty("text") >= 0 && meta->indexOfProperty("cursorPosition") >= 0 &&
           !item->property("readOnly").toBool();
}
}  // namespace

void WedgeScanFilter::restore(QQuickItem *focus, const QString &code)
{
    const auto before = std::exchange(m_beforeBurst, std::nullopt);
    if (!before || !before->item || before->item != focus)
        return;
    // Only the burst's own characters are taken out: a field that holds
    // anything else (a selection the burst replaced, a character the field
    // refused) keeps its text.
    const QString typed = before->text.left(before->cursorPosition) + code + before->text.mid(before->cursorPosition);
    if (focus->property("text").toString() != typed)
        return;
    focus->setProperty("text", before->text);
    focus->setProperty("cursorPosition", before->cursorPosition);
}

namespace {
// Events made without a keyboard time stamp (0) are timed when handled.
qint64 keyTime(const QKeyEvent &event)
{
    static const QElapsedTimer started = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return event.timestamp() != 0 ? qint64(event.timestamp()) : started.elapsed();
}
}  // namespace

bool WedgeScanFilter::handleKey(const QKeyEvent &event, QQuickItem *focus)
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
    const auto outcome = m_detector.keyDown(key, event.text(), keyTime(event));
    if (outcome.burstStarts) {
        m_beforeBurst.reset();
        if (isTextField(focus))
            m_beforeBurst = FieldState{focus, focus->property("text").toString(), focus->property("cursorPosition").toInt()};
    }
    if (outcome.code) {
        restore(focus, *outcome.code);
        if (isInPopup(focus))
            emit scanIgnored();
        else
            emit scanned(*outcome.code);
    }
    return outcome.consumed;
}

bool WedgeScanFilter::eventFilter(QObject *watched, QEvent *event)
{
    // A window hands its key events on to the focused item, which passes
    // this filter a second time: judge each key once, at the window.
    if (event->type() == QEvent::KeyPress && qobject_cast<QWindow *>(watched)) {
        auto *quick = qobject_cast<QQuickWindow *>(watched);
        return handleKey(*static_cast<QKeyEvent *>(event), quick ? quick->activeFocusItem() : nullptr);
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace velquarin
