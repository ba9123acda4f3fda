/*
 * Records through a microphone object from a media module and sends each chunk on as a signal. The
 * same bytes gather in a buffer that a timer turns into a peak level and then empties, so a level
 * covers just the audio since the previous one. Stopping releases the microphone, and each start
 * makes a new one.
 */
#include "services/speech/AudioCapture.h"

#include "services/media/lazy/MediaModule.h"
#include "utils/LazyModule.h"

#include <QTimer>
#include <QtEndian>

#include <cmath>
#include <cstdlib>

double AudioCapture::peakDbfs(const QByteArray &pcm)
{
    int peak = 0;
    // The bound skips an odd byte at the end.
    for (qsizetype i = 0; i + 1 < pcm.size(); i += 2)
        peak = std::max(peak, std::abs(int(qFromLittleEndian<qint16>(pcm.constData() + i))));
    if (peak == 0) return -160.0;
    // A peak of 16384 gives about -6 dBFS.
    return 20.0 * std::log10(double(peak) / 32767.0);
}

struct MicrophoneCapture::Private {
    std::unique_ptr<MediaModule::Microphone> microphone;
    QTimer levelTimer;
    QByteArray sinceLevel;
};

MicrophoneCapture::MicrophoneCapture(QObject *parent) : AudioCapture(parent), d(std::make_unique<Private>())
{
    d->levelTimer.setInterval(kLevelIntervalMs);
    connect(&d->levelTimer, &QTimer::timeout, this, [this] {
        Q_EMIT amplitude(peakDbfs(d->sinceLevel));
        d->sinceLevel.clear();
    });
}

MicrophoneCapture::~MicrophoneCapture()
{
    // The microphone's callback holds `this`, so it is ended while the members still exist.
    stop();
}

bool MicrophoneCapture::start(QString *error)
{
    // A second start replaces the running capture.
    stop();
    // Qt Multimedia comes with the module, loaded by the first recording.
    QString why;
    const MediaModule *media = ModuleLoader::shared().interface<MediaModule>(&why);
    if (!media) {
        if (error) *error = QStringLiteral("The microphone could not be opened: ") + why;
        return false;
    }
    d->microphone = media->createMicrophone();
    const auto chunkRead = [this](const QByteArray &bytes) {
        d->sinceLevel.append(bytes);
        Q_EMIT chunk(bytes);
    };
    if (!d->microphone->start(kSampleRate, chunkRead, error)) {
        d->microphone.reset();
        return false;
    }
    d->levelTimer.start();
    return true;
}

void MicrophoneCapture::stop()
{
    d->levelTimer.stop();
    // Keeps old samples out of the next recording's first level.
    d->sinceLevel.clear();
    if (d->microphone) {
        d->microphone->stop();
        d->microphone.reset();
    }
}

bool MicrophoneCapture::isRecording() const
{
    return d->microphone && d->microphone->isRecording();
}
