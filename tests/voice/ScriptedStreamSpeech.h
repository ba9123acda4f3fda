#pragma once

#include "support/FakeClipPlayer.h"

#include "services/speech/SentenceStreamSpeech.h"

#include <QStringList>

#include <chrono>
#include <optional>

#include <qcoro/qcorotimer.h>

// A streaming engine whose generate step answers from a script, at once or
// after a delay, and records what it was asked.
class ScriptedStreamSpeech : public SentenceStreamSpeech
{
    Q_OBJECT
public:
    ScriptedStreamSpeech(FakeClipPlayer *player, const QString &folder, int safetyMs = 45000)
        : SentenceStreamSpeech({QStringLiteral("scripted_"), QStringLiteral("scripted_stream_"), QStringLiteral(".wav"),
                                safetyMs, QStringLiteral("ScriptedStreamSpeech")},
                               player, folder)
    {
    }
    QString engineId() const override { return QStringLiteral("kokoro_remote"); }
    bool isInitialized() const override { return true; }
    QCoro::Task<bool> initialize(SpeechEngineSetup) override { co_return true; }
    void applyVoice(const SpeechVoiceSetup &) override {}

    QStringList asked;
    // Chunks (by number from 1) that bring no audio.
    QList<int> failing;
    int delayMs = 0;
    int aborts = 0;

protected:
    QCoro::Task<std::optional<QByteArray>> generate(QString text) override
    {
        asked.append(text);
        const int number = int(asked.size());
        if (delayMs > 0) co_await QCoro::sleepFor(std::chrono::milliseconds(delayMs));
        if (failing.contains(number)) co_return std::nullopt;
        co_return QByteArray("RIFF-audio-") + text.toUtf8();
    }
    void abortGeneration() override { ++aborts; }
};
