#include "platform/share_sheet.h"

#include <QClipboard>
#include <QGuiApplication>

namespace velquarin {

bool ClipboardShareSheet::share(const QString &text, const QString &)
{
    QClipboard *clipboard = qobject_cast<QGuiApplication *>(QCoreApplication::instance())
                                ? QGuiApplication::clipboard()
                                : nullptr;
    if (!clipboard)
        return false;
    clipboard->setText(text);
    return true;
}

}  // namespace velquarin
