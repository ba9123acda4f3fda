#include "AudioClipPlayer.h"

#include <QAudioOutput>
#include <QFileInfo>
#include <QMediaPlayer>
#include <QUrl>

struct MediaClipPlayer::Private {
    // Created on first load: constructing the media back-end starts the
    // sound server connection, which an idle app should not hold.
    std::unique_ptr<QAudioOutput> output;
    std::unique_ptr<QMediaPlayer> player;
};

MediaClipPlayer::MediaClipPlayer(QObject *parent) : AudioClipPlayer(parent), d(std::make_unique<Private>()) {}

MediaClipPlayer::~MediaClipPlayer()
{
    if (d->player) d->player->stop();
}

bool MediaClipPlayer::load(const QString &path, QString *error)
{
    if (!QFileInfo(path).isFile()) {
        if (error) *error = QStringLiteral("Audio file not found: %1").arg(path);
        return false;
    }
    if (!d->player) {
        d->output = std::make_unique<QAudioOutput>();
        d->player = std::make_unique<QMediaPlayer>();
        d->player->setAudioOutput(d->output.get());
        connect(d->player.get(), &QMediaPlayer::positionChanged, this, &AudioClipPlayer::positionChanged);
        connect(d->player.get(), &QMediaPlayer::durationChanged, this, &AudioClipPlayer::durationChanged);
        connect(d->player.get(), &QMediaPlayer::playbackStateChanged, this, [this](QMediaPlayer::PlaybackState s) {
            if (s == QMediaPlayer::PlayingState) Q_EMIT started();
        });
        connect(d->player.get(), &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus s) {
            if (s == QMediaPlayer::EndOfMedia)
                Q_EMIT completed();
            else if (s == QMediaPlayer::InvalidMedia)
                Q_EMIT failed(d->player->errorString());
        });
        connect(d->player.get(), &QMediaPlayer::errorOccurred, this,
                [this](QMediaPlayer::Error, const QString &message) { Q_EMIT failed(message); });
    }
    d->player->setSource(QUrl::fromLocalFile(path));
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
    if (d->player) d->player->setPosition(positionMs);
}

void MediaClipPlayer::stop()
{
    if (d->player) d->player->stop();
}

bool MediaClipPlayer::isPlaying() const
{
    return d->player && d->player->playbackState() == QMediaPlayer::PlayingState;
}

qint64 MediaClipPlayer::positionMs() const
{
    return d->player ? d->player->position() : 0;
}

qint64 MediaClipPlayer::durationMs() const
{
    return d->player ? d->player->duration() : 0;
}
