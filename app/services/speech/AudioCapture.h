#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <memory>

// A source of 16 kHz mono signed 16-bit little-endian PCM in chunks, with an
// input level (dBFS) every 120 ms computed from the PCM itself.
class AudioCapture : public QObject
{
    Q_OBJECT
public:
    static constexpr int kSampleRate = 16000;
    static constexpr int kLevelIntervalMs = 120;

    using QObject::QObject;
    // True when capture started; otherwise *error says why.
    virtual bool start(QString *error) = 0;
    virtual void stop() = 0;
    virtual bool isRecording() const = 0;

    // The level of 16-bit samples: 20·log10(peak / 32767), -160 for silence.
    static double peakDbfs(const QByteArray &pcm);

Q_SIGNALS:
    void chunk(const QByteArray &pcm);
    void amplitude(double dbfs);
};

// The default microphone through Qt Multimedia.
class MicrophoneCapture : public AudioCapture
{
    Q_OBJECT
public:
    explicit MicrophoneCapture(QObject *parent = nullptr);
    ~MicrophoneCapture() override;
    bool start(QString *error) override;
    void stop() override;
    bool isRecording() const override;

private:
    struct Private;
    std::unique_ptr<Private> d;
};
