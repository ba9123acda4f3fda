/*
 * Plays clips through a back-end player that is created by the first load to get that far and
 * reused for later files. Until then the controls do nothing and the queries answer false or 0.
 * The back-end reports through callbacks, which are passed on as this object's signals.
 */
#include "AudioClipPlayer.h"

#include "services/media/lazy/MediaModule.h"
#include "utils/LazyModule.h"

#include <QFileInfo>

struct MediaClipPlayer::Private {
    // Made on first load: constructing the media back-end starts the sound
    // server connection, which an idle app should not hold (and the module
    // that carries Qt Multimedia is loaded then too).
    std::unique_ptr<MediaModule::ClipPlayer> player;
};

MediaClipPlayer::MediaClipPlayer(QObject *parent) : AudioClipPlayer(parent), d(std::make_unique<Private>()) {}

MediaClipPlayer::~MediaClipPlayer()
{
    if (d->player) d->player->stop();
}

bool MediaClipPlayer::load(const QString &path, QString *error)
{
    // Tested before the module is asked for, so a wrong path or a folder fails without loading the
    // media back-end.
    if (!QFileInfo(path).isFile()) {
        if (error) *error = QStringLiteral("Audio file not found: %1").arg(path);
        return false;
    }
    // The player stays null when the module is unavailable, so a later load tries again.
    if (!d->player) {
        QString why;
        const MediaModule *media = ModuleLoader::shared().interface<MediaModule>(&why);
        if (!media) {
            if (error) *error = QStringLiteral("Audio cannot be played: ") + why;
            return false;
        }
        // Wired once for the player's whole life, not per file. The callbacks hold `this`, and the
        // player is owned by this object's private data.
        MediaModule::ClipPlayer::Events events;
        events.started = [this] { Q_EMIT started(); };
        events.positionChanged = [this](qint64 ms) { Q_EMIT positionChanged(ms); };
        events.durationChanged = [this](qint64 ms) { Q_EMIT durationChanged(ms); };
        events.completed = [this] { Q_EMIT completed(); };
        events.failed = [this](const QString &message) { Q_EMIT failed(message); };
        d->player = media->createClipPlayer(std::move(events));
    }
    // True means the file was handed over, not that it can be decoded; that trouble is reported
    // through failed().
    d->player->setSource(path);
    return true;
}

void MediaClipPlayer::play()
{
    if (d->player) d->player->play();
}

void MediaClipPlayer::pause()
{
    if (d->player) d->player->pause();
}

void MediaClipPlayer::seek(qint64 positionMs)
{
    if (d->player) d->player->seek(positionMs);
}

void MediaClipPlayer::stop()
{
    if (d->player) d->player->stop();
}

bool MediaClipPlayer::isPlaying() const
{
    return d->player && d->player->isPlaying();
}

qint64 MediaClipPlayer::positionMs() const
{
    return d->player ? d->player->positionMs() : 0;
}

qint64 MediaClipPlayer::durationMs() const
{
    return d->player ? d->player->durationMs() : 0;
}
