#include "services/speech/AudioCapture.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSource>
#include <QIODevice>
#include <QMediaDevices>
#include <QTimer>
#include <QtEndian>

#include <cmath>
#include <cstdlib>

double AudioCapture::peakDbfs(const QByteArray &pcm)
{
    int peak = 0;
    for (qsizetype i = 0; i + 1 < pcm.size(); i += 2)
        peak = std::max(peak, std::abs(int(qFromLittleEndian<qint16>(pcm.constData() + i))));
    if (peak == 0) return -160.0;
    return 20.0 * std::log10(double(peak) / 32767.0);
}

struct MicrophoneCapture::Private {
    std::unique_ptr<QAudioSource> source;
    QIODevice *device = nullptr;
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
    stop();
}

bool MicrophoneCapture::start(QString *error)
{
    stop();
    const QAudioDevice input = QMediaDevices::defaultAudioInput();
    if (input.isNull()) {
        if (error) *error = QStringLiteral("No microphone found");
        return false;
    }
    QAudioFormat format;
    format.setSampleRate(kSampleRate);
    format.setChannelCount(1);
    format.setSampleFormat(QAudioFormat::Int16);
    if (!input.isFormatSupported(format)) {
        if (error) *error = QStringLiteral("The microphone cannot record 16 kHz mono audio");
        return false;
    }
    d->source = std::make_unique<QAudioSource>(input, format);
    d->device = d->source->start();
    if (!d->device) {
        if (error) *error = QStringLiteral("The microphone could not be opened");
        d->source.reset();
        return false;
    }
    connect(d->device, &QIODevice::readyRead, this, [this] {
        if (!d->device) return;
        const QByteArray bytes = d->device->readAll();
        if (bytes.isEmpty()) return;
        d->sinceLevel.append(bytes);
        Q_EMIT chunk(bytes);
    });
    d->levelTimer.start();
    return true;
}

void MicrophoneCapture::stop()
{
    d->levelTimer.stop();
    d->sinceLevel.clear();
    if (d->source) {
        if (d->device) d->device->disconnect(this);
        d->source->stop();
        d->source.reset();
    }
    d->device = nullptr;
}

bool MicrophoneCapture::isRecording() const
{
    return d->source && d->source->state() != QAudio::StoppedState;
}
