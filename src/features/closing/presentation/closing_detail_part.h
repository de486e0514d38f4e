#pragma once
// Detail mode of the day-closing screen: every figure of the stored closing
// the screen shows. ClosingScreen.qml declares it over the screen
// (`screen: closing`); the screen picks and loads the closing, this part
// shows it.
#include "closing/presentation/closing_screen_state.h"

#include "screen/screen_part.h"

#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace velquarin {

class ClosingDetailPart : public QObject, public velquarin::ScreenPart {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(velquarin::ClosingScreenState *screen READ screen WRITE setScreen NOTIFY screenChanged)
    Q_PROPERTY(Status status READ status NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    Q_PROPERTY(QVariantList sections READ sections NOTIFY changed)
public:
    enum class Status { Loading, Error, Data };
    Q_ENUM(Status)

    explicit ClosingDetailPart(QObject *parent = nullptr) : QObject(parent), ScreenPart(this) {}

    ClosingScreenState *screen() const { return host<ClosingScreenState>(); }
    void setScreen(ClosingScreenState *screen);

    Status status() const;
    QString error() const;
    QVariantList sections() const;

protected:
    void refresh() override { emit changed(); }

signals:
    void screenChanged();
    void changed();
};

}  // namespace velquarin
