#pragma once

#include "services/http/HttpResponse.h"
#include "utils/StreamLineSplitter.h"

#include <QByteArray>
#include <QMetaObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <array>
#include <coroutine>
#include <optional>

class QNetworkReply;
class QTimer;

// Reads one streamed HTTP reply (server-sent events, NDJSON) for the coroutine
// that owns it. Every read is a `co_await` on this object:
//
//     HttpStreamReader stream(client->start("POST", url, headers, body), silenceMs);
//     const int status = co_await stream.head();        // 0: failed before the status line
//     if (status != 200) {
//         const HttpResponse refused = co_await stream.body();   // the error body
//         ...
//     }
//     for (;;) {
//         const std::optional<QString> line = co_await stream.nextLine();
//         if (!line) break;                               // end of body, or failure()
//         ...
//     }
//
// The reader owns the reply. Destroying it (the coroutine ends, or its consumer
// drops the generator) aborts a reply that still runs, so a consumer that stops
// listening closes the connection at once. Nothing resumes the coroutine after
// that. Waits are driven by the reply's own signals; there is no polling.
//
// A line of the body longer than StreamLineSplitter's cap ends the body with
// `Failure::LineTooLong` after the lines before it; the reply is aborted at
// once, so such a line is never held whole.
//
// Time limits: until the status line arrives only `head`'s own limit applies
// (none by default: a server may load a model first). From then on, every wait
// for body bytes fails with `Failure::TimedOut` after `silenceTimeoutMs` without
// a byte (0: no limit).
class HttpStreamReader
{
public:
    enum class Failure {
        None,
        Transport,     // connection failed, dropped or was closed (Stop)
        TimedOut,      // head's limit, or silence while waiting for body bytes
        MalformedUtf8, // a line of the body is not UTF-8
        LineTooLong,   // a line of the body is longer than the splitter's cap
    };

    static constexpr qsizetype kMaxBodyBytes = 4 * 1024 * 1024;

    // Takes ownership of `reply` (a null reply is a transport failure).
    HttpStreamReader(QNetworkReply *reply, int silenceTimeoutMs);
    HttpStreamReader(const HttpStreamReader &) = delete;
    HttpStreamReader &operator=(const HttpStreamReader &) = delete;
    ~HttpStreamReader();

    struct HeadAwaiter {
        HttpStreamReader *reader;
        int timeoutMs;
        bool await_ready() const { return reader->headArrived(); }
        void await_suspend(std::coroutine_handle<> handle) { reader->suspend(Wait::Head, handle, timeoutMs); }
        int await_resume() const { return reader->headResult(); }
    };
    struct BodyAwaiter {
        HttpStreamReader *reader;
        bool await_ready() const { return reader->collectBody(); }
        void await_suspend(std::coroutine_handle<> handle)
        {
            reader->suspend(Wait::Body, handle, reader->m_silenceTimeoutMs);
        }
        HttpResponse await_resume() const { return reader->bodyResult(); }
    };
    struct LineAwaiter {
        HttpStreamReader *reader;
        bool await_ready() const { return reader->lineReadyInTurn(); }
        void await_suspend(std::coroutine_handle<> handle)
        {
            reader->suspend(Wait::Line, handle, reader->m_silenceTimeoutMs);
        }
        std::optional<QString> await_resume() const { return reader->takeLine(); }
    };

    // Waits for the status line and headers; gives the HTTP status, or 0 when
    // the request failed before it (see failure()). `timeoutMs` 0: no limit.
    [[nodiscard]] HeadAwaiter head(int timeoutMs = 0) { return HeadAwaiter{this, timeoutMs}; }
    // Waits for the rest of the body and gives the whole reply (for an error
    // status). A body cut short keeps what arrived; failure() says why. Only
    // the first kMaxBodyBytes are kept; the rest is not read.
    [[nodiscard]] BodyAwaiter body() { return BodyAwaiter{this}; }
    // The next line of the body without its line end. The text after the last
    // line end comes as a last line unless it is blank. None at the end of the
    // body or at the first failure (see failure()); lines read before a failure
    // are all delivered first.
    [[nodiscard]] LineAwaiter nextLine() { return LineAwaiter{this}; }

    Failure failure() const { return m_failure; }
    // The failure as text: Qt's transport error ("Connection timed out" for the
    // connect limit), "TimeoutException: no data received for N s", or
    // "FormatException: malformed UTF-8 in the reply", or "FormatException: a
    // line of the reply is longer than 8 MB". Empty without a failure.
    const QString &failureText() const { return m_failureText; }
    // The line last given by nextLine() came without a line end at the end of the body.
    bool lastLineWasUnterminated() const { return m_tailTaken; }
    // Some body bytes arrived.
    bool receivedBytes() const { return m_receivedBytes; }
    int status() const;
    QNetworkReply *reply() const;

private:
    enum class Wait { None, Head, Body, Line };

    void suspend(Wait wait, std::coroutine_handle<> handle, int timeoutMs);
    void onReplySignal(bool bytesArrived);
    void onTimeout();
    void resume();
    void fail(Failure failure, const QString &text);
    void failOnTransportError();
    // Stops the reply without waking the waiter (the body is ended already).
    void stopReading();

    bool headArrived() const;
    int headResult();
    bool collectBody();
    HttpResponse bodyResult();
    bool lineReady();
    // lineReady(), except that after a run of lines handed over without
    // waiting it asks the caller to wait once for an immediate wake-up: the
    // generators that read a stream resume each other per line, and a reply
    // buffered whole would otherwise nest frames down the stack per line.
    bool lineReadyInTurn();
    std::optional<QString> takeLine();

    QPointer<QNetworkReply> m_reply;
    int m_silenceTimeoutMs = 0;
    QTimer *m_timer = nullptr; // deleted later: it may be the signal that ended the reader's owner
    std::array<QMetaObject::Connection, 4> m_connections;
    std::coroutine_handle<> m_waiter;
    Wait m_wait = Wait::None;

    Failure m_failure = Failure::None;
    QString m_failureText;
    bool m_receivedBytes = false;

    QByteArray m_body;
    bool m_bodyCut = false; // body() stopped at kMaxBodyBytes

    StreamLineSplitter m_splitter;
    QStringList m_lines;
    qsizetype m_nextLine = 0;
    bool m_ended = false;      // the body is read to its end (or failed)
    bool m_tailQueued = false; // m_lines holds only the unterminated last line
    bool m_tailTaken = false;
    int m_linesInTurn = 0;   // lines handed over since the reader last waited
    bool m_turnEnds = false; // the next wait is only a trip through the event loop
};
