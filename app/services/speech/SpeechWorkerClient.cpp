#include "services/speech/SpeechWorkerClient.h"

#include "services/runtime/EndsWithApp.h"
#include "services/speech/SherpaOnnxLibrary.h"
#include "services/speech/SpeechSharedAudio.h"
#include "services/speech/SpeechWorkerPipes.h"
#include "utils/NextSignal.h"

#include <QCoreApplication>
#include <QDir>
#include <QTimer>

#include <fcntl.h>

namespace P = SpeechWorkerProtocol;

namespace
{
// Keeps the worker processes that were let go until they have ended, so that
// no client waits for one on the interface thread. Lives as long as the
// application object; what is still running then is killed and reaped.
class EndingSpeechWorkers : public QObject
{
public:
    using QObject::QObject;
    ~EndingSpeechWorkers() override
    {
        for (QProcess *process : findChildren<QProcess *>(Qt::FindDirectChildrenOnly)) {
            process->disconnect();
            if (process->state() == QProcess::NotRunning) continue;
            process->kill();
            process->waitForFinished(2000);
        }
    }

    static void take(QProcess *process, int killAfterMs)
    {
        process->disconnect();
        if (process->state() == QProcess::NotRunning) {
            process->deleteLater();
            return;
        }
        static QPointer<EndingSpeechWorkers> workers;
        if (!workers) workers = new EndingSpeechWorkers(QCoreApplication::instance());
        process->setParent(workers);
        QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
        if (killAfterMs <= 0) {
            process->kill();
            return;
        }
        QTimer::singleShot(killAfterMs, process, [process] {
            if (process->state() != QProcess::NotRunning) process->kill();
        });
    }
};
} // namespace

SpeechWorkerClient::SpeechWorkerClient(QObject *parent) : QObject(parent) {}

SpeechWorkerClient::~SpeechWorkerClient()
{
    if (m_process) {
        m_process->disconnect(this);
        EndingSpeechWorkers::take(m_process, 0);
        m_process = nullptr;
    }
    failAll(QString::fromLatin1(kEndedMessage));
}

QString SpeechWorkerClient::defaultProgram()
{
    return QDir(SherpaOnnxLibrary::runtimeDir()).filePath(QStringLiteral("parvel-speech-worker"));
}

