#pragma once

#include <QByteArray>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <functional>
#include <optional>

// Why an upstream exchange failed, as the proxy's friendly texts tell it apart.
struct UpstreamFailure {
    enum class Kind { socket, timeout, other };
    Kind kind = Kind::other;
    QString message;
    int osError = 0;
    // The silence that made a time-out, in seconds (none: unknown).
    std::optional<int> seconds;

    static UpstreamFailure make(Kind kind, QString message, int osError = 0, std::optional<int> seconds = std::nullopt)
    {
        UpstreamFailure failure;
        failure.kind = kind;
        failure.message = std::move(message);
        failure.osError = osError;
        failure.seconds = seconds;
        return failure;
    }
};

// One upstream request of the proxy from its head to the end of its body: the
// wait for the head (with the first-byte time-out), then the body delivered
// piece by piece as it is read. While paused nothing is read, and the reply's
// bounded read buffer makes Qt stop reading the socket, so the server is held
// back; a paused body never times out.
class UpstreamExchange : public QObject
{
    Q_OBJECT
public:
    // Qt reads at most this far ahead of the pipe.
    static constexpr qint64 kReadBufferBytes = 256 * 1024;

    // connectTimeoutMs: until the request is written; firstByteTimeoutMs: until
    // the head has come (0: no limit).
    UpstreamExchange(QNetworkReply *reply, int connectTimeoutMs, int firstByteTimeoutMs, QObject *parent = nullptr);
    ~UpstreamExchange() override;

    QNetworkReply *reply() const { return m_reply; }
    bool isSettled() const { return m_settled; }
    // Set once settled without a head.
    const std::optional<UpstreamFailure> &headFailure() const { return m_headFailure; }
    int status() const;

    // Hands every piece to onPiece until the body ends; ended() then fires.
    void startPipe(int idleTimeoutMs, std::function<void(const QByteArray &)> onPiece);
    bool pipeEnded() const { return m_pipeEnded; }
    const std::optional<UpstreamFailure> &pipeFailure() const { return m_pipeFailure; }

    // The whole answer came and nothing failed: its connection can serve again.
    bool endedCleanly() const { return m_finished && m_reply && !m_stopFailure && !_replyFailure(); }

    void pause();
    void resume();
    bool isPaused() const { return m_paused; }
    // Aborts the reply and ends whatever is waiting with this failure.
    void stop(const UpstreamFailure &failure);

Q_SIGNALS:
    void settled();
    void ended();

private:
    void _settle(std::optional<UpstreamFailure> failure);
    void _drain();
    void _endPipe(std::optional<UpstreamFailure> failure);
    std::optional<UpstreamFailure> _replyFailure() const;

    QPointer<QNetworkReply> m_reply;
    QTimer m_connect;
    QTimer m_firstByte;
    QTimer m_idle;
    bool m_settled = false;
    bool m_piping = false;
    bool m_pipeEnded = false;
    bool m_paused = false;
    bool m_finished = false;
    int m_connectTimeoutMs = 0;
    int m_firstByteTimeoutMs = 0;
    int m_idleTimeoutMs = 0;
    std::optional<UpstreamFailure> m_headFailure;
    std::optional<UpstreamFailure> m_pipeFailure;
    std::optional<UpstreamFailure> m_stopFailure;
    std::function<void(const QByteArray &)> m_onPiece;
};
