#pragma once
#include "platform/notification_sound.h"
#include "providers/app_context.h"

#include <QStringList>

#include <memory>
#include <optional>

namespace velquarin::test {

// What the app asked of its notification sounds, in order: "stop" and
// "play <asset>". With `failWith` set, every play reports that error.
struct SoundLog {
    QStringList calls;
    std::optional<QString> failWith;
    int plays() const { return int(calls.filter(QStringLiteral("play ")).size()); }
};

class RecordingNotificationSound : public NotificationSound {
public:
    explicit RecordingNotificationSound(std::shared_ptr<SoundLog> log) : m_log(std::move(log)) {}
    void stop() override { m_log->calls << QStringLiteral("stop"); }
    void play(const QString &asset) override
    {
        m_log->calls << QStringLiteral("play ") + asset;
        if (m_log->failWith)
            emit failed(*m_log->failWith);
    }

private:
    std::shared_ptr<SoundLog> m_log;
};

// Every sound the context makes from now on records into the returned log.
inline std::shared_ptr<SoundLog> recordSounds(AppContext &context)
{
    auto log = std::make_shared<SoundLog>();
    context.setNotificationSoundFactory([log] { return std::make_unique<RecordingNotificationSound>(log); });
    return log;
}

}  // namespace velquarin::test
