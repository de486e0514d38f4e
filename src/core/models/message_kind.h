#pragma once
#include <QObject>

namespace velquarin {

// What a short message tells the user. Screens and services say only the
// kind; the toast derives its colour and icon from it (Toasts::background,
// Toasts::icon), so no caller picks a colour.
struct Messages {
    Q_GADGET
public:
    enum class MessageKind { Success, Error, Info, Warning };
    Q_ENUM(MessageKind)
};

using MessageKind = Messages::MessageKind;

}  // namespace velquarin
