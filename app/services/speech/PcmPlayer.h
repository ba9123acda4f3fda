#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <memory>

// Plays signed 16-bit mono samples as they arrive (the system voices write
// them while they synthesise). Abstract so tests can play on a virtual clock.
class PcmPlayer : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // Opens the output for a new utterance at this sample rate.
    virtual void start(int sampleRate) = 0;
    virtual void write(const QByteArray &samples) = 0;
    // No more samples come: `drained` follows once everything written has played.
    virtual void finish() = 0;
    // Drops what is queued and closes the output; no `drained`.
    virtual void stop() = 0;
    // Samples heard so far in this utterance.
    virtual qint64 playedSamples() const = 0;

Q_SIGNALS:
    void drained();
    void failed(const QString &message);
};

// The real player: a QAudioSink on the default output device, fed in push mode.
class AudioSinkPcmPlayer : public PcmPlayer
{
    Q_OBJECT
public:
    explicit AudioSinkPcmPlayer(QObject *parent = nullptr);
    ~AudioSinkPcmPlayer() override;

    void start(int sampleRate) override;
    void write(const QByteArray &samples) override;
    void finish() override;
    void stop() override;
    qint64 playedSamples() const override;

    // Whether there is an output device to play on (the media module is
    // loaded for the answer).
    static bool outputAvailable();

private:
    void pump();

    struct Private;
    std::unique_ptr<Private> d;
};
