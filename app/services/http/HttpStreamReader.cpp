#include "services/http/HttpStreamReader.h"

#include "services/http/ServerHttpClient.h"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace
{

// Connection and proxy failures and aborts; codes from 201 on are HTTP statuses.
bool isTransportFailure(QNetworkReply::NetworkError error)
{
    return error != QNetworkReply::NoError && int(error) < 200;
}

} // namespace

HttpStreamReader::HttpStreamReader(QNetworkReply *reply, int silenceTimeoutMs)
    : m_reply(reply), m_silenceTimeoutMs(silenceTimeoutMs), m_timer(new QTimer)
{
    m_timer->setSingleShot(true);
    QObject::connect(m_timer, &QTimer::timeout, m_timer, [this] { onTimeout(); });
    if (!reply) {
        fail(Failure::Transport, u"the request could not be sent"_s);
        return;
    }
    // The timer is the context: its connections die with it.
    m_connections = {
        QObject::connect(reply, &QNetworkReply::metaDataChanged, m_timer, [this] { onReplySignal(false); }),
        QObject::connect(reply, &QNetworkReply::readyRead, m_timer, [this] { onReplySignal(true); }),
        QObject::connect(reply, &QNetworkReply::finished, m_timer, [this] { onReplySignal(false); }),
        QObject::connect(reply, &QObject::destroyed, m_timer, [this] { onReplySignal(false); }),
    };
}

HttpStreamReader::~HttpStreamReader()
{
    m_waiter = {};
    // Cut our connections before aborting, so the abort's own signals wake nothing.
    for (QMetaObject::Connection &connection : m_connections) {
        QObject::disconnect(connection);
    }
    m_timer->stop();
    m_timer->disconnect();
    m_timer->deleteLater();
    if (m_reply) {
        if (m_reply->isRunning()) {
            m_reply->abort();
        }
        // Never deleted inside one of its own signals.
        m_reply->deleteLater();
    }
}

QNetworkReply *HttpStreamReader::reply() const
{
    return m_reply.data();
}

int HttpStreamReader::status() const
{
    return m_reply ? m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() : 0;
}

void HttpStreamReader::suspend(Wait wait, std::coroutine_handle<> handle, int timeoutMs)
{
    m_wait = wait;
    m_waiter = handle;
    m_linesInTurn = 0;
    if (m_turnEnds) {
        m_timer->start(0);
        return;
    }
    if (timeoutMs > 0) {
        m_timer->start(timeoutMs);
    }
}

void HttpStreamReader::resume()
{
    m_wait = Wait::None;
    m_turnEnds = false;
    m_timer->stop();
    // The coroutine may destroy this reader before resume() returns.
    std::exchange(m_waiter, {}).resume();
}

void HttpStreamReader::onReplySignal(bool bytesArrived)
{
    switch (m_wait) {
    case Wait::None:
        return;
    case Wait::Head:
        if (headArrived()) {
            resume();
        }
        return;
    case Wait::Body:
        if (collectBody()) {
            resume();
        } else if (bytesArrived && m_silenceTimeoutMs > 0) {
            m_timer->start(m_silenceTimeoutMs);
        }
        return;
    case Wait::Line:
        if (lineReady()) {
            resume();
        } else if (bytesArrived && m_silenceTimeoutMs > 0) {
            m_timer->start(m_silenceTimeoutMs); // part of a line: the server is not silent
        }
        return;
    }
}

void HttpStreamReader::onTimeout()
{
    if (m_wait == Wait::None) {
        return;
    }
    if (m_turnEnds) {
        resume();
        return;
    }
    if (m_wait == Wait::Head) {
        fail(Failure::TimedOut, QString::fromLatin1(ServerHttpClient::kTimedOutMessage));
    } else {
        fail(Failure::TimedOut, u"TimeoutException: no data received for %1 s"_s.arg(m_silenceTimeoutMs / 1000));
    }
    resume();
}

void HttpStreamReader::fail(Failure failure, const QString &text)
{
    if (m_failure == Failure::None) {
        m_failure = failure;
        m_failureText = text;
    }
    m_ended = true;
}

void HttpStreamReader::failOnTransportError()
{
    if (!m_reply) {
        fail(Failure::Transport, u"Operation canceled"_s);
    } else if (isTransportFailure(m_reply->error())) {
        fail(Failure::Transport, ServerHttpClient::transportErrorText(m_reply));
    }
}

