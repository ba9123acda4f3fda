#pragma once

#include "services/speech/AudioCapture.h"

#include <QFile>
#include <QTimer>
#include <QtEndian>

// A capture that plays 16 kHz mono 16-bit PCM (a WAV file's data, or given
// bytes) in chunks on a timer, like a microphone, then goes quiet.
class WavCapture : public AudioCapture
{
public:
    // The PCM of a canonical RIFF/WAVE file: the "data" chunk's bytes.
    static QByteArray pcmOfWav(const QString &path)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) return {};
        const QByteArray all = file.readAll();
        qsizetype at = 12;
        while (at + 8 <= all.size()) {
            const QByteArray id = all.mid(at, 4);
            const quint32 size = qFromLittleEndian<quint32>(all.constData() + at + 4);
            if (id == "data") return all.mid(at + 8, size);
            at += 8 + size + (size & 1);
        }
        return {};
    }

    WavCapture(QByteArray pcm, int chunkBytes, int intervalMs) : m_pcm(std::move(pcm)), m_chunkBytes(chunkBytes)
    {
        m_timer.setInterval(intervalMs);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] {
            if (m_at >= m_pcm.size()) {
                m_timer.stop();
                return;
            }
            const QByteArray piece = m_pcm.mid(m_at, m_chunkBytes);
            m_at += piece.size();
            Q_EMIT amplitude(peakDbfs(piece));
            Q_EMIT chunk(piece);
        });
    }
    bool start(QString *) override
    {
        ++starts;
        m_timer.start();
        return true;
    }
    void stop() override { m_timer.stop(); }
    bool isRecording() const override { return m_timer.isActive(); }
    bool finished() const { return m_at >= m_pcm.size(); }
    qsizetype position() const { return m_at; }

    int starts = 0;

private:
    QByteArray m_pcm;
    int m_chunkBytes;
    qsizetype m_at = 0;
    QTimer m_timer;
};
