#pragma once

#include "services/speech/SpeechWorkerProtocol.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

class SpeechSharedAudio;
class SpeechWorkerPipes;

// One answer of the worker: ok with its text (or, for a synthesis, the WAV
// file in audio), or the error.
struct SpeechWorkerReply {
    bool ok = false;
    QString text;
    QByteArray audio = {};
    // The audio came through the shared area rather than the pipe.
    bool viaSharedAudio = false;
};

// A request waiting for its reply (one per request; finished() fires once).
class SpeechWorkerRequest : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    bool done = false;
    bool timedOut = false;
    SpeechWorkerReply reply;
    void finish(SpeechWorkerReply value)
    {
        if (done) return;
        done = true;
        reply = std::move(value);
        Q_EMIT finished();
    }
Q_SIGNALS:
    void finished();
};

// Drives one parvel-speech-worker process: starts it with an argument vector
// (never a shell line), waits for its ready frame within a time limit, sends
// requests and matches replies by id. Every request has a time limit; a
// worker that misses it is killed, since a native call cannot be interrupted
// any other way. When the worker ends, every waiting request fails at once.
// A synthesis worker can be given a shared audio area for its clips
// (SpeechSharedAudio.h), a new one for each process.
class SpeechWorkerClient : public QObject
{
    Q_OBJECT
public:
    static constexpr const char *kEndedMessage = "speech worker ended";
    static constexpr const char *kTimeoutMessage = "speech worker did not answer in time";
    static constexpr const char *kStartTimeoutMessage = "speech worker did not start in time";

    explicit SpeechWorkerClient(QObject *parent = nullptr);
    ~SpeechWorkerClient() override;

    // The worker program in the runtime folder.
    static QString defaultProgram();

    // From the next start on, the worker gets a shared audio area of this
    // many bytes for its clips (0: none, every clip comes through the pipe).
    // Where the system has no such area, the pipe carries them all the same.
    void setSharedAudioBytes(qsizetype bytes) { m_sharedAudioBytes = bytes; }

    // Starts the worker; true once it reported ready. On false, lastError() says why.
    QCoro::Task<bool> start(QStringList arguments, int startTimeoutMs = 30000, QString program = {});
    // A worker that said it is ready may still count as starting for
    // QProcess: its frames come through our own pipes, ahead of QProcess's
    // notice that the program started.
    bool isRunning() const { return m_ready && m_process && m_process->state() != QProcess::NotRunning; }
    qint64 pid() const { return m_process ? m_process->processId() : 0; }
    QString lastError() const { return m_lastError; }
    QString engineVersion() const { return m_engineVersion; }
    // The last start failed because the worker said why (a clean refusal), not
    // because it died or missed the time limit.
    bool startRefused() const { return m_startRefused; }
    // The last start failed before the worker ran at all: its program is
    // missing or cannot be executed, or the system gave no pipes.
    bool couldNotRun() const { return m_couldNotRun; }

    // One request; never throws: a failure is a reply with ok false.
    QCoro::Task<SpeechWorkerReply> request(char kind, QByteArray payload, int timeoutMs);
    QCoro::Task<SpeechWorkerReply> decode(QVector<float> samples, int timeoutMs);

    // Asks the worker to exit, and kills it when it has not after a moment
    // (one busy in native code reads nothing). Returns at once: the process
    // ends and is reaped in the background. Waiting requests fail.
    void shutdown();

    // How long a worker told to exit may take before it is killed.
    static constexpr int kExitGraceMs = 1000;

Q_SIGNALS:
    // The worker ended (on its own, killed, or by shutdown()).
    void ended();

private:
    void onReadyRead();
    void onEnded(const QString &why);
    void failAll(const QString &why);
    // The reply a shared-audio frame completes, or none while its clip is
    // still being written.
    std::optional<SpeechWorkerReply> takeSharedAudio(const SpeechWorkerProtocol::Frame &frame);

    // Children of this client, let go with deleteLater: never deleted inside their own signals.
    QPointer<QProcess> m_process;
    QPointer<SpeechWorkerPipes> m_pipes;
    SpeechWorkerProtocol::FrameReader m_reader;
    QHash<quint32, QPointer<SpeechWorkerRequest>> m_pending;
    quint32 m_nextId = 1;
    bool m_ready = false;
    QString m_lastError;
    QString m_engineVersion;
    QString m_startFailure;
    bool m_startRefused = false;
    bool m_couldNotRun = false;
    qsizetype m_sharedAudioBytes = 0;
    // The running worker's area; replaced at each start, so a worker that
    // was killed can never write into its successor's.
    std::unique_ptr<SpeechSharedAudio> m_sharedAudio;
};