// ---------------------------------------------------------------- head

bool HttpStreamReader::headArrived() const
{
    return m_ended || !m_reply || m_reply->isFinished() || status() != 0;
}

int HttpStreamReader::headResult()
{
    if (m_failure != Failure::None) {
        return 0;
    }
    const int code = status();
    if (code == 0) {
        fail(Failure::Transport, m_reply ? ServerHttpClient::transportErrorText(m_reply) : u"Operation canceled"_s);
    }
    return code;
}

// ---------------------------------------------------------------- body

bool HttpStreamReader::collectBody()
{
    if (m_ended || !m_reply) {
        return true;
    }
    m_body += m_reply->read(kMaxBodyBytes + 1 - m_body.size());
    if (m_body.size() > kMaxBodyBytes) {
        // An error body is read for its message: the start of it says enough.
        m_body.truncate(kMaxBodyBytes);
        m_bodyCut = true;
        m_ended = true;
        stopReading();
        return true;
    }
    return m_reply->isFinished();
}

void HttpStreamReader::stopReading()
{
    // Called from inside the reply's own signals: our connections go first,
    // so the abort's signals wake nothing while we are still on the stack.
    for (QMetaObject::Connection &connection : m_connections) {
        QObject::disconnect(connection);
    }
    if (m_reply && m_reply->isRunning()) {
        m_reply->abort();
    }
}

HttpResponse HttpStreamReader::bodyResult()
{
    if (!m_bodyCut) failOnTransportError();
    HttpResponse response;
    response.body = m_body;
    if (m_reply) {
        response.status = status();
        response.reasonPhrase = m_reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
        response.contentType = m_reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
    }
    response.timedOut = m_failure == Failure::TimedOut;
    response.errorString = m_failureText;
    return response;
}

// ---------------------------------------------------------------- lines

bool HttpStreamReader::lineReady()
{
    for (;;) {
        if (m_nextLine < m_lines.size() || m_ended) {
            return true;
        }
        if (!m_reply) {
            failOnTransportError();
            return true;
        }
        if (m_reply->bytesAvailable() > 0) {
            m_receivedBytes = true;
            m_lines = m_splitter.feed(m_reply->readAll());
            m_nextLine = 0;
            if (m_splitter.hasDecodeError()) {
                // The lines before the malformed one still go out, also when
                // they came in the same read; the rest of the body is not read.
                fail(Failure::MalformedUtf8, u"FormatException: malformed UTF-8 in the reply"_s);
                stopReading();
            } else if (m_splitter.lineTooLong()) {
                // The lines before it still go out; the rest of the body is not read.
                fail(Failure::LineTooLong, u"FormatException: a line of the reply is longer than %1 MB"_s.arg(
                                               m_splitter.maxLineBytes() / (1024 * 1024)));
                stopReading();
            }
            continue;
        }
        if (!m_reply->isFinished()) {
            return false;
        }
        // The end of the body.
        if (m_reply->error() != QNetworkReply::NoError) {
            fail(Failure::Transport, ServerHttpClient::transportErrorText(m_reply));
            return true;
        }
        const std::optional<QString> last = m_splitter.finish();
        if (m_splitter.hasDecodeError()) {
            fail(Failure::MalformedUtf8, u"FormatException: malformed UTF-8 in the reply"_s);
            return true;
        }
        if (last) {
            m_lines = QStringList{*last};
            m_nextLine = 0;
            m_tailQueued = true;
        }
        m_ended = true;
    }
}

bool HttpStreamReader::lineReadyInTurn()
{
    // A few hundred lines per turn keep the stack shallow and cost one trip
    // through the event loop each, which also lets the screen draw.
    constexpr int kLinesPerTurn = 128;
    if (!lineReady()) {
        return false;
    }
    if (++m_linesInTurn < kLinesPerTurn) {
        return true;
    }
    m_turnEnds = true;
    return false;
}

std::optional<QString> HttpStreamReader::takeLine()
{
    if (m_nextLine < m_lines.size()) {
        m_tailTaken = m_tailQueued;
        return std::move(m_lines[m_nextLine++]);
    }
    return std::nullopt;
}