QCoro::Task<bool> SpeechWorkerClient::start(QStringList arguments, int startTimeoutMs, QString program)
{
    QPointer<SpeechWorkerClient> self(this);
    shutdown();
    m_ready = false;
    m_lastError.clear();
    m_startFailure.clear();
    m_startRefused = false;
    m_couldNotRun = false;
    m_engineVersion.clear();
    m_reader = P::FrameReader();
    if (program.isEmpty()) program = defaultProgram();

    // The start waits as a request of id 0 (the ready or failed frame).
    auto *startRequest = new SpeechWorkerRequest(this);
    m_pending.insert(0, startRequest);

    m_pipes = new SpeechWorkerPipes(this);
    if (!m_pipes->open()) {
        m_pipes->deleteLater();
        m_pipes = nullptr;
        m_pending.remove(0);
        startRequest->deleteLater();
        m_lastError = QStringLiteral("speech worker could not start: no pipes");
        m_couldNotRun = true;
        co_return false;
    }
    connect(m_pipes, &SpeechWorkerPipes::readable, this, &SpeechWorkerClient::onReadyRead);
    m_process = new QProcess(this);
    // The frames go through our own pipes; the engine's own diagnostics go
    // to our standard error.
    m_process->setStandardInputFile(QProcess::nullDevice());
    m_process->setStandardOutputFile(QProcess::nullDevice());
    m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_sharedAudio = m_sharedAudioBytes > 0 ? SpeechSharedAudio::create(m_sharedAudioBytes) : nullptr;
    const int sharedFd = m_sharedAudio ? m_sharedAudio->fd() : -1;
    if (m_sharedAudio) arguments << QStringLiteral("--shared-audio-fd") << QString::number(sharedFd);
    const int childIn = m_pipes->childInput();
    const int childOut = m_pipes->childOutput();
    endsWithApp(*m_process, [childIn, childOut, sharedFd] {
        SpeechWorkerPipes::attachChild(childIn, childOut);
        // Only this child inherits the area: the descriptor stays
        // close-on-exec in the App and in every other program it starts.
        if (sharedFd >= 0) ::fcntl(sharedFd, F_SETFD, 0);
    });
    QProcess *process = m_process;
    connect(process, &QProcess::finished, this, [this, process](int code, QProcess::ExitStatus status) {
        if (m_process != process) return;
        // What the worker wrote before it ended is read first (a start
        // refusal says why).
        QPointer<SpeechWorkerClient> self(this);
        onReadyRead();
        if (!self || m_process != process) return;
        onEnded(status == QProcess::CrashExit ? QStringLiteral("crashed")
                                              : QStringLiteral("exited with code %1").arg(code));
    });
    connect(process, &QProcess::errorOccurred, this, [this, process](QProcess::ProcessError error) {
        if (m_process != process || error != QProcess::FailedToStart) return;
        m_couldNotRun = true;
        onEnded(QStringLiteral("could not start: ") + process->errorString());
    });
    process->start(program, arguments, QIODevice::ReadWrite);
    m_pipes->closeChildEnds();

    QTimer::singleShot(startTimeoutMs, startRequest, [startRequest] {
        if (startRequest->done) return;
        startRequest->timedOut = true;
        startRequest->finish({false, QString::fromLatin1(kStartTimeoutMessage)});
    });
    if (!startRequest->done) co_await NextSignal(startRequest, &SpeechWorkerRequest::finished);
    if (!self) co_return false;
    if (startRequest->timedOut) {
        m_lastError = startRequest->reply.text;
        m_pending.remove(0);
        startRequest->deleteLater();
        shutdown();
        co_return false;
    }
    m_pending.remove(0);
    const SpeechWorkerReply reply = startRequest->reply;
    startRequest->deleteLater();
    if (!reply.ok) {
        m_lastError = reply.text;
        shutdown();
        co_return false;
    }
    m_engineVersion = reply.text;
    m_ready = true;
    co_return true;
}

QCoro::Task<SpeechWorkerReply> SpeechWorkerClient::request(char kind, QByteArray payload, int timeoutMs)
{
    if (!isRunning()) co_return SpeechWorkerReply{false, QString::fromLatin1(kEndedMessage)};
    QPointer<SpeechWorkerClient> self(this);
    const quint32 id = m_nextId++;
    if (m_nextId == 0) m_nextId = 1;
    QPointer<SpeechWorkerRequest> pending = new SpeechWorkerRequest(this);
    m_pending.insert(id, pending);
    if (m_pipes) m_pipes->write(P::encode(id, kind, payload));

    QTimer::singleShot(timeoutMs, pending.data(), [request = pending.data()] {
        if (request->done) return;
        request->timedOut = true;
        request->finish({false, QString::fromLatin1(kTimeoutMessage)});
    });
    if (!pending->done) co_await NextSignal(pending.data(), &SpeechWorkerRequest::finished);
    if (!self || !pending) co_return SpeechWorkerReply{false, QString::fromLatin1(kEndedMessage)};
    if (pending->timedOut) {
        m_pending.remove(id);
        // Stuck in native code: only ending the process frees it.
        if (m_process) m_process->kill();
    }
    m_pending.remove(id);
    const SpeechWorkerReply reply = pending->reply;
    pending->deleteLater();
    co_return reply;
}

QCoro::Task<SpeechWorkerReply> SpeechWorkerClient::decode(QVector<float> samples, int timeoutMs)
{
    return request(P::kDecode, P::samplesPayload(samples.constData(), samples.size()), timeoutMs);
}

void SpeechWorkerClient::shutdown()
{
    if (!m_process) return;
    QPointer<SpeechWorkerClient> self(this);
    QProcess *process = m_process;
    m_process = nullptr;
    process->disconnect(this);
    m_ready = false;
    SpeechWorkerPipes *pipes = m_pipes;
    m_pipes = nullptr;
    if (pipes) pipes->disconnect(this);
    if (pipes && process->state() != QProcess::NotRunning) {
        // The end of its input ends a worker between requests as well: the
        // dispose frame is only the polite form.
        pipes->write(P::encode(0, P::kDispose));
    }
    if (pipes) {
        pipes->closeWrite();
        // Nothing more is read: what the worker still writes is dropped.
        pipes->closeRead();
    }
    // This may run inside one of the process's or the pipes' own signals.
    EndingSpeechWorkers::take(process, kExitGraceMs);
    if (pipes) pipes->deleteLater();
    m_sharedAudio.reset();
    // Waiting requests resume here, and their owners may delete this client.
    failAll(QString::fromLatin1(kEndedMessage));
    if (self) Q_EMIT ended();
}

