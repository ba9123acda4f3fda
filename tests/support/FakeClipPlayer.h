#pragma once

#include "services/speech/AudioClipPlayer.h"

#include <QFileInfo>
#include <QStringList>
#include <QTimer>

// A clip player that plays nothing: a clip ends when the test ends it (or, with
// `endsByItself`, `lengthMs` after it starts), and the position moves only when
// the test moves it. It records every call and loads only files that exist.
class FakeClipPlayer : public AudioClipPlayer
{
    Q_OBJECT
public:
    bool load(const QString &path, QString *error) override
    {
        calls << QStringLiteral("load");
        if (loadFails || !QFileInfo(path).isFile()) {
            if (error) *error = QStringLiteral("missing");
            return false;
        }
        loaded.append(path);
        playing = false;
        if (reportsLengthOnLoad) QTimer::singleShot(0, this, [this] { Q_EMIT durationChanged(lengthMs); });
        return true;
    }
    void play() override
    {
        calls << QStringLiteral("play");
        playing = true;
        if (announcesStart) Q_EMIT started();
        if (endsByItself)
            QTimer::singleShot(int(lengthMs), this, [this] {
                if (playing) endClip();
            });
    }
    void pause() override
    {
        calls << QStringLiteral("pause");
        playing = false;
    }
    void seek(qint64 ms) override
    {
        calls << QStringLiteral("seek %1").arg(ms);
        position = ms;
    }
    void stop() override
    {
        calls << QStringLiteral("stop");
        playing = false;
    }
    bool isPlaying() const override { return playing; }
    qint64 positionMs() const override { return position; }
    qint64 durationMs() const override { return lengthMs; }

    // The clip that plays reaches its end.
    void endClip()
    {
        playing = false;
        Q_EMIT completed();
    }
    // The length becomes known.
    void reportLength(qint64 ms)
    {
        lengthMs = ms;
        Q_EMIT durationChanged(ms);
    }
    // Playback reaches this position.
    void moveTo(qint64 ms)
    {
        position = ms;
        Q_EMIT positionChanged(ms);
    }

    qint64 lengthMs = 1000;
    bool loadFails = false;
    bool announcesStart = true;       // play() reports `started`
    bool endsByItself = false;        // a clip ends lengthMs after play()
    bool reportsLengthOnLoad = false; // a load reports the length one event loop turn later
    QStringList loaded;
    QStringList calls; // "load", "play", "pause", "seek <ms>", "stop"
    bool playing = false;
    qint64 position = 0;
};
