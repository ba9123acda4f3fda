#pragma once

#include <QObject>
#include <QString>

#include <memory>

// Plays one audio file at a time (WAV, MP3 and whatever the media back-end
// decodes). Abstract so tests can drive playback on a virtual clock.
class AudioClipPlayer : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // Prepares the file; false with *error when it does not exist.
    virtual bool load(const QString &path, QString *error) = 0;
    virtual void play() = 0;
    virtual void pause() = 0;
    virtual void seek(qint64 positionMs) = 0;
    virtual void stop() = 0;
    virtual bool isPlaying() const = 0;
    virtual qint64 positionMs() const = 0;
    // 0 until the media back-end has read the file's length.
    virtual qint64 durationMs() const = 0;

Q_SIGNALS:
    void started();
    void positionChanged(qint64 positionMs);
    void durationChanged(qint64 durationMs);
    // The clip played to its end (not sent on stop()).
    void completed();
    // The clip could not be decoded or played.
    void failed(const QString &message);
};

// The real player: QMediaPlayer with a QAudioOutput on the default device.
class MediaClipPlayer : public AudioClipPlayer
{
    Q_OBJECT
public:
    explicit MediaClipPlayer(QObject *parent = nullptr);
    ~MediaClipPlayer() override;

    bool load(const QString &path, QString *error) override;
    void play() override;
    void pause() override;
    void seek(qint64 positionMs) override;
    void stop() override;
    bool isPlaying() const override;
    qint64 positionMs() const override;
    qint64 durationMs() const override;

private:
    struct Private;
    std::unique_ptr<Private> d;
};
