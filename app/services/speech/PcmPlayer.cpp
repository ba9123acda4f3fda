/*
 * Queues samples in memory and feeds them to the output device in portions, as fast as the device
 * makes room. write() and finish() each try a transfer at once, and a timer repeats it while the
 * output is open. An utterance runs start(), any number of write() calls, then finish(); start()
 * clears the queue, so samples written before it are lost. An open speaker is the sign of a
 * running utterance, and without one pump() does nothing.
 */
#include "PcmPlayer.h"

#include "l10n/L10nText.h"
#include "services/media/lazy/MediaModule.h"
#include "utils/LazyModule.h"

#include <QTimer>

struct AudioSinkPcmPlayer::Private {
    // Open between a successful start() and stop().
    std::unique_ptr<MediaModule::Speaker> speaker;
    // Bytes the device has not yet accepted; the front is removed as they are handed over.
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

// Defined here because unique_ptr needs the complete Private type to delete it.
AudioSinkPcmPlayer::~AudioSinkPcmPlayer() = default;

void AudioSinkPcmPlayer::start(int sampleRate)
{
    stop();
    // Qt Multimedia comes with the module, loaded by the first utterance.
    QString why;
    const MediaModule *media = ModuleLoader::shared().interface<MediaModule>(&why);
    if (!media) {
        Q_EMIT failed(QStringLiteral("The audio output could not be opened: ") + why);
        return;
    }
    d->sampleRate = sampleRate;
    auto speaker = media->createSpeaker();
    QString error;
    if (!speaker->open(sampleRate, &error)) {
        // The module's texts are English; the one a user meets most is worded in their language.
        Q_EMIT failed(error == QLatin1String(MediaModule::kNoOutputDevice) ? l10nText("audioNoOutputDevice") : error);
        return;
    }
    // Stored after open() has succeeded, so a failed start leaves no speaker and playedSamples()
    // stays 0.
    d->speaker = std::move(speaker);
    d->pumpTimer.start();
}

bool AudioSinkPcmPlayer::outputAvailable()
{
    QString why;
    const MediaModule *media = ModuleLoader::shared().interface<MediaModule>(&why);
    return media && media->hasSpeaker();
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
    d->speaker.reset();
}

qint64 AudioSinkPcmPlayer::playedSamples() const
{
    if (!d->speaker || d->sampleRate <= 0) return 0;
    // Multiplied before dividing to keep the fraction of a second: 500000 µs at 24000 Hz gives
    // 12000 samples.
    return d->speaker->processedUSecs() * d->sampleRate / 1000000;
}

void AudioSinkPcmPlayer::pump()
{
    if (!d->speaker) return;
    if (d->speaker->broken()) {
        // Closed before the signal, so a slot may call start() for a new utterance without this
        // call undoing it.
        stop();
        Q_EMIT failed(QStringLiteral("Audio output failed"));
        return;
    }
    while (!d->pending.isEmpty()) {
        // Rounded down to whole 16-bit samples: room for 1001 bytes counts as 1000, and a single
        // free byte as none.
        const qint64 room = d->speaker->bytesFree() & ~qint64(1);
        if (room <= 0) break;
        const qint64 written = d->speaker->write(d->pending.constData(), qMin<qint64>(room, d->pending.size()));
        if (written <= 0) break;
        d->pending.remove(0, written);
    }
    // Everything handed over and the device ran dry: the utterance has been heard.
    if (d->finishing && d->pending.isEmpty() && d->speaker->idle()) {
        stop();
        Q_EMIT drained();
    }
}
