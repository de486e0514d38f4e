#pragma once
#include <QObject>
#include <QString>

#include <memory>

namespace velquarin {

// A short sound that draws the staff's attention (the kitchen monitor's
// ping for new work). play() returns at once; a sound that cannot be played
// (missing asset, no audio device, no decoder) reports `failed` and nothing
// else happens. Tests install a recording one (AppContext::setNotificationSoundFactory).
class NotificationSound : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Stops what is playing and rewinds to the start.
    virtual void stop() = 0;
    // Plays `asset` (a resource path such as ":/assets/sounds/ping.mp3").
    virtual void play(const QString &asset) = 0;

signals:
    void failed(const QString &error);
};

// The Qt Multimedia player (QMediaPlayer with a QAudioOutput), built on the
// first play so a screen that never pings opens no audio device.
std::unique_ptr<NotificationSound> makeMediaNotificationSound();

}  // namespace velquarin