void SpeechWorkerClient::onReadyRead()
{
    if (!m_process || !m_pipes) return;
    m_reader.append(m_pipes->readAvailable());
    // A finished request resumes its waiter, which may delete this client.
    QPointer<SpeechWorkerClient> self(this);
    bool broken = false;
    while (std::optional<P::Frame> frame = m_reader.next(&broken)) {
        if (frame->kind == P::kAudioShared || frame->kind == P::kAudioSharedDone) {
            const QPointer<SpeechWorkerRequest> request = m_pending.value(frame->id);
            if (!request) continue; // taken already, or past its time limit
            std::optional<SpeechWorkerReply> reply = takeSharedAudio(*frame);
            if (!reply) continue; // still being written: the done frame follows
            m_pending.remove(frame->id);
            request->finish(std::move(*reply));
            if (!self) return;
            continue;
        }
        if (frame->kind == P::kAudio) {
            const QPointer<SpeechWorkerRequest> request = m_pending.take(frame->id);
            if (!request) continue;
            request->finish({true, QString(), std::move(frame->payload)});
            if (!self) return;
            continue;
        }
        const QString text = QString::fromUtf8(frame->payload);
        if (frame->id == 0 && (frame->kind == P::kReady || frame->kind == P::kFailed)) {
            m_startFailure = frame->kind == P::kFailed ? text : QString();
            m_startRefused = frame->kind == P::kFailed;
            if (auto request = m_pending.value(0)) request->finish({frame->kind == P::kReady, text});
            if (!self) return;
            continue;
        }
        const QPointer<SpeechWorkerRequest> request = m_pending.take(frame->id);
        if (!request) continue; // a reply after its time limit
        request->finish({frame->kind == P::kOk, text});
        if (!self) return;
    }
    if (broken && m_process) {
        m_lastError = QStringLiteral("speech worker sent a broken frame");
        m_process->kill();
    }
}

std::optional<SpeechWorkerReply> SpeechWorkerClient::takeSharedAudio(const P::Frame &frame)
{
    const qsizetype bytes = frame.payload.size() == 4 ? qFromLittleEndian<quint32>(frame.payload.constData()) : 0;
    const bool done = frame.kind == P::kAudioSharedDone;
    // Told as the worker starts writing, the App copies along while the
    // writing moves on; a worker that stops (descheduled, or dying) leaves
    // the rest to its done frame, or to its end.
    constexpr int kStallUs = 1000;
    QByteArray audio;
    const SpeechSharedAudio::Take took = m_sharedAudio
                                             ? m_sharedAudio->take(frame.id, bytes, &audio, done ? 0 : kStallUs)
                                             : SpeechSharedAudio::Take::refused;
    if (took == SpeechSharedAudio::Take::done) return SpeechWorkerReply{true, QString(), std::move(audio), true};
    if (took == SpeechSharedAudio::Take::notReady && !done) return std::nullopt;
    // An area that holds another request's clip, none of that size, or one
    // said to be done that is not.
    return SpeechWorkerReply{false, QStringLiteral("speech worker's shared audio does not match its reply")};
}

void SpeechWorkerClient::onEnded(const QString &why)
{
    m_ready = false;
    const QString reason = m_startFailure.isEmpty()
                               ? QString::fromLatin1(kEndedMessage) + QStringLiteral(" (") + why + u')'
                               : m_startFailure;
    if (m_lastError.isEmpty()) m_lastError = reason;
    QPointer<SpeechWorkerClient> self(this);
    failAll(reason);
    if (self) Q_EMIT ended();
}

void SpeechWorkerClient::failAll(const QString &why)
{
    const auto pending = m_pending;
    m_pending.clear();
    for (const QPointer<SpeechWorkerRequest> &request : pending)
        if (request) request->finish({false, why});
}
