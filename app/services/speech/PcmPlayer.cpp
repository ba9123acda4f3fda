#include "PcmPlayer.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QIODevice>
#include <QMediaDevices>
#include <QTimer>

struct AudioSinkPcmPlayer::Private {
    std::unique_ptr<QAudioSink> sink;
    QIODevice *io = nullptr;
    QByteArray pending;
    QTimer pumpTimer;
    int sampleRate = 0;
    bool finishing = false;
};

AudioSinkPcmPlayer::AudioSinkPcmPlayer(QObject *parent) : PcmPlayer(parent), d(std::make_unique<Private>())
{
    d->pumpTimer.setInterval(10);
    connect(&d->pumpTimer, &QTimer::timeout, this, &AudioSinkPcmPlayer::pump);
}

AudioSinkPcmPlayer::~AudioSinkPcmPlayer()
{
    if (d->sink) d->sink->stop();
}

void AudioSinkPcmPlayer::start(int sampleRate)
{
    stop();
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull()) {
        Q_EMIT failed(QStringLiteral("No audio output device"));
        return;
    }
    QAudioFormat format;
    format.setSampleRate(sampleRate);
    format.setChannelCount(1);
    format.setSampleFormat(QAudioFormat::Int16);
    d->sampleRate = sampleRate;
    d->sink = std::make_unique<QAudioSink>(device, format);
    d->io = d->sink->start();
    if (!d->io) {
        d->sink.reset();
        Q_EMIT failed(QStringLiteral("The audio output could not be opened"));
        return;
    }
    d->pumpTimer.start();
}

void AudioSinkPcmPlayer::write(const QByteArray &samples)
{
    d->pending.append(samples);
    pump();
}

void AudioSinkPcmPlayer::finish()
{
    d->finishing = true;
    pump();
}

void AudioSinkPcmPlayer::stop()
{
    d->pumpTimer.stop();
    d->pending.clear();
    d->finishing = false;
    d->io = nullptr;
    if (d->sink) {
        d->sink->stop();
        d->sink.reset();
    }
}

qint64 AudioSinkPcmPlayer::playedSamples() const
{
    if (!d->sink || d->sampleRate <= 0) return 0;
    return d->sink->processedUSecs() * d->sampleRate / 1000000;
}

void AudioSinkPcmPlayer::pump()
{
    if (!d->sink || !d->io) return;
    if (d->sink->error() != QAudio::NoError && d->sink->error() != QAudio::UnderrunError) {
        stop();
        Q_EMIT failed(QStringLiteral("Audio output failed"));
        return;
    }
    while (!d->pending.isEmpty()) {
        const qint64 room = d->sink->bytesFree() & ~qint64(1);
        if (room <= 0) break;
        const qint64 written = d->io->write(d->pending.constData(), qMin<qint64>(room, d->pending.size()));
        if (written <= 0) break;
        d->pending.remove(0, written);
    }
    // Everything handed over and the device ran dry: the utterance has been heard.
    if (d->finishing && d->pending.isEmpty() && d->sink->state() == QAudio::IdleState) {
        stop();
        Q_EMIT drained();
    }
}
