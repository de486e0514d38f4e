#include "platform/haptics.h"

#include <QApplication>
#include <QGuiApplication>

namespace velquarin {

void Haptics::heavyImpact()
{
    // beep() goes straight to the platform integration, which only exists
    // once a GUI application was created.
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        QApplication::beep();
}

}  // namespace velquarin
