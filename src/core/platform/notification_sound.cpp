/*
 * Plays a sound asset through Qt Multimedia and reports trouble by the failed signal. The first
 * play of an existing asset builds the player and its output, and later plays reuse both. Until
 * then stop() has nothing to do.
 */
#include "platform/notification_sound.h"

#include <QAudioOutput>
#include <QFile>
#include <QMediaPlayer>
#include <QUrl>

namespace velquarin {
namespace {

class MediaNotificationSound : public NotificationSound {
public:
    void stop() override
    {
        if (m_player)
            m_player->stop();
    }

    void play(const QString &asset) override
    {
        // The media backend cannot open a resource path itself: a missing
        // asset is reported here rather than as a backend-specific message.
        if (!QFile::exists(asset)) {
            emit failed(QStringLiteral("asset not found: %1").arg(asset));
            return;
        }
        ensurePlayer();
        // QMediaPlayer takes resources as qrc URLs, so ":/a.mp3" becomes "qrc:/a.mp3".
        const QUrl source = asset.startsWith(u':') ? QUrl(QStringLiteral("qrc") + asset) : QUrl::fromLocalFile(asset);
        if (m_player->source() != source)
            m_player->setSource(source);
        // Playing the same asset again keeps the loaded source, so it has to be rewound here.
        m_player->setPosition(0);
        m_player->play();
    }

private:
    void ensurePlayer()
    {
        if (m_player)
            return;
        // The player does not own its output; both are children of this object.
        m_output = new QAudioOutput(this);
        m_player = new QMediaPlayer(this);
        m_player->setAudioOutput(m_output);
        connect(m_player, &QMediaPlayer::errorOccurred, this, [this](QMediaPlayer::Error, const QString &text) {
            emit failed(text.isEmpty() ? QStringLiteral("unknown player error") : text);
        });
    }

    QMediaPlayer *m_player = nullptr;
    QAudioOutput *m_output = nullptr;
};

}  // namespace

std::unique_ptr<NotificationSound> makeMediaNotificationSound() { return std::make_unique<MediaNotificationSound>(); }

}  // namespace velquarin
