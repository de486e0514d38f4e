/*
 * Derives one dark flag from an environment override or else the palette's window colour, and
 * recomputes it from an application-wide event filter, signalling only when the answer changes.
 */
#include "theme/system_theme.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPalette>

namespace velquarin {

SystemTheme::SystemTheme(QObject *parent) : QObject(parent), m_dark(systemPrefersDark())
{
    if (qApp)
        qApp->installEventFilter(this);
}

bool SystemTheme::systemPrefersDark()
{
    const QByteArray forced = qgetenv("QT_QUICK_CONTROLS_MATERIAL_THEME").toLower();
    if (forced == "dark")
        return true;
    if (forced == "light")
        return false;
    const QColor window = QGuiApplication::palette().color(QPalette::Window);
    // Lightness runs from 0 to 255, so 127 counts as dark and 128 as light.
    return window.lightness() < 128;
}

bool SystemTheme::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == qApp &&
        (event->type() == QEvent::ApplicationPaletteChange || event->type() == QEvent::ThemeChange))
        update();
    // The event is only observed; returning true would stop its delivery.
    return false;
}

void SystemTheme::update()
{
    const bool dark = systemPrefersDark();
    if (dark != m_dark) {
        m_dark = dark;
        emit darkChanged();
    }
}

}  // namespace velquarin
