#pragma once
// How the QML module `Velquarin` shows the classes of the floors below it:
// the core library and the shared library hold no QML registrations of their
// own (neither knows the module), so each class QML names is declared here.
// A class QML sees names its base, and the types of its properties, with the
// namespace (`public velquarin::ScreenState`): Qt 6.4's type registrar does
// not look a name up in the class's namespace, and a base it cannot find
// leaves qmllint blind to every member the class inherits.
#include "models/message_kind.h"
#include "platform/image_picker.h"
#include "routing/router.h"
#include "screen/app_scope.h"
#include "screen/screen_state.h"
#include "theme/system_theme.h"
#include "toast/toasts.h"
#include "widgets/app_update_dialog.h"
#include "widgets/pin_entry.h"
#include "widgets/pos_sidebar_drawer_state.h"
#include "widgets/side_group_selection.h"

#include <QtQml/qqmlregistration.h>

namespace velquarin {

// The message kinds (MessageKind.Success, ...): the core library's holder of
// the enum, registered as a namespace of enums.
namespace MessageKindForeign {
Q_NAMESPACE
QML_FOREIGN_NAMESPACE(velquarin::Messages)
QML_NAMED_ELEMENT(MessageKind)
}  // namespace MessageKindForeign

struct RouterForeign {
    Q_GADGET
    QML_FOREIGN(velquarin::Router)
    QML_NAMED_ELEMENT(Router)
    QML_UNCREATABLE("The router belongs to the app scope")
};

struct ImagePickerForeign {
    Q_GADGET
    QML_FOREIGN(velquarin::ImagePicker)
    QML_NAMED_ELEMENT(ImagePicker)
    QML_UNCREATABLE("The image picker belongs to the app")
};

struct ImagePickRequestForeign {
    Q_GADGET
    QML_FOREIGN(velquarin::ImagePickRequest)
    QML_NAMED_ELEMENT(ImagePickRequest)
    QML_UNCREATABLE("Made by the image picker")
};

// The app scope of the engine (AppScope::install) as the singleton `App`.
struct AppScopeForeign {
    Q_GADGET
    QML_FOREIGN(velquarin::AppScope)
    QML_NAMED_ELEMENT(App)
    QML_SINGLETON
public:
    static AppScope *create(QQmlEngine *engine, QJSEngine *js) { return AppScope::create(engine, js); }
};

struct ScreenStateForeign {
    Q_GADGET
    QML_FOREIGN(velquarin::ScreenState)
    QML_ANONYMOUS
};

struct SystemThemeForeign {
    Q_GADGET
    QML_FOREIGN(velquarin::SystemTheme)
    QML_NAMED_ELEMENT(SystemTheme)
    QML_SINGLETON
};

struct ToastsForeign {
    Q_GADGET
    QML_FOREIGN(velquarin::Toasts)
    QML_NAMED_ELEMENT(Toasts)
    QML_UNCREATABLE("Toasts belong to the app scope")
};

struct SideGroupSelectionForeign {
    Q_GADGET
    QML_FOREIGN(velquarin::SideGroupSelection)
    QML_NAMED_ELEMENT(SideGroupSelection)
    QML_UNCREATABLE("Made by the order screen")
};

struct AppUpdateDialogStateForeign {
    Q_GADGET
    QML_FOREIGN(velquarin::AppUpdateDialogState)
    QML_NAMED_ELEMENT(AppUpdateDialogState)
    QML_UNCREATABLE("Created by the update prompt")
};

struct AppUpdatePromptForeign {
    Q_GADGET
    QML_FOREIGN(velquarin::AppUpdatePrompt)
    QML_NAMED_ELEMENT(AppUpdatePrompt)
    QML_UNCREATABLE("Belongs to the app scope")
};

struct PinEntryForeign {
    Q_GADGET
    QML_FOREIGN(velquarin::PinEntry)
    QML_NAMED_ELEMENT(PinEntry)
    QML_UNCREATABLE("Created by the PIN dialogs")
};

struct PosSidebarDrawerStateForeign {
    Q_GADGET
    QML_FOREIGN(velquarin::PosSidebarDrawerState)
    QML_NAMED_ELEMENT(PosSidebarDrawerState)
};

}  // namespace velquarin
